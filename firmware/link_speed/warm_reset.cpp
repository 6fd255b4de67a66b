#include "common/records.h"
#include "common/reset_requests.h"
#include "link_speed/link_speed.h"
#include "platform/backend.h"
#include "platform/config_access.h"
#include "regs/access.h"
#include "regs/hub_control.h"
#include "regs/socket.h"

namespace linkinit {
namespace {

using regs::SocketConfig;

// The field of SocketConfig that stays zero until the socket is configured.
bool SocketUnconfigured(TopologyContext* ctx) {
    bool unconfigured = false;
    for (unsigned s = 0; s < 2; ++s) {
        const NodeRecord* socket = Socket(ctx, s);
        if (socket->present == 0) continue;
        if (regs::Read(FunctionOf(socket, regs::kSocketGlobal), SocketConfig::Configured) == 0) unconfigured = true;
    }
    return unconfigured;
}

}  // namespace

void WarmResetIfUnconfigured(TopologyContext* ctx) {
    if (TopologyComplete(ctx)) return;
    if (!SocketUnconfigured(ctx)) return;

    // Every present socket: the low byte moves up into the configured field, Done marks it filled.
    for (unsigned s = 0; s < 2; ++s) {
        const NodeRecord* socket = Socket(ctx, s);
        if (socket->present == 0) continue;
        const ConfigFunction global = FunctionOf(socket, regs::kSocketGlobal);
        const uint32_t v = Read32(global, SocketConfig::kOffset);
        Write32(global, SocketConfig::kOffset, (v << SocketConfig::Configured.low) | SocketConfig::Done.Mask());
    }

    // The warm reset trigger on bus 0: cleared, then set.
    const ConfigFunction control = FunctionOnBus(ctx, 0, regs::kHubControl);
    const uint32_t value = Read32(control, regs::HubResetControl::kOffset);
    const uint32_t trigger = regs::HubResetControl::WarmReset.Mask();
    Write32(control, regs::HubResetControl::kOffset, value & ~trigger);
    Write32(control, regs::HubResetControl::kOffset, value | trigger);

    backend::Halt();
    backend::LoopForever();  // resumed after the halt: stay here, without halting again
}

}  // namespace linkinit
