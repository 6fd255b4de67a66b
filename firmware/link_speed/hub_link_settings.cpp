#include "boot/records.h"
#include "link_speed/link_speed.h"
#include "link_speed/port_access.h"
#include "platform/config_access.h"

namespace linkinit {
namespace {

// D20:F2 enables: 0x200 / 0x280 bit 0 per active hub port, 0x1C0 and 0x1EC bits 1:0 for the hub.
constexpr uint32_t kHubPortControl = 0x200;
constexpr uint32_t kHubPortEnable = 0x1;
constexpr uint32_t kHubEnableA = 0x1C0;
constexpr uint32_t kHubEnableB = 0x1EC;
constexpr uint32_t kHubEnableBits = 0x3;

// The setup of an inactive hub port's physical layer: plain dword writes in this order.
#pragma pack(push, 1)
struct PlainWrite {
    uint16_t offset;
    uint32_t value;
};
#pragma pack(pop)
constexpr PlainWrite kInactivePortSetup[] = {
    {0xB0C, 0x0FFF0000}, {0xB08, 0x00000444}, {0x900, 0x00000003}, {0xB00, 0x07FFFFFF},
    {0xB8C, 0x07C00000}, {0x998, 0x01000001}, {0xB30, 0x0555438C}, {0xB34, 0xA4000660},
    {0xB3C, 0x02400000}, {0xB3C, 0x02D10000}, {0xB40, 0x00000008},
};

}  // namespace

void PrepareHubPorts(TopologyContext* ctx) {
    const NodeRecord* hub = Hub(ctx);
    if (hub->present == 0) return;
    ForEachHubPort(ctx, true, [&](const PortRecord* port, unsigned p) {
        ConfigUpdate32(ctx, port->bus, kHubDevice, kHubControlFunction,
                       speed::HubPortRegister(kHubPortControl, p), 0, kHubPortEnable);
    });
    ConfigUpdate32(ctx, hub->bus, kHubDevice, kHubControlFunction, kHubEnableA, 0,
                   kHubEnableBits);
    ConfigUpdate32(ctx, hub->bus, kHubDevice, kHubControlFunction, kHubEnableB, 0,
                   kHubEnableBits);
}

void SetupInactiveHubPorts(TopologyContext* ctx) {
    if (HostOf(ctx)->inactiveHubPortSetup == 0) return;
    ForEachHubPort(ctx, false, [](const PortRecord* port, unsigned) {
        const ConfigFunction phy = PhyOf(port);
        for (const PlainWrite& w : kInactivePortSetup) Write32(phy, w.offset, w.value);
    });
}

}  // namespace linkinit
