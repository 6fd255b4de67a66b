#include "link_speed/link_speed.h"

namespace linkinit {

void RunLinkSpeedPhase(TopologyContext*) {}

}  // namespace linkinit
