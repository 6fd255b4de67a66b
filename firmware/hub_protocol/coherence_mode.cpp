#include "hub_protocol/hub_protocol.h"

namespace linkinit {

void ProgramCoherenceMode(TopologyContext*) {}

}  // namespace linkinit
