#include "common/records.h"
#include "link_speed/link_speed.h"
#include "platform/config_access.h"
#include "regs/access.h"
#include "regs/hub_control.h"
#include "regs/port_phy.h"

namespace linkinit {
namespace {

// The setup of an inactive hub port's physical layer: plain dword writes in this order.
#pragma pack(push, 1)
struct PlainWrite {
    uint8_t dword;  // HubPhyDword of the register
    uint32_t value;
};
#pragma pack(pop)
constexpr PlainWrite At(uint16_t offset, uint32_t value) { return {HubPhyDword(offset), value}; }
constexpr PlainWrite kInactivePortSetup[] = {
    At(regs::HubPhyAtB0C::kOffset, 0x0FFF0000), At(regs::HubPhyAtB08::kOffset, 0x00000444),
    At(regs::HubPhyAt900::kOffset, 0x00000003), At(regs::HubPhyAtB00::kOffset, 0x07FFFFFF),
    At(regs::HubPhyAtB8C::kOffset, 0x07C00000), At(regs::HubPhyAt998::kOffset, 0x01000001),
    At(regs::HubPhyAtB30::kOffset, 0x0555438C), At(regs::HubPhyAtB34::kOffset, 0xA4000660),
    At(regs::HubPhyAtB3C::kOffset, 0x02400000), At(regs::HubPhyAtB3C::kOffset, 0x02D10000),
    At(regs::HubPhyAtB40::kOffset, 0x00000008),
};

// Port p's HubPortControl and HubPortMaskA sit p strides above port 0's.
static_assert(regs::HubPortControl::kStride == regs::HubPortMaskA::kStride, "one stride for a hub port's registers");

constexpr regs::Change kEnableHubPort[] = {
    {regs::HubPortControl::kOffset, 32, 0, regs::HubPortControl::Enable.Mask()},
};

}  // namespace

void ApplyToActiveHubPorts(TopologyContext* ctx, const regs::Change* rows, unsigned count) {
    // The port's place in the hub record is its copy of the registers.
    const PortRecord* port0 = Hub(ctx)->ports;
    ForEachActiveHubPort(ctx, [&](const PortRecord* port) {
        const ConfigFunction control = FunctionOnBus(ctx, port->bus, regs::kHubControl);
        const uint32_t copy = port != port0 ? regs::HubPortControl::kStride : 0;
        regs::Apply(ConfigFunction{control.base + copy}, rows, count);
    });
}

// The enable bit of every active hub port's HubPortControl, then the hub's two enables.
void PrepareHubPorts(TopologyContext* ctx) {
    const NodeRecord* hub = Hub(ctx);
    if (hub->present == 0) return;
    ApplyToActiveHubPorts(ctx, kEnableHubPort);
    const ConfigFunction control = HubFunction(ctx, regs::kHubControl);
    regs::Set32(control, regs::HubEnable1C0::Enable);
    regs::Set32(control, regs::HubEnable1EC::Enable);
}

void SetupInactiveHubPorts(TopologyContext* ctx) {
    if (HostOf(ctx)->inactiveHubPortSetup == 0) return;
    ForEachHubPort(ctx, false, [](const PortRecord* port, unsigned) {
        const ConfigFunction phy = PhyOf(port);
        for (const PlainWrite& w : kInactivePortSetup) Write32(phy, HubPhyOffset(w.dword), w.value);
    });
}

}  // namespace linkinit
