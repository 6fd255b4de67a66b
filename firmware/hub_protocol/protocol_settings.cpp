#include "boot/records.h"
#include "hub_protocol/entry_split.h"
#include "hub_protocol/hub_protocol.h"
#include "hub_protocol/hub_records.h"
#include "hub_protocol/register_field.h"
#include "platform/config_access.h"
#include "platform/report.h"

namespace linkinit {
namespace {

constexpr uint8_t kRevision10 = 0x10;
constexpr uint8_t kRevision13 = 0x13;

// The hub's physical-layer tuning function: D13:F7 on the hub's bus.
constexpr uint8_t kHubTuneDevice = 13;
constexpr uint8_t kHubTuneFunction = 7;
constexpr uint16_t kHubTune408 = 0x408;
constexpr uint32_t kHubTune408Clear = 0x00FF0000;  // 23:16
constexpr uint32_t kHubTune408Set = 0x00500000;    // 23:16 = 0x50, from revision 0x10
constexpr uint16_t kHubTune454 = 0x454;
constexpr uint32_t kHubTune454Set = (1u << 30) | (1u << 21);  // revision 0x13 only

// D16:F1 offset 0x64 on hubs below revision 0x10: 19:0 = 0x40800.
constexpr uint16_t kHubEarlyControl = 0x64;
constexpr uint32_t kHubEarlyControlClear = 0x000FFFFF;
constexpr uint32_t kHubEarlyControlSet = 0x00040800;

// PortLinkControl: the hub port's link function offset 0x5C; bits 0 and 1 may be forced by the options.
constexpr uint16_t kPortLinkControl = 0x5C;
constexpr uint32_t kLinkControlBit0 = 1u << 0;
constexpr uint32_t kLinkControlBit1 = 1u << 1;

// The hub port's physical-layer function offset 0xFF4: bit 3 set on every active port.
constexpr uint16_t kPortPhyFF4 = 0xFF4;
constexpr uint32_t kPortPhyFF4Set = 1u << 3;

// Steps 4 to 14: one field of HubNodeConfig or HubProtocolControl each. Step 15 does not exist.
struct FieldStep {
    uint8_t step;
    Field field;
    uint8_t value;
    bool fullTopologyOnly;  // skipped (the step still reported) in reduced topology
};
constexpr FieldStep kFieldSteps[] = {
    {4, Field::kNodeConfig7_6, 0, false},   {5, Field::kNodeConfig14_13, 1, false},
    {6, Field::kNodeConfig9, 0, false},     {7, Field::kNodeConfig12, 0, true},
    {8, Field::kNodeConfig11_10, 0, false}, {9, Field::kNodeConfig8, 0, false},
    {10, Field::kNodeConfig4, 0, false},    {11, Field::kNodeConfig3, 0, false},
    {12, Field::kNodeConfig2, 1, false},    {13, Field::kNodeConfig1, 1, false},
    {14, Field::kProtocolControl19_16, 2, false},
};

constexpr uint8_t kStepStart = 1;
constexpr uint8_t kStepEntries = 2;
constexpr uint8_t kStepSocketMasks = 3;
constexpr uint8_t kStepLinkControl = 16;
constexpr uint8_t kStepMiscControl = 17;
constexpr uint8_t kStepSocketMaskC = 18;
constexpr uint8_t kStepHubMaskD = 19;
constexpr uint8_t kStepDone = 20;

void SetSocketMaskBits(TopologyContext* ctx, Field first, Field second, bool both) {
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

void ForceLinkControls(TopologyContext* ctx, const NodeRecord* hub) {
    for (unsigned p = 0, limit = PortLimit(hub); p < limit; ++p) {
        const PortRecord& port = hub->ports[p];
        const LinkOptions& options = HostOf(ctx)->groups[LINKINIT_HUB].port[p];
        if (port.active == 0 || (options.linkCtlOverride0 == 0 && options.linkCtlOverride1 == 0)) continue;
        uint32_t value = ConfigRead32(ctx, port.bus, port.linkDev, port.linkFunc, kPortLinkControl);
        if (options.linkCtlOverride0 != 0)
            value = options.linkCtlValue0 != 0 ? value | kLinkControlBit0 : value & ~kLinkControlBit0;
        if (options.linkCtlOverride1 != 0)
            value = options.linkCtlValue1 != 0 ? value | kLinkControlBit1 : value & ~kLinkControlBit1;
        ConfigWrite32(ctx, port.bus, port.linkDev, port.linkFunc, kPortLinkControl, value);
    }
}

}  // namespace

void ProgramHubProtocol(TopologyContext* ctx) {
    const NodeRecord* hub = Hub(ctx);
    const bool hubPresent = hub->present != 0;
    ReportStep(ctx, kStepStart);
    SetEntries(ctx);
    if (hubPresent)
        ConfigUpdate32(ctx, hub->bus, kHubTuneDevice, kHubTuneFunction, kHubTune408,
                       hub->revision >= kRevision10 ? kHubTune408Clear : 0,
                       hub->revision >= kRevision10 ? kHubTune408Set : 0);
    ProgramHubEntryLimit(ctx);
    ReportStep(ctx, kStepEntries);
    if (!hubPresent) {
        ReportStep(ctx, kStepDone);
        return;
    }
    if (hub->revision >= kRevision13)
        ConfigUpdate32(ctx, hub->bus, kHubTuneDevice, kHubTuneFunction, kHubTune454, 0,
                       hub->revision == kRevision13 ? kHubTune454Set : 0);

    ReportStep(ctx, kStepSocketMasks);
    SetSocketMaskBits(ctx, Field::kNodeMaskA, Field::kNodeMaskB, true);
    for (const FieldStep& s : kFieldSteps) {
        ReportStep(ctx, s.step);
        if (!s.fullTopologyOnly || !IsReducedTopology(ctx)) UpdateHubField(ctx, s.field, s.value);
    }

    ReportStep(ctx, kStepLinkControl);
    ForceLinkControls(ctx, hub);
    ReportStep(ctx, kStepMiscControl);
    UpdateHubField(ctx, Field::kMiscControl3_1, 0);
    UpdateHubField(ctx, Field::kMiscControl0);
    ReportStep(ctx, kStepSocketMaskC);
    SetSocketMaskBits(ctx, Field::kNodeMaskC, Field::kNodeMaskC, false);
    ReportStep(ctx, kStepHubMaskD);
    UpdateHubField(ctx, Field::kNodeMaskD, hub->nodeId);

    if (hub->revision < kRevision10)
        ConfigUpdate32(ctx, hub->bus, kHubProtoDevice, kHubProtoFunction, kHubEarlyControl, kHubEarlyControlClear,
                       kHubEarlyControlSet);
    for (unsigned p = 0, limit = PortLimit(hub); p < limit; ++p) {
        const PortRecord& port = hub->ports[p];
        if (port.active != 0) ConfigUpdate32(ctx, port.bus, port.phyDev, port.phyFunc, kPortPhyFF4, 0, kPortPhyFF4Set);
    }
    ReportStep(ctx, kStepDone);
}

}  // namespace linkinit
