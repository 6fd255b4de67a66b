#include "link_layer/link_layer.h"

namespace linkinit {

void SetupLinkLayer(TopologyContext*) {}

}  // namespace linkinit
