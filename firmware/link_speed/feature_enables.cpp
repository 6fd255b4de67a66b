#include "common/records.h"
#include "common/reset_requests.h"
#include "link_speed/link_speed.h"
#include "platform/config_access.h"
#include "regs/port_phy.h"

namespace linkinit {
namespace {

// True when the bit had to change.
bool ApplyFeatureEnable(const PortRecord* port) {
    // PhyControl's feature bit follows the port's linkFeatureEnable.
    const bool wanted = LinkOptionsOf(port)->linkFeatureEnable != 0;
    const regs::Field feature = FieldAt(port, regs::PhyControl::FeatureEnable);
    const ConfigFunction phy = PhyOf(port);
    const uint32_t value = Read32(phy, feature.offset);
    if (wanted == (feature.Of(value) != 0)) return false;
    Write32(phy, feature.offset, value ^ feature.Mask());  // the bit differs from the wanted state: flip it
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
