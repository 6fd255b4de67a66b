// The split of the protocol entries between the sockets and the hub ports.
#ifndef LINKINIT_HUB_PROTOCOL_ENTRY_SPLIT_H
#define LINKINIT_HUB_PROTOCOL_ENTRY_SPLIT_H

#include <stdint.h>

#include "common/host_block.h"

namespace linkinit {

// The three entry counts of one socket, in the order of their registers:
// SocketLowerEntries, SocketMiddleEntries, SocketUpperEntries, and the fields
// of SocketEntrySplit of the same names. The lower count is every active hub port's.
enum EntryClass : uint8_t { kLower, kMiddle, kUpper, kEntryClasses };
struct EntrySplit {
    uint8_t count[kEntryClasses];
};

// Entry count <-> 3-bit entry code: 4, 8, 16, 24, 32 <-> 6, 7, 0, 1, 2.
uint8_t EncodeEntryCount(uint8_t entries);
uint8_t DecodeEntryCode(uint8_t code);

// The split every present socket takes; its lower count is every active hub port's.
EntrySplit ComputeEntrySplit(TopologyContext* ctx);
void ProgramSocketEntries(TopologyContext* ctx, EntrySplit split);
void ProgramHubPortEntries(TopologyContext* ctx, const uint8_t* hubPortCounts);
void ProgramHubEntryLimit(TopologyContext* ctx);

}  // namespace linkinit

#endif
