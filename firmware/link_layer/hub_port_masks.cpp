#include "boot/records.h"
#include "link_layer/link_layer.h"
#include "platform/config_access.h"

namespace linkinit {
namespace {


// Per-port registers of D20:F2: port 0's offset, plus 0x80 for port 1.
constexpr uint32_t kPortStride = 0x80;
constexpr uint32_t kHubPortMaskA = 0x204;
constexpr uint32_t kHubPortMaskB = 0x234;
constexpr uint32_t kMaskAGroup = 0x1FFF;       // bits 12:0
constexpr uint32_t kMaskBGroup = 0x000EFF1F;   // bits 19:17, 15:8, 4:0
constexpr uint32_t kMaskAAlwaysClear = 1u << 0;
constexpr uint32_t kMaskAClearUpTo12 = (1u << 11) | (1u << 7) | (1u << 5) | (1u << 2);  // revision 0x12 or lower
constexpr uint32_t kMaskAClearFrom13 = (1u << 3) | (1u << 2);                           // revision 0x13 or higher

// One control register shared by both ports: bits 9:8 cleared for each active port.
constexpr uint32_t kSharedControl = 0x80;
constexpr uint32_t kSharedControlBits = 0x300;

// Hub revisions 0x12 and 0x13 also set bit 22 of the port's physical layer 0xFE4.
constexpr uint32_t kPhyMaskFix = 0xFE4;
constexpr uint32_t kPhyMaskFixBit = 1u << 22;

uint32_t MaskAForcedClear(uint8_t revision) {
    return kMaskAAlwaysClear | (revision <= 0x12 ? kMaskAClearUpTo12 : kMaskAClearFrom13);
}

}  // namespace

void SetupHubPortMasks(TopologyContext* ctx, NodeRecord* hub) {
    const bool setAll = HostOf(ctx)->hubPortMaskAll != 0;
    const uint8_t revision = hub->revision;
    for (unsigned p = 0, limit = PortLimit(hub); p < limit; ++p) {
        const PortRecord& port = hub->ports[p];
        if (port.active == 0) continue;
        if (revision == 0x12 || revision == 0x13)
            ConfigUpdate32(ctx, port.bus, port.phyDev, port.phyFunc, kPhyMaskFix, 0, kPhyMaskFixBit);

        const uint32_t stride = port.portIndex != 0 ? kPortStride : 0;
        const uint32_t forcedClear = MaskAForcedClear(revision);
        ConfigUpdate32(ctx, hub->bus, kHubDevice, kHubControlFunction, kHubPortMaskA + stride, kMaskAGroup | forcedClear,
                       setAll ? (kMaskAGroup & ~forcedClear) : 0);
        ConfigUpdate32(ctx, hub->bus, kHubDevice, kHubControlFunction, kHubPortMaskB + stride, kMaskBGroup,
                       setAll ? kMaskBGroup : 0);
        ConfigUpdate32(ctx, hub->bus, kHubDevice, kHubControlFunction, kSharedControl, kSharedControlBits, 0);
    }
}

}  // namespace linkinit
