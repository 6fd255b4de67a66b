#include "hub_protocol/hub_protocol.h"

namespace linkinit {

void ProgramHubProtocol(TopologyContext*) {}

}  // namespace linkinit
