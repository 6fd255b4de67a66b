#include "discovery/discovery.h"

namespace linkinit {

void NumberSockets(TopologyContext*) {}
void PublishContext(TopologyContext*) {}

}  // namespace linkinit
