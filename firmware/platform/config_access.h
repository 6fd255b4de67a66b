// Configuration space access: the only way any phase touches a register.
#ifndef LINKINIT_PLATFORM_CONFIG_ACCESS_H
#define LINKINIT_PLATFORM_CONFIG_ACCESS_H

#include <stdint.h>

#include "boot/host_block.h"

namespace linkinit {

// ConfigAddress token: 31:28 width in bytes, 27:20 bus, 19:15 device,
// 14:12 function, 11:0 offset.
constexpr uint32_t ConfigAddress(uint8_t width, uint8_t bus, uint8_t device, uint8_t function,
                                 uint32_t offset) {
    return static_cast<uint32_t>(width) << 28 | static_cast<uint32_t>(bus) << 20 |
           static_cast<uint32_t>(device & 0x1F) << 15 | static_cast<uint32_t>(function & 0x7) << 12 |
           (offset & 0xFFF);
}

// The read and write dispatchers: one access of the token's width.
uint32_t ConfigReadToken(const TopologyContext* ctx, uint32_t token);
void ConfigWriteToken(const TopologyContext* ctx, uint32_t token, uint32_t value);

uint8_t ConfigRead8(const TopologyContext* ctx, uint8_t bus, uint8_t device, uint8_t function, uint32_t offset);
uint16_t ConfigRead16(const TopologyContext* ctx, uint8_t bus, uint8_t device, uint8_t function, uint32_t offset);
uint32_t ConfigRead32(const TopologyContext* ctx, uint8_t bus, uint8_t device, uint8_t function, uint32_t offset);
uint64_t ConfigRead64(const TopologyContext* ctx, uint8_t bus, uint8_t device, uint8_t function, uint32_t offset);
void ConfigWrite8(const TopologyContext* ctx, uint8_t bus, uint8_t device, uint8_t function, uint32_t offset,
                  uint8_t value);
void ConfigWrite16(const TopologyContext* ctx, uint8_t bus, uint8_t device, uint8_t function, uint32_t offset,
                   uint16_t value);
void ConfigWrite32(const TopologyContext* ctx, uint8_t bus, uint8_t device, uint8_t function, uint32_t offset,
                   uint32_t value);
void ConfigWrite64(const TopologyContext* ctx, uint8_t bus, uint8_t device, uint8_t function, uint32_t offset,
                   uint32_t low, uint32_t high);

// A register change: one read, the bits under clear cleared, the bits of set
// set, one write. Every read-modify-write of a 32-bit register goes here.
inline uint32_t ConfigUpdate32(const TopologyContext* ctx, uint8_t bus, uint8_t device, uint8_t function,
                               uint32_t offset, uint32_t clear, uint32_t set) {
    const uint32_t value = (ConfigRead32(ctx, bus, device, function, offset) & ~clear) | set;
    ConfigWrite32(ctx, bus, device, function, offset, value);
    return value;
}

}  // namespace linkinit

#endif
