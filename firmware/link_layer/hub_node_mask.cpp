#include "link_layer/link_layer.h"

namespace linkinit {

void PrepareHubNodeMask(NodeRecord*) {}
void WriteHubNodeMask(TopologyContext*, NodeRecord*) {}
void FinishHubNodeMask(TopologyContext*) {}

}  // namespace linkinit
