/* The HostBlock header compiled as C11: a caller written in C fills a block. */
#include <stddef.h>
#include <string.h>

#include "common/host_block.h"

/* Offsets as a C compiler sees them, in the order of host_block_c_offsets[]. */
const size_t host_block_c_offsets[] = {
    offsetof(HostBlock, configBase),
    offsetof(HostBlock, socket0Bus),
    offsetof(HostBlock, exitControl),
    offsetof(HostBlock, hubPhyAltMode),
    offsetof(HostBlock, groups),
    offsetof(HostBlock, useOwnPort),
    offsetof(HostBlock, progressPort),
    offsetof(HostBlock, context),
    offsetof(HostBlock, ResetRequest),
    offsetof(HostBlock, resetKind),
    offsetof(HostBlock, targetSpeed),
    offsetof(HostBlock, currentSpeed),
    sizeof(HostBlock),
    sizeof(TopologyContext),
    sizeof(NodeRecord),
    sizeof(PortRecord),
    sizeof(LinkOptions),
    sizeof(SpeedSettings),
    sizeof(NodeOptions),
    sizeof(OptionGroup),
    offsetof(PortRecord, peer),
    offsetof(PortRecord, towardHub),
    offsetof(NodeRecord, ports),
    offsetof(TopologyContext, hostBlock),
};
const size_t host_block_c_offset_count = sizeof host_block_c_offsets / sizeof host_block_c_offsets[0];

/* Fills a block the way a C caller would: options set, results zeroed. */
void host_block_c_fill(HostBlock* block) {
    memset(block, 0, sizeof *block);
    block->configBase = 0xE0000000u;
    block->socket0Bus = 0xFF;
    block->linkSetupEnable = 1;
    block->groups[1].port[1].speed[2].overrideB[1].value = 0x5A;
    block->groups[2].node.hubEarlyFixes = 1;
    block->useOwnPort = 1;
    block->progressPort = 0x84;
}

/* The exit-control and ResetRequest bits as a C caller names them. */
const unsigned host_block_c_exit_bits[] = {LINKINIT_EXIT_STOP_AFTER_LINK_LAYER, LINKINIT_EXIT_STOP_AFTER_SPEED};
const unsigned host_block_c_reset_bits[] = {
    LINKINIT_RESET_COMPLETE,        LINKINIT_RESET_REQUIRED,        LINKINIT_RESET_TOPOLOGY_COMPLETE,
    LINKINIT_RESET_PORT_PARAMETERS, LINKINIT_RESET_LINK_FEATURES,   LINKINIT_RESET_ELECTRICAL,
    LINKINIT_RESET_SPEED_CHANGE,    LINKINIT_RESET_FEATURE_ENABLES,
};
