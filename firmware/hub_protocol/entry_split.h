// The split of the protocol entries between the sockets and the hub ports.
#ifndef LINKINIT_HUB_PROTOCOL_ENTRY_SPLIT_H
#define LINKINIT_HUB_PROTOCOL_ENTRY_SPLIT_H

#include <stdint.h>

#include "boot/host_block.h"

namespace linkinit {

// The three entry counts of one socket.
struct EntrySplit {
    uint8_t upper;   // D0:F0 0x48 bits 5:0, SocketEntrySplit 21:16
    uint8_t middle;  // D0:F0 0x44 bits 5:0, SocketEntrySplit 13:8
    uint8_t lower;   // D0:F0 0x40 bits 5:0, SocketEntrySplit 5:0; the count of every active hub port
};

// The entry limit register of the hub: D22:F0 offset 0x60 on the hub's bus.
constexpr uint8_t kHubEntryLimitDevice = 22;
constexpr uint8_t kHubEntryLimitFunction = 0;
constexpr uint16_t kHubEntryLimit = 0x60;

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
