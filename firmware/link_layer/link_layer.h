// Link layer setup: phase 0xAA, the hub port masks and the hub node mask.
#ifndef LINKINIT_LINK_LAYER_LINK_LAYER_H
#define LINKINIT_LINK_LAYER_LINK_LAYER_H

#include "common/host_block.h"

namespace linkinit {

void SetupHubPortMasks(TopologyContext* ctx, NodeRecord* hub);
void SetupLinkLayer(TopologyContext* ctx);
void PrepareHubNodeMask(NodeRecord* hub);
void WriteHubNodeMask(TopologyContext* ctx, NodeRecord* hub);
void FinishHubNodeMask(TopologyContext* ctx);

}  // namespace linkinit

#endif
