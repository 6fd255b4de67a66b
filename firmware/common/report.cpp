#include "common/report.h"

#include "common/records.h"
#include "platform/backend.h"
#include "platform/config_access.h"
#include "platform/processor.h"
#include "regs/hub_scratch.h"

namespace linkinit {
namespace {

using regs::ErrorRegister;
using regs::StatusRegister;

// The hub's scratch registers are on bus 0.
ConfigFunction Scratch(const TopologyContext* ctx) { return FunctionOnBus(ctx, 0, regs::kHubScratch); }

// The status register with one byte lane replaced: the lanes below it cleared or kept, as keep says.
[[gnu::always_inline]] inline void ReportLane(const TopologyContext* ctx, regs::Field lane, uint32_t keep,
                                              uint8_t code) {
    const ConfigFunction scratch = Scratch(ctx);
    Write32(scratch, StatusRegister::kOffset, (Read32(scratch, StatusRegister::kOffset) & keep) | lane.Place(code));
}

}  // namespace

uint16_t ProgressPort(const TopologyContext* ctx) {
    const HostBlock* host = HostOf(ctx);
    return host->useOwnPort != 0 ? host->progressPort : kDefaultProgressPort;
}

void ReportPhaseCode(const TopologyContext* ctx, int8_t signedCode) {
    const uint8_t code = static_cast<uint8_t>(signedCode);
    PortWrite8(ProgressPort(ctx), code);
    Write32(Scratch(ctx), StatusRegister::kOffset, StatusRegister::Phase.Place(code));
}

void ReportStep(const TopologyContext* ctx, uint8_t code) {
    ReportLane(ctx, StatusRegister::Step, StatusRegister::Phase.Mask(), code);
}

void ReportSubStep(const TopologyContext* ctx, uint8_t code) {
    ReportLane(ctx, StatusRegister::SubStep, ~StatusRegister::SubStep.Mask(), code);
}

void ReportDetail(const TopologyContext* ctx, uint8_t code) {
    ReportLane(ctx, StatusRegister::Detail, ~StatusRegister::Detail.Mask(), code);
}

void ReportError(const TopologyContext* ctx, uint8_t major, uint8_t minor) {
    const ConfigFunction scratch = Scratch(ctx);
    const uint32_t old = Read32(scratch, ErrorRegister::kOffset);
    Write32(scratch, ErrorRegister::kOffset,
            ErrorRegister::Major.Place(major) | ErrorRegister::Minor.Place(minor) |
                ErrorRegister::PreviousError.Place(old >> 16));
    PortWrite8(ProgressPort(ctx), major);
}

void FatalStopCode(const TopologyContext* ctx, int8_t major, uint8_t minor) {
    ReportError(ctx, static_cast<uint8_t>(major), minor);
    backend::LoopForever();
}

}  // namespace linkinit
