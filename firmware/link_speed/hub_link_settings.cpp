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
    uint16_t offset;
    uint32_t value;
};
#pragma pack(pop)
constexpr PlainWrite kInactivePortSetup[] = {
    {regs::HubPhyAtB0C::kOffset, 0x0FFF0000}, {regs::HubPhyAtB08::kOffset, 0x00000444},
    {regs::HubPhyAt900::kOffset, 0x00000003}, {regs::HubPhyAtB00::kOffset, 0x07FFFFFF},
    {regs::HubPhyAtB8C::kOffset, 0x07C00000}, {regs::HubPhyAt998::kOffset, 0x01000001},
    {regs::HubPhyAtB30::kOffset, 0x0555438C}, {regs::HubPhyAtB34::kOffset, 0xA4000660},
    {regs::HubPhyAtB3C::kOffset, 0x02400000}, {regs::HubPhyAtB3C::kOffset, 0x02D10000},
    {regs::HubPhyAtB40::kOffset, 0x00000008},
};

}  // namespace

// The enable bit of every active hub port's HubPortControl, then the hub's two enables.
void PrepareHubPorts(TopologyContext* ctx) {
    const NodeRecord* hub = Hub(ctx);
    if (hub->present == 0) return;
    ForEachHubPort(ctx, true, [&](const PortRecord* port, unsigned p) {
        regs::Set32(FunctionOnBus(ctx, port->bus, regs::kHubControl), regs::HubPortControl::Enable[p]);
    });
    const ConfigFunction control = HubFunction(ctx, regs::kHubControl);
    regs::Set32(control, regs::HubEnable1C0::Enable);
    regs::Set32(control, regs::HubEnable1EC::Enable);
}

void SetupInactiveHubPorts(TopologyContext* ctx) {
    if (HostOf(ctx)->inactiveHubPortSetup == 0) return;
    ForEachHubPort(ctx, false, [](const PortRecord* port, unsigned) {
        const ConfigFunction phy = PhyOf(port);
        for (const PlainWrite& w : kInactivePortSetup) Write32(phy, w.offset, w.value);
    });
}

}  // namespace linkinit
