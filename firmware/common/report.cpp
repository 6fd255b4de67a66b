#include "common/report.h"

#include "common/records.h"
#include "platform/backend.h"
#include "platform/config_access.h"
#include "platform/processor.h"
#include "regs/access.h"
#include "regs/hub_scratch.h"

namespace linkinit {
namespace {

using regs::ErrorRegister;
using regs::StatusRegister;

// The hub's scratch registers are on bus 0.
regs::Function<regs::HubScratchFunction> Scratch(const TopologyContext* ctx) {
    return FunctionOnBus(ctx, 0, regs::kHubScratch);
}

// The status register with one byte lane replaced, and the lanes the value names besides it cleared.
[[gnu::always_inline]] inline void ReportLane(const TopologyContext* ctx, regs::Value<StatusRegister> lanes) {
    regs::ModifyInline(Scratch(ctx), lanes);
}

}  // namespace

uint16_t ProgressPort(const TopologyContext* ctx) {
    // The host's port number counts only when useOwnPort is nonzero; otherwise progressPort is
    // ignored and 0x80 is used.
    const HostBlock* host = HostOf(ctx);
    return host->useOwnPort != 0 ? host->progressPort : kDefaultProgressPort;
}

void ReportPhaseCode(const TopologyContext* ctx, int8_t signedCode) {
    const uint8_t code = static_cast<uint8_t>(signedCode);
    PortWrite8(ProgressPort(ctx), code);
    regs::Write(Scratch(ctx), StatusRegister::Phase.Masked(code));
}

void ReportStep(const TopologyContext* ctx, uint8_t code) {
    ReportLane(ctx, StatusRegister::Step.Masked(code) + StatusRegister::SubStep(0) + StatusRegister::Detail(0));
}

void ReportSubStep(const TopologyContext* ctx, uint8_t code) { ReportLane(ctx, StatusRegister::SubStep.Masked(code)); }

void ReportDetail(const TopologyContext* ctx, uint8_t code) { ReportLane(ctx, StatusRegister::Detail.Masked(code)); }

void ReportError(const TopologyContext* ctx, uint8_t major, uint8_t minor) {
    const regs::Function<regs::HubScratchFunction> scratch = Scratch(ctx);
    const uint32_t old = regs::Read(scratch, ErrorRegister::Whole);
    regs::Write(scratch, ErrorRegister::Major.Masked(major) + ErrorRegister::Minor.Masked(minor) +
                             ErrorRegister::PreviousError.Masked(old >> 16));
    PortWrite8(ProgressPort(ctx), major);
}

void FatalStopCode(const TopologyContext* ctx, int8_t major, uint8_t minor) {
    // The report must come first, since the loop never returns.
    ReportError(ctx, static_cast<uint8_t>(major), minor);
    backend::LoopForever();
}

}  // namespace linkinit
