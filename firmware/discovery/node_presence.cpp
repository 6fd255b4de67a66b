#include "discovery/discovery.h"

namespace linkinit {

void DetectNodes(TopologyContext*) {}

}  // namespace linkinit
