#include "link_layer/link_layer.h"

namespace linkinit {

void SetupHubPortMasks(TopologyContext*, NodeRecord*) {}

}  // namespace linkinit
