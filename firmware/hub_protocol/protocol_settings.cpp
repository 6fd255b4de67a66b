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
constexpr uint32_t kHubTune408Clear = regs::HubTuningAt408::Bits23_16.Mask();
constexpr uint32_t kHubTune408Set = regs::HubTuningAt408::Bits23_16.Place(0x50);
constexpr uint32_t kHubTune454Set = regs::HubTuningAt454::Bit30.Mask() | regs::HubTuningAt454::Bit21.Mask();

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
    {4, Setter::kNodeConfig7_6, kNone, Source::kFixed, 0},
    {5, Setter::kNodeConfig14_13, kNone, Source::kFixed, 1},
    {6, Setter::kNodeConfig9, kNone, Source::kFixed, 1},
    {7, Setter::kNodeConfig12, kNone, Source::kFixedFull, 0},
    {8, Setter::kNodeConfig11_10, kNone, Source::kFixed, 0},
    {9, Setter::kNodeConfig8, kNone, Source::kFixed, 0},
    {10, Setter::kNodeConfig4, kNone, Source::kFixed, 0},
    {11, Setter::kNodeConfig3, kNone, Source::kFixed, 0},
    {12, Setter::kNodeConfig2, kNone, Source::kFixed, 1},
    {13, Setter::kNodeConfig1, kNone, Source::kFixed, 1},
    {14, Setter::kProtocolControl19_16, kNone, Source::kFixed, 2},
    {kStepProtocolLinkControl, kNone, kNone, Source::kLinkControls, 0},
    {kStepProtocolMiscControl, Setter::kMiscControl3_1, Setter::kMiscControl0, Source::kFixed, 0},
    {kStepProtocolSocketMaskC, Setter::kNodeMaskC, kNone, Source::kSocketIds, 0},
    {kStepProtocolHubMaskD, Setter::kNodeMaskD, kNone, Source::kHubId, 0},
};

void UpdateStepFields(ConfigFunction protocol, const ProtocolStep& row, uint8_t value) {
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
        const ConfigFunction link = LinkOf(port);
        uint32_t value = Read32(link, PortLinkControl::kOffset);
        if (options.linkCtlOverride0 != 0)
            value = options.linkCtlValue0 != 0 ? value | PortLinkControl::Bit0.Mask()
                                               : value & ~PortLinkControl::Bit0.Mask();
        if (options.linkCtlOverride1 != 0)
            value = options.linkCtlValue1 != 0 ? value | PortLinkControl::Bit1.Mask()
                                               : value & ~PortLinkControl::Bit1.Mask();
        Write32(link, PortLinkControl::kOffset, value);
    });
}

}  // namespace

void ProgramHubProtocol(TopologyContext* ctx) {
    const NodeRecord* hub = Hub(ctx);
    const bool hubPresent = hub->present != 0;
    const ConfigFunction tuning = FunctionOnBus(ctx, hub->bus, regs::kHubTuning);
    const ConfigFunction protocol = FunctionOnBus(ctx, hub->bus, regs::kHubProtocol);
    ReportStep(ctx, kStepProtocolStart);
    SetEntries(ctx);
    if (hubPresent)
        Update32(tuning, regs::HubTuningAt408::kOffset, hub->revision >= kRevision10 ? kHubTune408Clear : 0,
                 hub->revision >= kRevision10 ? kHubTune408Set : 0);
    ProgramHubEntryLimit(ctx);
    ReportStep(ctx, kStepProtocolEntries);
    if (!hubPresent) {
        ReportStep(ctx, kStepProtocolDone);
        return;
    }
    if (hub->revision >= kRevision13)
        Update32(tuning, regs::HubTuningAt454::kOffset, 0, hub->revision == kRevision13 ? kHubTune454Set : 0);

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

    if (hub->revision < kRevision10) regs::Update32(protocol, regs::HubProtocolAt64::Bits19_0, kHubEarlyControlValue);
    ForEachActiveHubPort(ctx, [](PortRecord* port) { regs::Set32(PhyOf(port), regs::HubPhyAtFF4::Bit3); });
    ReportStep(ctx, kStepProtocolDone);
}

}  // namespace linkinit
