#include "discovery/discovery.h"

namespace linkinit {

void BuildPortTables(TopologyContext*) {}

}  // namespace linkinit
