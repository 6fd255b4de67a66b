#include "common/records.h"
#include "link_speed/link_speed.h"
#include "platform/config_access.h"
#include "regs/access.h"
#include "regs/hub_control.h"
#include "regs/port_phy.h"

namespace linkinit {
namespace {

// The setup of an inactive hub port's physical layer: plain dword writes in this order.
// Five bytes a row where a regs::Change takes eleven: 66 bytes fewer.
#pragma pack(push, 1)
struct PlainWrite {
    uint8_t dword;  // HubPhyDwords index of the register
    uint32_t value;
};
#pragma pack(pop)
template <class Reg>
constexpr PlainWrite At(regs::Value<Reg> whole) {
    return {HubPhyDwords::Index<Reg>(), whole.set};
}
using namespace regs;  // the rows name their registers
constexpr PlainWrite kInactivePortSetup[] = {
    At(HubPhyAtB0C::Whole(0x0FFF0000)), At(HubPhyAtB08::Whole(0x00000444)), At(HubPhyAt900::Whole(0x00000003)),
    At(HubPhyAtB00::Whole(0x07FFFFFF)), At(HubPhyAtB8C::Whole(0x07C00000)), At(HubPhyAt998::Whole(0x01000001)),
    At(HubPhyAtB30::Whole(0x0555438C)), At(HubPhyAtB34::Whole(0xA4000660)), At(HubPhyAtB3C::Whole(0x02400000)),
    At(HubPhyAtB3C::Whole(0x02D10000)), At(HubPhyAtB40::Whole(0x00000008)),
};

// Port p's HubPortControl and HubPortMaskA sit p strides above port 0's.
static_assert(HubPortControl::kStride == HubPortMaskA::kStride, "one stride for a hub port's registers");

constexpr regs::Change kEnableHubPort[] = {
    regs::Row(regs::Copy{0}, HubPortControl::Enable(1)),
};

}  // namespace

void ApplyToActiveHubPorts(TopologyContext* ctx, const regs::Change* rows, unsigned count) {
    // The port's place in the hub record is its copy of the registers.
    const PortRecord* port0 = Hub(ctx)->ports;
    ForEachActiveHubPort(ctx, [&](const PortRecord* port) {
        const regs::Function<regs::HubControlFunction> control = FunctionOnBus(ctx, port->bus, regs::kHubControl);
        regs::Apply(regs::Untyped(regs::CopyOf<regs::HubPortControl>(control, port != port0 ? 1 : 0)), rows, count);
    });
}

// The enable bit of every active hub port's HubPortControl, then the hub's two enables.
void PrepareHubPorts(TopologyContext* ctx) {
    const NodeRecord* hub = Hub(ctx);
    if (hub->present == 0) return;
    ApplyToActiveHubPorts(ctx, kEnableHubPort);
    const regs::Function<regs::HubControlFunction> control = HubFunction(ctx, regs::kHubControl);
    regs::Modify(control, regs::HubEnable1C0::Enable.Ones());
    regs::Modify(control, regs::HubEnable1EC::Enable.Ones());
}

void SetupInactiveHubPorts(TopologyContext* ctx) {
    if (HostOf(ctx)->inactiveHubPortSetup == 0) return;
    ForEachHubPort(ctx, false, [](const PortRecord* port, unsigned) {
        const regs::Function<regs::PortPhyFunction> phy = PhyOf(port);
        for (const PlainWrite& w : kInactivePortSetup) HubPhyDwords::Write(phy, w.dword, w.value);
    });
}

}  // namespace linkinit
