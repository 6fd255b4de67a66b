// The split of the protocol entries between the sockets and the hub ports.
#ifndef LINKINIT_HUB_PROTOCOL_ENTRY_SPLIT_H
#define LINKINIT_HUB_PROTOCOL_ENTRY_SPLIT_H

#include <stdint.h>

#include "common/host_block.h"

namespace linkinit {

// The three entry counts of one socket.
struct EntrySplit {
    uint8_t upper;   // SocketUpperEntries and SocketEntrySplit's upper field
    uint8_t middle;  // SocketMiddleEntries and the middle field
    uint8_t lower;   // SocketLowerEntries and the lower field; the count of every active hub port
};

// Entry count <-> 3-bit entry code: 4, 8, 16, 24, 32 <-> 6, 7, 0, 1, 2.
uint8_t EncodeEntryCount(uint8_t entries);
uint8_t DecodeEntryCode(uint8_t code);

// splits[2] for socket 0 and socket 1 (zeroed by the caller), hubPortCounts[2] for the hub ports.
void ComputeEntrySplit(TopologyContext* ctx, EntrySplit* splits, uint8_t* hubPortCounts);
void ProgramSocketEntries(TopologyContext* ctx, EntrySplit* splits);
void ProgramHubPortEntries(TopologyContext* ctx, const uint8_t* hubPortCounts);
void ProgramHubEntryLimit(TopologyContext* ctx);

}  // namespace linkinit

#endif
