#include "common/records.h"
#include "common/report.h"
#include "link_layer/link_layer_ops.h"
#include "platform/config_access.h"
#include "regs/port_link.h"

namespace linkinit {
namespace {

using regs::PortParameterRegister;

// The field of each value, in record order P1..P7.
constexpr regs::Field kParameterFields[7] = {
    PortParameterRegister::P1, PortParameterRegister::P2, PortParameterRegister::P3, PortParameterRegister::P4,
    PortParameterRegister::P5, PortParameterRegister::P6, PortParameterRegister::P7,
};
// The bits of the seven fields; bits 31, 27, 23, 19, 15, 11 and 7 belong to none and are not compared.
constexpr uint32_t FieldBits() {
    uint32_t bits = 0;
    for (const regs::Field& f : kParameterFields) bits |= f.Mask();
    return bits;
}
constexpr uint32_t kParameterBits = FieldBits();
static_assert(kParameterBits == ~0x88888880u, "port parameter fields");

constexpr uint8_t kCoherenceExtendedA = 1;
constexpr uint8_t kCoherenceExtendedB = 2;

// The set the check expects; P7 follows from P3 and P4.
PortParameters ExpectedPortParameters(const TopologyContext* ctx) {
    PortParameters p = {1, 1, 1, 1, 1, 1, 0};
    if (AlternatePortParametersWanted(ctx)) {
        p.p3 = 3;
        p.p4 = 4;
    }
    p.p7 = static_cast<uint8_t>(112 - p.p3 - 11 * p.p4);
    return p;
}

}  // namespace

uint32_t PackPortParameters(const PortParameters& values) {
    const uint8_t v[7] = {values.p1, values.p2, values.p3, values.p4, values.p5, values.p6, values.p7};
    uint32_t packed = 0;
    for (unsigned i = 0; i < 7; ++i) {
        packed |= kParameterFields[i].Place(v[i]);
    }
    return packed;
}

bool AlternatePortParametersWanted(const TopologyContext* ctx) {
    const uint8_t mode = HostOf(ctx)->coherenceMode;
    return (mode == kCoherenceExtendedA || mode == kCoherenceExtendedB) && HubCount(ctx) == 1;
}

void WritePortParameters(const PortRecord* port, const PortParameters& values) {
    Write32(LinkOf(port), PortParameterRegister::kOffset, PackPortParameters(values));
}

bool PortParametersDiffer(const PortRecord* port, const PortParameters& expected) {
    const uint32_t value = Read32(LinkOf(port), PortParameterRegister::kOffset);
    return (value & kParameterBits) != PackPortParameters(expected);
}

bool VerifyPortParameters(TopologyContext* ctx) {
    if (Hub(ctx)->present == 0) return true;
    const PortParameters expected = ExpectedPortParameters(ctx);
    unsigned differing = 0;
    ForEachActiveHubPort(ctx, [&](PortRecord* port) {
        if (PortParametersDiffer(port, expected)) ++differing;
    });
    return differing == 0;
}

void ProgramPortParameters(TopologyContext* ctx) {
    if (AlternatePortParametersWanted(ctx)) {
        ForEachActiveHubPort(ctx, [&](PortRecord* port) {
            ReportDetail(ctx, kDetailParametersWritten);
            WritePortParameters(port, kAlternatePortParameters);
            ReportSubStep(ctx, kSubAlternateParametersWritten);
        });
        return;
    }
    ReportDetail(ctx, kDetailStandardParameters);
    ForEachActiveHubPort(ctx, [](PortRecord* port) { WritePortParameters(port, kStandardPortParameters); });
    ReportDetail(ctx, kDetailParametersWritten);
    ReportSubStep(ctx, kSubStandardParametersWritten);
}

}  // namespace linkinit
