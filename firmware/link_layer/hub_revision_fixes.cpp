#include "boot/records.h"
#include "link_layer/link_layer_ops.h"
#include "link_layer/register_access.h"

namespace linkinit {
namespace {

constexpr uint8_t kRevision10 = 0x10;
constexpr uint8_t kRevision13 = 0x13;

// Physical layer registers of the hub ports.
constexpr uint32_t kPhyModeRegister = 0xFE4;
constexpr uint32_t kPhyModeStandard = 1u << 23;
constexpr uint32_t kPhyAltControl = 0xF9C;
constexpr uint32_t kPhyAltEnable = 1u << 18;
constexpr uint32_t kPhyRevisionFixes = 0xF8C;
constexpr uint32_t kRevision13FixBits = (1u << 21) | (1u << 19);
constexpr uint32_t kLateRevisionFixBit = 1u << 14;

// Revision 0x10 early fixes, group 1: plain physical layer writes, the value by port 0 / port 1.
#pragma pack(push, 1)
struct PerPortWrite {
    uint16_t offset;
    uint32_t value[2];
};
#pragma pack(pop)
constexpr PerPortWrite kEarlyPhyWrites[3] = {
    {0xBE4, {0x0000000C, 0x0000000C}},
    {0xBE0, {0x00000018, 0x001C0000}},
    {0xF00, {0, 0}},
};

// Group 2: plain writes to fixed hub functions, once, also when a port is inactive.
struct FixedWrite {
    uint8_t device;
    uint8_t function;
    uint16_t offset;
    uint32_t value;
};
constexpr FixedWrite kEarlyHubWrites[13] = {
    {13, 3, 0x280, 0},          {13, 0, 0x280, 0},          {14, 0, 0x280, 0},
    {13, 7, 0x1D4, 0x00000003}, {13, 7, 0x110, 0x00008000}, {13, 7, 0x118, 0x00008000},
    {13, 7, 0x194, 0x00800000}, {13, 7, 0x19C, 0x00800000}, {13, 7, 0x134, 0x0000002F},
    {13, 7, 0x130, 0x0000002F}, {13, 7, 0x128, 0x00003233}, {13, 7, 0x140, 0x0000007F},
    {13, 7, 0x144, 0x00000077},
};

// Group 3: physical layer offset 0xD58 bits 13:8 cleared, bits 15:14 set, and
// bit 8 set on port 1 only; then plain writes to the link parameter bytes,
// offset 0x84 first 0x0C and last 0x04.
constexpr uint32_t kEarlyPhyTune = 0xD58;
constexpr uint32_t kEarlyPhyTuneClear = 0x00003F00;
constexpr uint32_t kEarlyPhyTuneSet[2] = {0x0000C000, 0x0000C100};
constexpr SizedWrite kEarlyLinkWrites[6] = {
    {8, 0x84, 0x0C}, {16, 0x82, 0x0080}, {8, 0x81, 0x0F}, {16, 0x8E, 0x802F}, {8, 0x85, 0x20}, {8, 0x84, 0x04},
};

// The physical layer values written into every active hub port on every revision.
constexpr SizedWrite kHubPhyValues[3] = {
    {32, 0xB34, 0xA4000660},
    {32, 0xB40, 0x00000008},
    {32, 0xB30, 0x0555438C},
};

bool HubAtRevision(TopologyContext* ctx, uint8_t revision) {
    const NodeRecord* hub = Hub(ctx);
    return hub->present != 0 && hub->revision == revision;
}

bool HubFromRevision(TopologyContext* ctx, uint8_t revision) {
    const NodeRecord* hub = Hub(ctx);
    return hub->present != 0 && hub->revision >= revision;
}

}  // namespace

uint8_t ApplyHubPhyAltMode(TopologyContext* ctx) {
    if (!HubFromRevision(ctx, kRevision13) || Hub(ctx)->portCount == 0) return 0;
    const bool altMode = HostOf(ctx)->hubPhyAltMode != 0;
    bool changed = false;
    ForEachActiveHubPort(ctx, [&](PortRecord* port) {
        if (altMode) {
            if (ClearIfSet(PhyOf(port), kPhyModeRegister, kPhyModeStandard, kPhyModeStandard)) changed = true;
            Update32(PhyOf(port), kPhyAltControl, 0, kPhyAltEnable);
        } else {
            if (SetIfClear(PhyOf(port), kPhyModeRegister, kPhyModeStandard, kPhyModeStandard)) changed = true;
        }
    });
    return changed ? 1 : 0;
}

void ApplyHubRevision13Fix(TopologyContext* ctx) {
    if (!HubAtRevision(ctx, kRevision13)) return;
    ForEachActiveHubPort(ctx, [](PortRecord* port) { Update32(PhyOf(port), kPhyRevisionFixes, 0, kRevision13FixBits); });
}

void ApplyHubRevision10Fixes(TopologyContext* ctx) {
    if (!HubAtRevision(ctx, kRevision10) || OptionsOf(ctx, Hub(ctx))->node.hubEarlyFixes == 0) return;
    ForEachActiveHubPort(ctx, [](PortRecord* port) {
        const unsigned index = PortPosition(port);
        for (const PerPortWrite& w : kEarlyPhyWrites) Write32(PhyOf(port), w.offset, w.value[index]);
    });
    for (const FixedWrite& w : kEarlyHubWrites) Write32(HubFunction(ctx, w.device, w.function), w.offset, w.value);
    ForEachActiveHubPort(ctx, [](PortRecord* port) {
        Update32(PhyOf(port), kEarlyPhyTune, kEarlyPhyTuneClear, kEarlyPhyTuneSet[PortPosition(port)]);
        for (const SizedWrite& w : kEarlyLinkWrites) WriteSized(LinkOf(port), w);
    });
}

void ReapplyHubPhyValues(TopologyContext* ctx) {
    ForEachActiveHubPort(ctx, [](PortRecord* port) {
        for (const SizedWrite& w : kHubPhyValues) WriteSized(PhyOf(port), w);
    });
}

void ApplyHubLateRevisionFix(TopologyContext* ctx) {
    if (!HubFromRevision(ctx, kRevision13)) return;
    ForEachActiveHubPort(ctx, [](PortRecord* port) { Update32(PhyOf(port), kPhyRevisionFixes, 0, kLateRevisionFixBit); });
}

}  // namespace linkinit
