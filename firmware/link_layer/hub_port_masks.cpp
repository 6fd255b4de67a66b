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

constexpr uint32_t kMaskAGroup = HubPortMaskA::Mask.Mask();
constexpr uint32_t kMaskBGroup =
    HubPortMaskB::Mask19_17.Mask() | HubPortMaskB::Mask15_8.Mask() | HubPortMaskB::Mask4_0.Mask();
constexpr uint32_t kMaskAAlwaysClear = 1u << 0;
constexpr uint32_t kMaskAClearUpTo12 = (1u << 11) | (1u << 7) | (1u << 5) | (1u << 2);  // revision 0x12 or lower
constexpr uint32_t kMaskAClearFrom13 = (1u << 3) | (1u << 2);                           // revision 0x13 or higher

uint32_t MaskAForcedClear(uint8_t revision) {
    return kMaskAAlwaysClear | (revision <= 0x12 ? kMaskAClearUpTo12 : kMaskAClearFrom13);
}

// One active hub port's masks.
LINKINIT_CALLEE_POPS bool SetupHubPortMask(PortRecord* port) {
    const NodeRecord* hub = OwnerOf(port);
    const TopologyContext* ctx = ContextOf(hub);
    const bool setAll = HostOf(ctx)->hubPortMaskAll != 0;
    const uint8_t revision = hub->revision;
    const ConfigFunction control = FunctionOnBus(ctx, hub->bus, regs::kHubControl);
    // Hub revisions 0x12 and 0x13 also set the mask fix of the port's physical layer.
    if (revision == 0x12 || revision == 0x13) regs::Set32(PhyOf(port), regs::HubPhyMode::MaskFix);

    const unsigned copy = port->portIndex != 0 ? 1 : 0;
    const uint32_t forcedClear = MaskAForcedClear(revision);
    Update32(control, HubPortMaskA::Offset(copy), kMaskAGroup | forcedClear, setAll ? (kMaskAGroup & ~forcedClear) : 0);
    Update32(control, HubPortMaskB::Offset(copy), kMaskBGroup, setAll ? kMaskBGroup : 0);
    // One control register shared by both ports: its port control bits cleared for each active port.
    regs::Clear32(control, regs::HubPortSharedControl::PortControl);
    return false;
}

}  // namespace

// Through the port loop of the phase: smaller than a loop of its own in the entry.
void SetupHubPortMasks(TopologyContext*, NodeRecord* hub) { RunOnActivePorts(hub, SetupHubPortMask); }

}  // namespace linkinit
