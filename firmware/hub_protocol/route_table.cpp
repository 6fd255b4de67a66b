#include "hub_protocol/hub_protocol.h"

namespace linkinit {

void ProgramHubRouteTable(TopologyContext*) {}
void ProgramHubAuxControl(TopologyContext*) {}

}  // namespace linkinit
