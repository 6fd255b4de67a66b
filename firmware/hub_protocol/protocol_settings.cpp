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

// Steps 4 to 14: one field of HubNodeConfig or HubProtocolControl each. Step 15 does not exist.
struct FieldStep {
    uint8_t step;
    Setter setter;
    uint8_t value;
    bool fullTopologyOnly;  // skipped (the step still reported) in reduced topology
};
constexpr FieldStep kFieldSteps[] = {
    {4, Setter::kNodeConfig7_6, 0, false},   {5, Setter::kNodeConfig14_13, 1, false},
    {6, Setter::kNodeConfig9, 0, false},     {7, Setter::kNodeConfig12, 0, true},
    {8, Setter::kNodeConfig11_10, 0, false}, {9, Setter::kNodeConfig8, 0, false},
    {10, Setter::kNodeConfig4, 0, false},    {11, Setter::kNodeConfig3, 0, false},
    {12, Setter::kNodeConfig2, 1, false},    {13, Setter::kNodeConfig1, 1, false},
    {14, Setter::kProtocolControl19_16, 2, false},
};

void SetSocketMaskBits(TopologyContext* ctx, Setter first, Setter second, bool both) {
    for (unsigned s = 0; s < 2; ++s) {
        const NodeRecord* socket = Socket(ctx, s);
        if (socket->present == 0) continue;
        UpdateHubField(ctx, first, socket->nodeId);
        if (both) UpdateHubField(ctx, second, socket->nodeId);
    }
}

void SetEntries(TopologyContext* ctx) {
    EntrySplit splits[2] = {};
    uint8_t hubPortCounts[2] = {};
    ComputeEntrySplit(ctx, splits, hubPortCounts);
    ProgramSocketEntries(ctx, splits);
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
            value = options.linkCtlValue0 != 0 ? value | PortLinkControl::Bit0.Mask() : value & ~PortLinkControl::Bit0.Mask();
        if (options.linkCtlOverride1 != 0)
            value = options.linkCtlValue1 != 0 ? value | PortLinkControl::Bit1.Mask() : value & ~PortLinkControl::Bit1.Mask();
        Write32(link, PortLinkControl::kOffset, value);
    });
}

}  // namespace

void ProgramHubProtocol(TopologyContext* ctx) {
    const NodeRecord* hub = Hub(ctx);
    const bool hubPresent = hub->present != 0;
    const ConfigFunction tuning = FunctionOnBus(ctx, hub->bus, regs::kHubTuning);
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

    ReportStep(ctx, kStepProtocolSocketMasks);
    SetSocketMaskBits(ctx, Setter::kNodeMaskA, Setter::kNodeMaskB, true);
    for (const FieldStep& s : kFieldSteps) {
        ReportStep(ctx, s.step);
        if (!s.fullTopologyOnly || !IsReducedTopology(ctx)) UpdateHubField(ctx, s.setter, s.value);
    }

    ReportStep(ctx, kStepProtocolLinkControl);
    ForceLinkControls(ctx);
    ReportStep(ctx, kStepProtocolMiscControl);
    UpdateHubField(ctx, Setter::kMiscControl3_1, 0);
    UpdateHubField(ctx, Setter::kMiscControl0);
    ReportStep(ctx, kStepProtocolSocketMaskC);
    SetSocketMaskBits(ctx, Setter::kNodeMaskC, Setter::kNodeMaskC, false);
    ReportStep(ctx, kStepProtocolHubMaskD);
    UpdateHubField(ctx, Setter::kNodeMaskD, hub->nodeId);

    if (hub->revision < kRevision10)
        regs::Update32(FunctionOnBus(ctx, hub->bus, regs::kHubProtocol), regs::HubProtocolAt64::Bits19_0,
                       kHubEarlyControlValue);
    ForEachActiveHubPort(ctx, [](PortRecord* port) { regs::Set32(PhyOf(port), regs::HubPhyAtFF4::Bit3); });
    ReportStep(ctx, kStepProtocolDone);
}

}  // namespace linkinit
