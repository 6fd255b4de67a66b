#include "link_speed/link_speed.h"

namespace linkinit {

void WarmResetIfUnconfigured(TopologyContext*) {}

}  // namespace linkinit
