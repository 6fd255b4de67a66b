// Configuration space access: the only way any phase touches a register.
// This layer knows addresses and widths only.
#ifndef LINKINIT_PLATFORM_CONFIG_ACCESS_H
#define LINKINIT_PLATFORM_CONFIG_ACCESS_H

#include <stdint.h>

#include "platform/backend.h"

// The out-of-line helpers called from many places: on the 32-bit target they
// take their first two integer or pointer arguments in registers and remove
// the rest from the stack themselves (fastcall), so each call site is
// shorter. Elsewhere the default convention applies.
// The helpers called from very many places with a constant argument take all
// their arguments on the stack and remove them themselves (stdcall): a push
// of the constant and one of the pointer are the shortest call there is.
#if defined(__i386__)
#define LINKINIT_CALLEE_POPS [[gnu::fastcall]]
#define LINKINIT_STACK_CALLEE_POPS [[gnu::stdcall]]
#else
#define LINKINIT_CALLEE_POPS
#define LINKINIT_STACK_CALLEE_POPS
#endif

namespace linkinit {

// ConfigAddress token: 31:28 width in bytes, 27:20 bus, 19:15 device,
// 14:12 function, 11:0 offset.
constexpr uint32_t ConfigAddress(uint8_t width, uint8_t bus, uint8_t device, uint8_t function, uint32_t offset) {
    return static_cast<uint32_t>(width) << 28 | static_cast<uint32_t>(bus) << 20 |
           static_cast<uint32_t>(device & 0x1F) << 15 | static_cast<uint32_t>(function & 0x7) << 12 | (offset & 0xFFF);
}

// One configuration function: the memory-mapped address of its register 0,
// formed once, so that each access adds only its offset.
struct ConfigFunction {
    uint32_t base;
};

// configBase plus the bus, device and function of ConfigAddress. Inline: a
// fixed function's device and function fold into one constant.
[[gnu::always_inline]] inline ConfigFunction FunctionAt(uint32_t configBase, uint8_t bus, uint8_t device,
                                                        uint8_t function) {
    return {configBase + ConfigAddress(0, bus, device, function, 0)};
}

// One access of the width at the offset (below 0x1000) of the function.
[[gnu::always_inline]] inline uint8_t Read8(ConfigFunction f, uint32_t offset) {
    return backend::MmioRead8(f.base + offset);
}
[[gnu::always_inline]] inline uint16_t Read16(ConfigFunction f, uint32_t offset) {
    return backend::MmioRead16(f.base + offset);
}
[[gnu::always_inline]] inline uint32_t Read32(ConfigFunction f, uint32_t offset) {
    return backend::MmioRead32(f.base + offset);
}
[[gnu::always_inline]] inline void Write8(ConfigFunction f, uint32_t offset, uint8_t value) {
    backend::MmioWrite8(f.base + offset, value);
}
[[gnu::always_inline]] inline void Write16(ConfigFunction f, uint32_t offset, uint16_t value) {
    backend::MmioWrite16(f.base + offset, value);
}
[[gnu::always_inline]] inline void Write32(ConfigFunction f, uint32_t offset, uint32_t value) {
    backend::MmioWrite32(f.base + offset, value);
}
// A 64-bit register: two dword accesses, the low dword at the offset first, then the high dword at +4.
// Not forced out of line: with few callers, the two accesses fold into them.
uint64_t Read64(ConfigFunction f, uint32_t offset);
void Write64(ConfigFunction f, uint32_t offset, uint32_t low, uint32_t high);

// A register change: one read, the bits under clear cleared, the bits of set
// set, one write. Every read-modify-write of a 32-bit register goes here.
// Out of line at the register's address: the caller adds the offset, and the
// call carries one argument fewer than the function and offset would.
[[gnu::noinline]] LINKINIT_CALLEE_POPS uint32_t UpdateAt32(uint32_t address, uint32_t clear, uint32_t set);
[[gnu::noinline]] LINKINIT_CALLEE_POPS uint8_t UpdateAt8(uint32_t address, uint8_t clear, uint8_t set);
[[gnu::noinline]] LINKINIT_CALLEE_POPS uint16_t UpdateAt16(uint32_t address, uint16_t clear, uint16_t set);
[[gnu::always_inline]] inline uint32_t Update32(ConfigFunction f, uint32_t offset, uint32_t clear, uint32_t set) {
    return UpdateAt32(f.base + offset, clear, set);
}
[[gnu::always_inline]] inline uint8_t Update8(ConfigFunction f, uint32_t offset, uint8_t clear, uint8_t set) {
    return UpdateAt8(f.base + offset, clear, set);
}
[[gnu::always_inline]] inline uint16_t Update16(ConfigFunction f, uint32_t offset, uint16_t clear, uint16_t set) {
    return UpdateAt16(f.base + offset, clear, set);
}
// A 64-bit register change: both halves read (low first), changed, both written (low first).
[[gnu::noinline]] LINKINIT_CALLEE_POPS uint64_t Update64(ConfigFunction f, uint32_t offset, uint64_t clear,
                                                         uint64_t set);

// The named accessors over (configBase, bus, device, function, offset): the
// function's address and one access; the offset's bits above 11 are dropped.
inline uint8_t ConfigRead8(uint32_t configBase, uint8_t bus, uint8_t device, uint8_t function, uint32_t offset) {
    return Read8(FunctionAt(configBase, bus, device, function), offset & 0xFFF);
}
inline uint16_t ConfigRead16(uint32_t configBase, uint8_t bus, uint8_t device, uint8_t function, uint32_t offset) {
    return Read16(FunctionAt(configBase, bus, device, function), offset & 0xFFF);
}
inline uint32_t ConfigRead32(uint32_t configBase, uint8_t bus, uint8_t device, uint8_t function, uint32_t offset) {
    return Read32(FunctionAt(configBase, bus, device, function), offset & 0xFFF);
}
inline uint64_t ConfigRead64(uint32_t configBase, uint8_t bus, uint8_t device, uint8_t function, uint32_t offset) {
    return Read64(FunctionAt(configBase, bus, device, function), offset & 0xFFF);
}
inline void ConfigWrite8(uint32_t configBase, uint8_t bus, uint8_t device, uint8_t function, uint32_t offset,
                         uint8_t value) {
    Write8(FunctionAt(configBase, bus, device, function), offset & 0xFFF, value);
}
inline void ConfigWrite16(uint32_t configBase, uint8_t bus, uint8_t device, uint8_t function, uint32_t offset,
                          uint16_t value) {
    Write16(FunctionAt(configBase, bus, device, function), offset & 0xFFF, value);
}
inline void ConfigWrite32(uint32_t configBase, uint8_t bus, uint8_t device, uint8_t function, uint32_t offset,
                          uint32_t value) {
    Write32(FunctionAt(configBase, bus, device, function), offset & 0xFFF, value);
}
inline void ConfigWrite64(uint32_t configBase, uint8_t bus, uint8_t device, uint8_t function, uint32_t offset,
                          uint32_t low, uint32_t high) {
    Write64(FunctionAt(configBase, bus, device, function), offset & 0xFFF, low, high);
}
inline uint32_t ConfigUpdate32(uint32_t configBase, uint8_t bus, uint8_t device, uint8_t function, uint32_t offset,
                               uint32_t clear, uint32_t set) {
    return Update32(FunctionAt(configBase, bus, device, function), offset & 0xFFF, clear, set);
}

}  // namespace linkinit

#endif
