#include "platform/config_access.h"

namespace linkinit {

uint64_t Read64(ConfigFunction f, uint32_t offset) {
    const uint32_t low = Read32(f, offset);
    const uint32_t high = Read32(f, offset + 4);
    return static_cast<uint64_t>(high) << 32 | low;
}

void Write64(ConfigFunction f, uint32_t offset, uint32_t low, uint32_t high) {
    Write32(f, offset, low);
    Write32(f, offset + 4, high);
}

uint32_t Update32(ConfigFunction f, uint32_t offset, uint32_t clear, uint32_t set) {
    const uint32_t value = (Read32(f, offset) & ~clear) | set;
    Write32(f, offset, value);
    return value;
}

uint8_t Update8(ConfigFunction f, uint32_t offset, uint8_t clear, uint8_t set) {
    const uint8_t value = static_cast<uint8_t>((Read8(f, offset) & ~clear) | set);
    Write8(f, offset, value);
    return value;
}

uint16_t Update16(ConfigFunction f, uint32_t offset, uint16_t clear, uint16_t set) {
    const uint16_t value = static_cast<uint16_t>((Read16(f, offset) & ~clear) | set);
    Write16(f, offset, value);
    return value;
}

uint64_t Update64(ConfigFunction f, uint32_t offset, uint64_t clear, uint64_t set) {
    const uint64_t value = (Read64(f, offset) & ~clear) | set;
    Write64(f, offset, static_cast<uint32_t>(value), static_cast<uint32_t>(value >> 32));
    return value;
}

}  // namespace linkinit
