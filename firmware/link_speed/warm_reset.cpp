#include "boot/records.h"
#include "boot/reset_requests.h"
#include "link_speed/link_speed.h"
#include "platform/backend.h"
#include "platform/config_access.h"

namespace linkinit {
namespace {

// Each socket's D0:F0 0xC0: bits 14:8 stay zero until the socket is configured.
constexpr uint32_t kSocketConfigRegister = 0xC0;
constexpr unsigned kConfigFieldShift = 8;
constexpr uint32_t kConfigFieldMask = 0x7F;
constexpr uint32_t kConfigDoneBit = 1u << 15;

// The warm reset trigger: bit 10 of the hub's D20:F2 0xCC, cleared then set.
constexpr uint8_t kHubBus = 0;
constexpr uint32_t kResetControlRegister = 0xCC;
constexpr uint32_t kWarmResetBit = 1u << 10;

uint32_t ReadSocketConfig(const TopologyContext* ctx, const NodeRecord* socket) {
    return ConfigRead32(ctx, socket->bus, kSocketDevice, kSocketFunction, kSocketConfigRegister);
}

bool SocketUnconfigured(TopologyContext* ctx) {
    bool unconfigured = false;
    for (unsigned s = 0; s < 2; ++s) {
        const NodeRecord* socket = Socket(ctx, s);
        if (socket->present == 0) continue;
        if (((ReadSocketConfig(ctx, socket) >> kConfigFieldShift) & kConfigFieldMask) == 0) unconfigured = true;
    }
    return unconfigured;
}

}  // namespace

void WarmResetIfUnconfigured(TopologyContext* ctx) {
    if (TopologyComplete(ctx)) return;
    if (!SocketUnconfigured(ctx)) return;

    // Every present socket: the low byte moves up into bits 15:8, bit 15 marks the field filled.
    for (unsigned s = 0; s < 2; ++s) {
        const NodeRecord* socket = Socket(ctx, s);
        if (socket->present == 0) continue;
        const uint32_t v = ReadSocketConfig(ctx, socket);
        ConfigWrite32(ctx, socket->bus, kSocketDevice, kSocketFunction, kSocketConfigRegister,
                      (v << kConfigFieldShift) | kConfigDoneBit);
    }

    const uint32_t control = ConfigRead32(ctx, kHubBus, kHubDevice, kHubControlFunction, kResetControlRegister);
    ConfigWrite32(ctx, kHubBus, kHubDevice, kHubControlFunction, kResetControlRegister, control & ~kWarmResetBit);
    ConfigWrite32(ctx, kHubBus, kHubDevice, kHubControlFunction, kResetControlRegister, control | kWarmResetBit);

    backend::Halt();
    backend::LoopForever();  // resumed after the halt: stay here, without halting again
}

}  // namespace linkinit
