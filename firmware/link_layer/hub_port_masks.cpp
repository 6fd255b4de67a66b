#include "common/records.h"
#include "link_layer/link_layer.h"
#include "link_layer/link_layer_ops.h"
#include "platform/config_access.h"
#include "regs/access.h"
#include "regs/hub_control.h"
#include "regs/port_phy.h"

namespace linkinit {
namespace {

using regs::HubPortMaskA;
using regs::HubPortMaskB;

constexpr regs::Value<HubPortMaskB> kMaskBAll =
    HubPortMaskB::Mask19_17.Ones() + HubPortMaskB::Mask15_8.Ones() + HubPortMaskB::Mask4_0.Ones();
constexpr regs::Value<HubPortMaskB> kMaskBNone =
    HubPortMaskB::Mask19_17.Zero() + HubPortMaskB::Mask15_8.Zero() + HubPortMaskB::Mask4_0.Zero();
// Values of HubPortMaskA's mask: the bits each revision keeps clear even when all are set.
constexpr uint32_t kMaskAAlwaysClear = 0x001;
constexpr uint32_t kMaskAClearUpTo12 = 0x8A4;  // bits 11, 7, 5 and 2: revision 0x12 or lower
constexpr uint32_t kMaskAClearFrom13 = 0x00C;  // bits 3 and 2: revision 0x13 or higher

uint32_t MaskAForcedClear(uint8_t revision) {
    return kMaskAAlwaysClear | (revision <= 0x12 ? kMaskAClearUpTo12 : kMaskAClearFrom13);
}

// One active hub port's masks.
LINKINIT_CALLEE_POPS bool SetupHubPortMask(PortRecord* port) {
    const NodeRecord* hub = OwnerOf(port);
    const TopologyContext* ctx = ContextOf(hub);
    const bool setAll = HostOf(ctx)->hubPortMaskAll != 0;
    const uint8_t revision = hub->revision;
    const regs::Function<regs::HubControlFunction> control = FunctionOnBus(ctx, hub->bus, regs::kHubControl);
    // Hub revisions 0x12 and 0x13 also set the mask fix of the port's physical layer.
    if (revision == 0x12 || revision == 0x13) Modify(port, regs::HubPhyMode::MaskFix(1));

    const regs::Copy copy{port->portIndex != 0 ? 1u : 0u};
    const uint32_t forcedClear = MaskAForcedClear(revision);
    regs::Modify(control, copy, HubPortMaskA::Mask.Masked(setAll ? ~forcedClear : 0));
    regs::Modify(control, copy, setAll ? kMaskBAll : kMaskBNone);
    // One control register shared by both ports: its port control bits cleared for each active port.
    regs::Modify(control, regs::HubPortSharedControl::PortControl(0));
    return false;
}

}  // namespace

// Through the port loop of the phase: smaller than a loop of its own in the entry.
void SetupHubPortMasks(TopologyContext*, NodeRecord* hub) { RunOnActivePorts(hub, SetupHubPortMask); }

}  // namespace linkinit
