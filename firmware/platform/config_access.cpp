#include "platform/config_access.h"

#include "platform/backend.h"

namespace linkinit {
namespace {

uint32_t TokenAddress(const TopologyContext* ctx, uint32_t token) { return ctx->configBase + (token & 0x0FFFFFFF); }

uint32_t PlainAddress(const TopologyContext* ctx, uint8_t bus, uint8_t device, uint8_t function, uint32_t offset) {
    return ctx->configBase + (static_cast<uint32_t>(bus) << 20 | static_cast<uint32_t>(device & 0x1F) << 15 |
                              static_cast<uint32_t>(function & 0x7) << 12 | (offset & 0xFFF));
}

}  // namespace

uint32_t ConfigReadToken(const TopologyContext* ctx, uint32_t token) {
    const uint32_t address = TokenAddress(ctx, token);
    switch (token >> 28) {
        case 1: return backend::MmioRead8(address);
        case 2: return backend::MmioRead16(address);
        default: return backend::MmioRead32(address);
    }
}

void ConfigWriteToken(const TopologyContext* ctx, uint32_t token, uint32_t value) {
    const uint32_t address = TokenAddress(ctx, token);
    switch (token >> 28) {
        case 1: backend::MmioWrite8(address, static_cast<uint8_t>(value)); break;
        case 2: backend::MmioWrite16(address, static_cast<uint16_t>(value)); break;
        default: backend::MmioWrite32(address, value); break;
    }
}

uint8_t ConfigRead8(const TopologyContext* ctx, uint8_t bus, uint8_t device, uint8_t function, uint32_t offset) {
    return static_cast<uint8_t>(ConfigReadToken(ctx, ConfigAddress(1, bus, device, function, offset)));
}

uint16_t ConfigRead16(const TopologyContext* ctx, uint8_t bus, uint8_t device, uint8_t function, uint32_t offset) {
    return static_cast<uint16_t>(ConfigReadToken(ctx, ConfigAddress(2, bus, device, function, offset)));
}

uint32_t ConfigRead32(const TopologyContext* ctx, uint8_t bus, uint8_t device, uint8_t function, uint32_t offset) {
    return ConfigReadToken(ctx, ConfigAddress(4, bus, device, function, offset));
}

uint64_t ConfigRead64(const TopologyContext* ctx, uint8_t bus, uint8_t device, uint8_t function, uint32_t offset) {
    const uint32_t address = PlainAddress(ctx, bus, device, function, offset);
    const uint32_t low = backend::MmioRead32(address);
    const uint32_t high = backend::MmioRead32(address + 4);
    return static_cast<uint64_t>(high) << 32 | low;
}

void ConfigWrite8(const TopologyContext* ctx, uint8_t bus, uint8_t device, uint8_t function, uint32_t offset,
                  uint8_t value) {
    ConfigWriteToken(ctx, ConfigAddress(1, bus, device, function, offset), value);
}

void ConfigWrite16(const TopologyContext* ctx, uint8_t bus, uint8_t device, uint8_t function, uint32_t offset,
                   uint16_t value) {
    ConfigWriteToken(ctx, ConfigAddress(2, bus, device, function, offset), value);
}

void ConfigWrite32(const TopologyContext* ctx, uint8_t bus, uint8_t device, uint8_t function, uint32_t offset,
                   uint32_t value) {
    ConfigWriteToken(ctx, ConfigAddress(4, bus, device, function, offset), value);
}

void ConfigWrite64(const TopologyContext* ctx, uint8_t bus, uint8_t device, uint8_t function, uint32_t offset,
                   uint32_t low, uint32_t high) {
    const uint32_t address = PlainAddress(ctx, bus, device, function, offset);
    backend::MmioWrite32(address, low);
    backend::MmioWrite32(address + 4, high);
}

}  // namespace linkinit
