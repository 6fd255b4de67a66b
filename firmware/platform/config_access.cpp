/*
 * Builds the 64-bit accesses and the read-modify-write helpers from single register accesses.
 */
#include "platform/config_access.h"

namespace linkinit {

uint64_t Read64(ConfigFunction f, uint32_t offset) {
    const uint32_t low = Read32(f, offset);
    const uint32_t high = Read32(f, offset + 4);
    // Widened before the shift, since shifting a 32-bit value by 32 is undefined.
    return static_cast<uint64_t>(high) << 32 | low;
}

void Write64(ConfigFunction f, uint32_t offset, uint32_t low, uint32_t high) {
    Write32(f, offset, low);
    Write32(f, offset + 4, high);
}

// A bit in both masks ends up set, because set is applied last: 0xF0 with clear 0x30 and set 0x10
// gives 0xD0. The result is the value written, not a read-back.
uint32_t UpdateAt32(uint32_t address, uint32_t clear, uint32_t set) {
    const uint32_t value = (backend::MmioRead32(address) & ~clear) | set;
    backend::MmioWrite32(address, value);
    return value;
}

uint8_t UpdateAt8(uint32_t address, uint8_t clear, uint8_t set) {
    const uint8_t value = static_cast<uint8_t>((backend::MmioRead8(address) & ~clear) | set);
    backend::MmioWrite8(address, value);
    return value;
}

uint16_t UpdateAt16(uint32_t address, uint16_t clear, uint16_t set) {
    const uint16_t value = static_cast<uint16_t>((backend::MmioRead16(address) & ~clear) | set);
    backend::MmioWrite16(address, value);
    return value;
}

// Two separate dword writes, so the register briefly holds the new low half beside the old high
// half.
uint64_t Update64(ConfigFunction f, uint32_t offset, uint64_t clear, uint64_t set) {
    const uint64_t value = (Read64(f, offset) & ~clear) | set;
    Write64(f, offset, static_cast<uint32_t>(value), static_cast<uint32_t>(value >> 32));
    return value;
}

}  // namespace linkinit
