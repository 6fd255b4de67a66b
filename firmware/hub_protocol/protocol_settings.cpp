#include "common/records.h"
#include "common/report.h"
#include "hub_protocol/entry_split.h"
#include "hub_protocol/hub_protocol.h"
#include "hub_protocol/hub_records.h"
#include "hub_protocol/register_field.h"
#include "platform/config_access.h"
#include "regs/access.h"
#include "regs/hub_functions.h"
#include "regs/hub_protocol.h"
#include "regs/port_link.h"
#include "regs/port_phy.h"

namespace linkinit {
namespace {

constexpr uint8_t kRevision10 = 0x10;
constexpr uint8_t kRevision13 = 0x13;

// The hub's physical-layer tuning function: 23:16 of HubTuningAt408 take 0x50
// from revision 0x10; HubTuningAt454 gets bits 30 and 21 on revision 0x13 only.
using regs::HubTuningAt408;
using regs::HubTuningAt454;
constexpr regs::Value<HubTuningAt408> kHubTune408 = HubTuningAt408::Bits23_16(0x50);
constexpr regs::Value<HubTuningAt454> kHubTune454 = HubTuningAt454::Bit30(1) + HubTuningAt454::Bit21(1);

// HubProtocolAt64 on hubs below revision 0x10: 19:0 = 0x40800.
constexpr uint32_t kHubEarlyControlValue = 0x00040800;

// What the setters of a protocol step write.
enum class Source : uint8_t {
    kFixed,         // the row's value
    kFixedFull,     // the row's value; skipped (the step still reported) in reduced topology
    kSocketIds,     // each present socket's node id, socket 0 then 1
    kHubId,         // the hub's node id
    kLinkControls,  // no setter: the link-control overrides of the active hub ports
};

// Steps 3 to 19, in order; step 15 does not exist. Each reports its step, then
// for each value of its source updates its setter and, unless kNone, its second.
constexpr Setter kNone = Setter::kCount;
struct ProtocolStep {
    uint8_t step;
    Setter setter;
    Setter second;
    Source source;
    uint8_t value;
};
constexpr ProtocolStep kProtocolSteps[] = {
    {kStepProtocolSocketMasks, Setter::kNodeMaskA, Setter::kNodeMaskB, Source::kSocketIds, 0},
    {kStepProtocolNodeConfig7_6, Setter::kNodeConfig7_6, kNone, Source::kFixed, 0},
    {kStepProtocolNodeConfig14_13, Setter::kNodeConfig14_13, kNone, Source::kFixed, 1},
    {kStepProtocolNodeConfig9, Setter::kNodeConfig9, kNone, Source::kFixed, 1},
    {kStepProtocolNodeConfig12, Setter::kNodeConfig12, kNone, Source::kFixedFull, 0},
    {kStepProtocolNodeConfig11_10, Setter::kNodeConfig11_10, kNone, Source::kFixed, 0},
    {kStepProtocolNodeConfig8, Setter::kNodeConfig8, kNone, Source::kFixed, 0},
    {kStepProtocolNodeConfig4, Setter::kNodeConfig4, kNone, Source::kFixed, 0},
    {kStepProtocolNodeConfig3, Setter::kNodeConfig3, kNone, Source::kFixed, 0},
    {kStepProtocolNodeConfig2, Setter::kNodeConfig2, kNone, Source::kFixed, 1},
    {kStepProtocolNodeConfig1, Setter::kNodeConfig1, kNone, Source::kFixed, 1},
    {kStepProtocolControl19_16, Setter::kProtocolControl19_16, kNone, Source::kFixed, 2},
    {kStepProtocolLinkControl, kNone, kNone, Source::kLinkControls, 0},
    {kStepProtocolMiscControl, Setter::kMiscControl3_1, Setter::kMiscControl0, Source::kFixed, 0},
    {kStepProtocolSocketMaskC, Setter::kNodeMaskC, kNone, Source::kSocketIds, 0},
    {kStepProtocolHubMaskD, Setter::kNodeMaskD, kNone, Source::kHubId, 0},
};

void UpdateStepFields(regs::Function<regs::HubProtocolFunction> protocol, const ProtocolStep& row, uint8_t value) {
    UpdateRegisterField(protocol, row.setter, value);
    if (row.second != kNone) UpdateRegisterField(protocol, row.second, value);
}

void SetEntries(TopologyContext* ctx) {
    const EntrySplit split = ComputeEntrySplit(ctx);
    ProgramSocketEntries(ctx, split);
    // Only the active ports' counts are read.
    const uint8_t hubPortCounts[2] = {split.count[kLower], split.count[kLower]};
    ProgramHubPortEntries(ctx, hubPortCounts);
}

// PortLinkControl bits 0 and 1, as the hub port's options force them.
void ForceLinkControls(TopologyContext* ctx) {
    using regs::PortLinkControl;
    ForEachActiveHubPort(ctx, [](PortRecord* port) {
        const LinkOptions& options = *LinkOptionsOf(port);
        if (options.linkCtlOverride0 == 0 && options.linkCtlOverride1 == 0) return;
        regs::Value<PortLinkControl> force{};
        if (options.linkCtlOverride0 != 0) force = force + PortLinkControl::Bit0.When(options.linkCtlValue0 != 0);
        if (options.linkCtlOverride1 != 0) force = force + PortLinkControl::Bit1.When(options.linkCtlValue1 != 0);
        Modify(port, force);
    });
}

}  // namespace

void ProgramHubProtocol(TopologyContext* ctx) {
    const NodeRecord* hub = Hub(ctx);
    const bool hubPresent = hub->present != 0;
    const regs::Function<regs::HubTuningFunction> tuning = FunctionOnBus(ctx, hub->bus, regs::kHubTuning);
    const regs::Function<regs::HubProtocolFunction> protocol = FunctionOnBus(ctx, hub->bus, regs::kHubProtocol);
    ReportStep(ctx, kStepProtocolStart);
    SetEntries(ctx);
    if (hubPresent) regs::Modify(tuning, kHubTune408.If(hub->revision >= kRevision10));
    ProgramHubEntryLimit(ctx);
    ReportStep(ctx, kStepProtocolEntries);
    if (!hubPresent) {
        ReportStep(ctx, kStepProtocolDone);
        return;
    }
    if (hub->revision >= kRevision13) regs::Modify(tuning, kHubTune454.If(hub->revision == kRevision13));

    for (const ProtocolStep& row : kProtocolSteps) {
        ReportStep(ctx, row.step);
        switch (row.source) {
            case Source::kFixedFull:
                if (IsReducedTopology(ctx)) break;
                [[fallthrough]];
            case Source::kFixed:
                UpdateStepFields(protocol, row, row.value);
                break;
            case Source::kSocketIds:
                for (unsigned s = 0; s < 2; ++s)
                    if (Socket(ctx, s)->present != 0) UpdateStepFields(protocol, row, Socket(ctx, s)->nodeId);
                break;
            case Source::kHubId:
                UpdateStepFields(protocol, row, hub->nodeId);
                break;
            case Source::kLinkControls:
                ForceLinkControls(ctx);
                break;
        }
    }

    if (hub->revision < kRevision10) regs::Modify(protocol, regs::HubProtocolAt64::Bits19_0(kHubEarlyControlValue));
    ForEachActiveHubPort(ctx, [](PortRecord* port) { Modify(port, regs::HubPhyAtFF4::Bit3(1)); });
    ReportStep(ctx, kStepProtocolDone);
}

}  // namespace linkinit
