#include "common/records.h"
#include "common/reset_requests.h"
#include "link_speed/link_speed.h"
#include "platform/config_access.h"
#include "regs/port_phy.h"

namespace linkinit {
namespace {

// True when the bit had to change.
bool ApplyFeatureEnable(TopologyContext* ctx, const NodeRecord* node, const PortRecord* port, unsigned portIndex) {
    // PhyControl's feature bit follows the port's linkFeatureEnable.
    const bool wanted = OptionsOf(ctx, node)->port[portIndex].linkFeatureEnable != 0;
    const regs::Field feature = FieldAt(port, regs::PhyControl::FeatureEnable);
    const ConfigFunction phy = PhyOf(port);
    const uint32_t value = Read32(phy, feature.offset);
    if (wanted == (feature.Of(value) != 0)) return false;
    Write32(phy, feature.offset, wanted ? value | feature.Mask() : value & ~feature.Mask());
    return true;
}

}  // namespace

void ApplyLinkFeatureEnables(TopologyContext* ctx) {
    bool changed = false;
    ForEachActiveSocketPort(ctx, [&](PortRecord* port, unsigned p) {
        if (ApplyFeatureEnable(ctx, OwnerOf(port), port, p)) changed = true;
    });
    ForEachHubPort(ctx, true, [&](PortRecord* port, unsigned p) {
        if (ApplyFeatureEnable(ctx, Hub(ctx), port, p)) changed = true;
    });
    if (changed) RecordRequest(kRequestFeatureEnables, ctx, HostOf(ctx));
}

}  // namespace linkinit
