// Link speed and electrical setup, and the warm reset.
#ifndef LINKINIT_LINK_SPEED_LINK_SPEED_H
#define LINKINIT_LINK_SPEED_LINK_SPEED_H

#include "boot/host_block.h"

namespace linkinit {

void RunLinkSpeedPhase(TopologyContext* ctx);
void WarmResetIfUnconfigured(TopologyContext* ctx);

}  // namespace linkinit

#endif
