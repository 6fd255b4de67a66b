#include "boot/records.h"
#include "boot/reset_requests.h"
#include "link_speed/link_speed.h"
#include "link_speed/port_access.h"

namespace linkinit {
namespace {

// PhyControl bit 22 follows the port's linkFeatureEnable.
constexpr uint32_t kPhyControlFeature = 1u << 22;

// True when the bit had to change.
bool ApplyFeatureEnable(TopologyContext* ctx, const NodeRecord* node, const PortRecord* port, unsigned portIndex) {
    const bool wanted = OptionsOf(ctx, node)->port[portIndex].linkFeatureEnable != 0;
    const uint32_t value = speed::ReadPhyControl(port);
    const bool set = (value & kPhyControlFeature) != 0;
    if (wanted == set) return false;
    speed::WritePhyControl(port, wanted ? value | kPhyControlFeature : value & ~kPhyControlFeature);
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
