// Configuration space access: the only way any phase touches a register.
#ifndef LINKINIT_PLATFORM_CONFIG_ACCESS_H
#define LINKINIT_PLATFORM_CONFIG_ACCESS_H

#include <stdint.h>

#include "boot/host_block.h"
#include "platform/backend.h"

namespace linkinit {

// ConfigAddress token: 31:28 width in bytes, 27:20 bus, 19:15 device,
// 14:12 function, 11:0 offset.
[[gnu::always_inline]] constexpr uint32_t ConfigAddress(uint8_t width, uint8_t bus, uint8_t device, uint8_t function,
                                                        uint32_t offset) {
    return static_cast<uint32_t>(width) << 28 | static_cast<uint32_t>(bus) << 20 |
           static_cast<uint32_t>(device & 0x1F) << 15 | static_cast<uint32_t>(function & 0x7) << 12 |
           (offset & 0xFFF);
}

// The accessors are defined here and always inlined, also where the image is
// built for the smallest code: at most call sites the bus, device, function
// and offset are constants or record fields, and the address they make takes
// fewer instructions than the arguments of a call would.

// The memory-mapped address of a configuration register.
[[gnu::always_inline]] inline uint32_t ConfigRegisterAddress(const TopologyContext* ctx, uint8_t bus, uint8_t device,
                                                             uint8_t function, uint32_t offset) {
    return ctx->configBase + (ConfigAddress(0, bus, device, function, offset) & 0x0FFFFFFF);
}

// The read and write dispatchers: one access of the token's width.
[[gnu::always_inline]] inline uint32_t ConfigReadToken(const TopologyContext* ctx, uint32_t token) {
    const uint32_t address = ctx->configBase + (token & 0x0FFFFFFF);
    switch (token >> 28) {
        case 1: return backend::MmioRead8(address);
        case 2: return backend::MmioRead16(address);
        default: return backend::MmioRead32(address);
    }
}

[[gnu::always_inline]] inline void ConfigWriteToken(const TopologyContext* ctx, uint32_t token, uint32_t value) {
    const uint32_t address = ctx->configBase + (token & 0x0FFFFFFF);
    switch (token >> 28) {
        case 1: backend::MmioWrite8(address, static_cast<uint8_t>(value)); break;
        case 2: backend::MmioWrite16(address, static_cast<uint16_t>(value)); break;
        default: backend::MmioWrite32(address, value); break;
    }
}

[[gnu::always_inline]] inline uint8_t ConfigRead8(const TopologyContext* ctx, uint8_t bus, uint8_t device,
                                                  uint8_t function, uint32_t offset) {
    return backend::MmioRead8(ConfigRegisterAddress(ctx, bus, device, function, offset));
}

[[gnu::always_inline]] inline uint16_t ConfigRead16(const TopologyContext* ctx, uint8_t bus, uint8_t device,
                                                    uint8_t function, uint32_t offset) {
    return backend::MmioRead16(ConfigRegisterAddress(ctx, bus, device, function, offset));
}

[[gnu::always_inline]] inline uint32_t ConfigRead32(const TopologyContext* ctx, uint8_t bus, uint8_t device,
                                                    uint8_t function, uint32_t offset) {
    return backend::MmioRead32(ConfigRegisterAddress(ctx, bus, device, function, offset));
}

// Low dword first, then the high dword at offset + 4.
[[gnu::always_inline]] inline uint64_t ConfigRead64(const TopologyContext* ctx, uint8_t bus, uint8_t device,
                                                    uint8_t function, uint32_t offset) {
    const uint32_t address = ConfigRegisterAddress(ctx, bus, device, function, offset);
    const uint32_t low = backend::MmioRead32(address);
    const uint32_t high = backend::MmioRead32(address + 4);
    return static_cast<uint64_t>(high) << 32 | low;
}

[[gnu::always_inline]] inline void ConfigWrite8(const TopologyContext* ctx, uint8_t bus, uint8_t device,
                                                uint8_t function, uint32_t offset, uint8_t value) {
    backend::MmioWrite8(ConfigRegisterAddress(ctx, bus, device, function, offset), value);
}

[[gnu::always_inline]] inline void ConfigWrite16(const TopologyContext* ctx, uint8_t bus, uint8_t device,
                                                 uint8_t function, uint32_t offset, uint16_t value) {
    backend::MmioWrite16(ConfigRegisterAddress(ctx, bus, device, function, offset), value);
}

[[gnu::always_inline]] inline void ConfigWrite32(const TopologyContext* ctx, uint8_t bus, uint8_t device,
                                                 uint8_t function, uint32_t offset, uint32_t value) {
    backend::MmioWrite32(ConfigRegisterAddress(ctx, bus, device, function, offset), value);
}

// Low dword first, then the high dword at offset + 4.
[[gnu::always_inline]] inline void ConfigWrite64(const TopologyContext* ctx, uint8_t bus, uint8_t device,
                                                 uint8_t function, uint32_t offset, uint32_t low, uint32_t high) {
    const uint32_t address = ConfigRegisterAddress(ctx, bus, device, function, offset);
    backend::MmioWrite32(address, low);
    backend::MmioWrite32(address + 4, high);
}

// A register change: one read, the bits under clear cleared, the bits of set
// set, one write, both at the one address. Every read-modify-write of a
// 32-bit register goes here.
[[gnu::always_inline]] inline uint32_t ConfigUpdate32(const TopologyContext* ctx, uint8_t bus, uint8_t device,
                                                      uint8_t function, uint32_t offset, uint32_t clear, uint32_t set) {
    const uint32_t address = ConfigRegisterAddress(ctx, bus, device, function, offset);
    const uint32_t value = (backend::MmioRead32(address) & ~clear) | set;
    backend::MmioWrite32(address, value);
    return value;
}

// One configuration function: the address of its register 0. Built once, it
// gives each register of the function by its offset alone.
struct ConfigFunction {
    uint32_t base;
};

[[gnu::always_inline]] inline ConfigFunction ConfigFunctionAt(const TopologyContext* ctx, uint8_t bus, uint8_t device,
                                                              uint8_t function) {
    return {ConfigRegisterAddress(ctx, bus, device, function, 0)};
}

// The same address ConfigRegisterAddress gives for the function's bus, device and function.
[[gnu::always_inline]] inline uint32_t RegisterOf(ConfigFunction f, uint32_t offset) {
    return f.base + (offset & 0xFFF);
}

[[gnu::always_inline]] inline uint8_t Read8(ConfigFunction f, uint32_t offset) {
    return backend::MmioRead8(RegisterOf(f, offset));
}
[[gnu::always_inline]] inline uint16_t Read16(ConfigFunction f, uint32_t offset) {
    return backend::MmioRead16(RegisterOf(f, offset));
}
[[gnu::always_inline]] inline uint32_t Read32(ConfigFunction f, uint32_t offset) {
    return backend::MmioRead32(RegisterOf(f, offset));
}
[[gnu::always_inline]] inline void Write8(ConfigFunction f, uint32_t offset, uint8_t value) {
    backend::MmioWrite8(RegisterOf(f, offset), value);
}
[[gnu::always_inline]] inline void Write16(ConfigFunction f, uint32_t offset, uint16_t value) {
    backend::MmioWrite16(RegisterOf(f, offset), value);
}
[[gnu::always_inline]] inline void Write32(ConfigFunction f, uint32_t offset, uint32_t value) {
    backend::MmioWrite32(RegisterOf(f, offset), value);
}
// One read, clear then set, one write.
[[gnu::always_inline]] inline uint32_t Update32(ConfigFunction f, uint32_t offset, uint32_t clear, uint32_t set) {
    const uint32_t address = RegisterOf(f, offset);
    const uint32_t value = (backend::MmioRead32(address) & ~clear) | set;
    backend::MmioWrite32(address, value);
    return value;
}

}  // namespace linkinit

#endif
