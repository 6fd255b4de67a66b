// Topology discovery: phases 0xA0 to 0xA4.
#ifndef LINKINIT_DISCOVERY_DISCOVERY_H
#define LINKINIT_DISCOVERY_DISCOVERY_H

#include <stdint.h>

#include "common/host_block.h"

namespace linkinit {

// Phase 0xA0: bus numbers, node indexes and the boot socket.
void NumberSockets(TopologyContext* ctx);
// Phase 0xA1: the context's address into both link layer functions of each socket.
void PublishContext(TopologyContext* ctx);

// Phase 0xA2: the hub's identity, socket presence and reducedTopology.
void DetectNodes(TopologyContext* ctx);
// Probes one socket record; returns its present (0 or 1).
uint8_t ProbeSocket(NodeRecord* node);

// Phase 0xA3: the fixed device/function slots of every present node's ports.
void BuildPortTables(TopologyContext* ctx);
// The hub's nodeId, from HubNodeConfig through its port 0 base slots.
void ReadHubNodeId(TopologyContext* ctx);
// Socket s's nodeId (s is 0 or 1), from what hub port s received over the link.
void SocketNodeId(TopologyContext* ctx, unsigned s);
// Connects every active socket port with the port at the other end of its link.
void PairPeers(TopologyContext* ctx);

// Phase 0xA4: every port's link status, node ids and peers.
void CheckLinks(TopologyContext* ctx);
// 0 when the node's links are acceptable, -1 otherwise.
int CheckNodeLinks(NodeRecord* node);
// 0 or -1; records the port's status when its link is up.
int CheckPort(PortRecord* port);
// The function answers and its link status bit 0 is set.
bool PhyLinkUp(const TopologyContext* ctx, uint8_t bus, uint8_t device, uint8_t function);
// Bits 10:8 of the link state register.
uint8_t PhyLinkState(const TopologyContext* ctx, uint8_t bus, uint8_t device, uint8_t function);
// Bit 26 of the link status register.
uint8_t PhyReadyBit(const TopologyContext* ctx, uint8_t bus, uint8_t device, uint8_t function);

}  // namespace linkinit

#endif
