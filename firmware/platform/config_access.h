// Configuration space access: the only way any phase touches a register.
#ifndef LINKINIT_PLATFORM_CONFIG_ACCESS_H
#define LINKINIT_PLATFORM_CONFIG_ACCESS_H

#include <stdint.h>

#include "boot/host_block.h"
#include "platform/backend.h"
#include "platform/functions.h"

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

// The memory-mapped address of a configuration register: configBase plus the
// token's bus, device, function and offset (the 64-bit accessors use it).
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

// The 8-, 16- and 32-bit accessors build the token and hand it to the
// dispatchers; inlined, the width's switch folds away.
[[gnu::always_inline]] inline uint8_t ConfigRead8(const TopologyContext* ctx, uint8_t bus, uint8_t device,
                                                  uint8_t function, uint32_t offset) {
    return static_cast<uint8_t>(ConfigReadToken(ctx, ConfigAddress(1, bus, device, function, offset)));
}

[[gnu::always_inline]] inline uint16_t ConfigRead16(const TopologyContext* ctx, uint8_t bus, uint8_t device,
                                                    uint8_t function, uint32_t offset) {
    return static_cast<uint16_t>(ConfigReadToken(ctx, ConfigAddress(2, bus, device, function, offset)));
}

[[gnu::always_inline]] inline uint32_t ConfigRead32(const TopologyContext* ctx, uint8_t bus, uint8_t device,
                                                    uint8_t function, uint32_t offset) {
    return ConfigReadToken(ctx, ConfigAddress(4, bus, device, function, offset));
}

[[gnu::always_inline]] inline void ConfigWrite8(const TopologyContext* ctx, uint8_t bus, uint8_t device,
                                                uint8_t function, uint32_t offset, uint8_t value) {
    ConfigWriteToken(ctx, ConfigAddress(1, bus, device, function, offset), value);
}

[[gnu::always_inline]] inline void ConfigWrite16(const TopologyContext* ctx, uint8_t bus, uint8_t device,
                                                 uint8_t function, uint32_t offset, uint16_t value) {
    ConfigWriteToken(ctx, ConfigAddress(2, bus, device, function, offset), value);
}

[[gnu::always_inline]] inline void ConfigWrite32(const TopologyContext* ctx, uint8_t bus, uint8_t device,
                                                 uint8_t function, uint32_t offset, uint32_t value) {
    ConfigWriteToken(ctx, ConfigAddress(4, bus, device, function, offset), value);
}

// The 64-bit accessors compute the address directly and make two dword
// accesses: the low dword at the address first, then the high dword at +4.
[[gnu::always_inline]] inline uint64_t ConfigRead64(const TopologyContext* ctx, uint8_t bus, uint8_t device,
                                                    uint8_t function, uint32_t offset) {
    const uint32_t address = ConfigRegisterAddress(ctx, bus, device, function, offset);
    const uint32_t low = backend::MmioRead32(address);
    const uint32_t high = backend::MmioRead32(address + 4);
    return static_cast<uint64_t>(high) << 32 | low;
}

[[gnu::always_inline]] inline void ConfigWrite64(const TopologyContext* ctx, uint8_t bus, uint8_t device,
                                                 uint8_t function, uint32_t offset, uint32_t low, uint32_t high) {
    const uint32_t address = ConfigRegisterAddress(ctx, bus, device, function, offset);
    backend::MmioWrite32(address, low);
    backend::MmioWrite32(address + 4, high);
}

// A register change: one read, the bits under clear cleared, the bits of set
// set, one write, both with the one token. Every read-modify-write of a
// 32-bit register goes here.
[[gnu::always_inline]] inline uint32_t ConfigUpdate32(const TopologyContext* ctx, uint8_t bus, uint8_t device,
                                                      uint8_t function, uint32_t offset, uint32_t clear, uint32_t set) {
    const uint32_t token = ConfigAddress(4, bus, device, function, offset);
    const uint32_t value = (ConfigReadToken(ctx, token) & ~clear) | set;
    ConfigWriteToken(ctx, token, value);
    return value;
}

// One configuration function (a bus, device and function in a context), so
// that a run of accesses to its registers names them by offset alone. Every
// access still goes through the accessors above.
struct ConfigFunction {
    const TopologyContext* ctx;
    uint8_t bus;
    uint8_t device;
    uint8_t function;
};

[[gnu::always_inline]] inline ConfigFunction ConfigFunctionAt(const TopologyContext* ctx, uint8_t bus, uint8_t device,
                                                              uint8_t function) {
    return {ctx, bus, device, function};
}

[[gnu::always_inline]] inline uint8_t Read8(ConfigFunction f, uint32_t offset) {
    return ConfigRead8(f.ctx, f.bus, f.device, f.function, offset);
}
[[gnu::always_inline]] inline uint16_t Read16(ConfigFunction f, uint32_t offset) {
    return ConfigRead16(f.ctx, f.bus, f.device, f.function, offset);
}
[[gnu::always_inline]] inline uint32_t Read32(ConfigFunction f, uint32_t offset) {
    return ConfigRead32(f.ctx, f.bus, f.device, f.function, offset);
}
[[gnu::always_inline]] inline void Write8(ConfigFunction f, uint32_t offset, uint8_t value) {
    ConfigWrite8(f.ctx, f.bus, f.device, f.function, offset, value);
}
[[gnu::always_inline]] inline void Write16(ConfigFunction f, uint32_t offset, uint16_t value) {
    ConfigWrite16(f.ctx, f.bus, f.device, f.function, offset, value);
}
[[gnu::always_inline]] inline void Write32(ConfigFunction f, uint32_t offset, uint32_t value) {
    ConfigWrite32(f.ctx, f.bus, f.device, f.function, offset, value);
}
// One read, clear then set, one write.
[[gnu::always_inline]] inline uint32_t Update32(ConfigFunction f, uint32_t offset, uint32_t clear, uint32_t set) {
    return ConfigUpdate32(f.ctx, f.bus, f.device, f.function, offset, clear, set);
}

}  // namespace linkinit

#endif
