#include "discovery/discovery.h"

namespace linkinit {

void CheckLinks(TopologyContext*) {}

}  // namespace linkinit
