#include "common/records.h"
#include "common/reset_requests.h"
#include "link_speed/link_speed.h"
#include "platform/config_access.h"
#include "regs/access.h"
#include "regs/port_phy.h"

namespace linkinit {
namespace {

// True when the bit had to change.
bool ApplyFeatureEnable(const PortRecord* port) {
    // PhyControl's feature bit follows the port's linkFeatureEnable.
    const bool wanted = LinkOptionsOf(port)->linkFeatureEnable != 0;
    using regs::PhyControl;
    const bool hub = HubOffsets(port, PhyControl::kChoice);
    const regs::Function<regs::PortPhyFunction> phy = PhyOf(port);
    const uint32_t value = regs::Read(phy, hub, PhyControl::Whole);
    if (wanted == (PhyControl::FeatureEnable.Of(value) != 0)) return false;
    regs::WriteFlipped(phy, hub, value, PhyControl::FeatureEnable);  // the bit differs from the wanted state
    return true;
}

}  // namespace

void ApplyLinkFeatureEnables(TopologyContext* ctx) {
    // The active ports of the sockets, then those of the hub, in one pass.
    PortRecord* ports[6];
    bool changed = false;
    for (unsigned i = 0, n = CollectPorts(ctx, kSocketNodes | kHubNode | kActivePorts, ports); i < n; ++i) {
        if (ApplyFeatureEnable(ports[i])) changed = true;
    }
    if (changed) RecordRequest(kRequestFeatureEnables, ctx, HostOf(ctx));
}

}  // namespace linkinit
