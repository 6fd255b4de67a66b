#include "common/records.h"
#include "common/report.h"
#include "link_layer/link_layer_ops.h"
#include "platform/config_access.h"
#include "regs/access.h"
#include "regs/port_link.h"

namespace linkinit {
namespace {

using regs::PortParameterRegister;

// The bits of the seven fields; bits 31, 27, 23, 19, 15, 11 and 7 belong to none and are not compared.
constexpr regs::Value<PortParameterRegister> kParameterFields =
    PortParameterRegister::P1.Ones() + PortParameterRegister::P2.Ones() + PortParameterRegister::P3.Ones() +
    PortParameterRegister::P4.Ones() + PortParameterRegister::P5.Ones() + PortParameterRegister::P6.Ones() +
    PortParameterRegister::P7.Ones();
static_assert(kParameterFields.clear == ~0x88888880u, "port parameter fields");

constexpr uint8_t kCoherenceExtendedA = 1;
constexpr uint8_t kCoherenceExtendedB = 2;

// The set the check expects; P7 follows from P3 and P4 (8-bit arithmetic).
constexpr PortParameters ExpectedPortParameters(bool alternate) {
    PortParameters p = {1, 1, 1, 1, 1, 1, 0};
    if (alternate) {
        p.p3 = 3;
        p.p4 = 4;
    }
    p.p7 = static_cast<uint8_t>(112 - p.p3 - 11 * p.p4);
    return p;
}

// Both sets packed once, at build time: the check's expected set is the set the write stores.
constexpr uint32_t kStandardPacked = PackPortParameters(kStandardPortParameters);
constexpr uint32_t kAlternatePacked = PackPortParameters(kAlternatePortParameters);
static_assert(PackPortParameters(ExpectedPortParameters(false)) == kStandardPacked, "standard set");
static_assert(PackPortParameters(ExpectedPortParameters(true)) == kAlternatePacked, "alternate set");

// The alternate set applies: coherenceMode 1 or 2 with the hub counted.
// Out of line: one copy for the check and the write.
[[gnu::noinline]] LINKINIT_CALLEE_POPS bool AlternatePortParametersWanted(const TopologyContext* ctx) {
    const uint8_t mode = HostOf(ctx)->coherenceMode;
    return (mode == kCoherenceExtendedA || mode == kCoherenceExtendedB) && HubCount(ctx) == 1;
}

[[gnu::always_inline]] inline void WritePortParameters(const PortRecord* port, uint32_t packed) {
    Write(port, PortParameterRegister::Whole.Masked(packed));
}

}  // namespace

bool PortParametersDiffer(const PortRecord* port, uint32_t expected) {
    return regs::ReadFields(LinkOf(port), kParameterFields) != expected;
}

namespace {

LINKINIT_CALLEE_POPS bool DiffersFromExpected(PortRecord* port) {
    const bool alternate = AlternatePortParametersWanted(ContextOf(port));
    return PortParametersDiffer(port, alternate ? kAlternatePacked : kStandardPacked);
}

// The alternate set: detail 2, the write, sub-step 1, port by port.
LINKINIT_CALLEE_POPS bool WriteAlternate(PortRecord* port) {
    const TopologyContext* ctx = ContextOf(port);
    ReportDetail(ctx, kDetailParametersWritten);
    WritePortParameters(port, kAlternatePacked);
    ReportSubStep(ctx, kSubAlternateParametersWritten);
    return false;
}

LINKINIT_CALLEE_POPS bool WriteStandard(PortRecord* port) {
    WritePortParameters(port, kStandardPacked);
    return false;
}

}  // namespace

bool VerifyPortParameters(TopologyContext* ctx) { return !RunOnActivePorts(Hub(ctx), DiffersFromExpected); }

void ProgramPortParameters(TopologyContext* ctx) {
    if (AlternatePortParametersWanted(ctx)) {
        RunOnActivePorts(Hub(ctx), WriteAlternate);
        return;
    }
    ReportDetail(ctx, kDetailStandardParameters);
    RunOnActivePorts(Hub(ctx), WriteStandard);
    ReportDetail(ctx, kDetailParametersWritten);
    ReportSubStep(ctx, kSubStandardParametersWritten);
}

}  // namespace linkinit
