// Topology discovery: phases 0xA0 to 0xA4.
#ifndef LINKINIT_DISCOVERY_DISCOVERY_H
#define LINKINIT_DISCOVERY_DISCOVERY_H

#include "boot/host_block.h"

namespace linkinit {

void NumberSockets(TopologyContext* ctx);
void PublishContext(TopologyContext* ctx);
void DetectNodes(TopologyContext* ctx);
void BuildPortTables(TopologyContext* ctx);
void CheckLinks(TopologyContext* ctx);

}  // namespace linkinit

#endif
