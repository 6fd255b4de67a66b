// I/O hub protocol setup: coherence mode, route table, protocol settings.
#ifndef LINKINIT_HUB_PROTOCOL_HUB_PROTOCOL_H
#define LINKINIT_HUB_PROTOCOL_HUB_PROTOCOL_H

#include "common/host_block.h"

namespace linkinit {

void ProgramCoherenceMode(TopologyContext* ctx);
void ApplyExtendedCoherence(NodeRecord* hub, TopologyContext* ctx);
void ApplyBasicCoherence(TopologyContext* ctx);
void ProgramHubRouteTable(TopologyContext* ctx);
void ProgramHubProtocol(TopologyContext* ctx);
void ProgramHubAuxControl(TopologyContext* ctx);

}  // namespace linkinit

#endif
