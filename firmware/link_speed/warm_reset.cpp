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

// Reads SocketConfig of every present socket; with fill, writes each back
// with the low byte moved up into the configured field and Done marking it
// filled. True when the configured field (zero until the socket is
// configured) read zero on any of them.
bool VisitSocketConfigs(TopologyContext* ctx, bool fill) {
    bool unconfigured = false;
    for (unsigned s = 0; s < 2; ++s) {
        const NodeRecord* socket = Socket(ctx, s);
        if (socket->present == 0) continue;
        const regs::Function<regs::SocketGlobalFunction> global = FunctionOnBus(ctx, socket->bus, regs::kSocketGlobal);
        const uint32_t v = regs::Read(global, SocketConfig::Whole);
        unconfigured |= SocketConfig::Configured.Of(v) == 0;
        if (fill)
            regs::Write(global, SocketConfig::Whole.Masked(v << SocketConfig::Configured.kLow) + SocketConfig::Done(1));
    }
    return unconfigured;
}

}  // namespace

void WarmResetIfUnconfigured(TopologyContext* ctx) {
    if (TopologyComplete(ctx)) return;
    if (!VisitSocketConfigs(ctx, false)) return;
    VisitSocketConfigs(ctx, true);

    // The warm reset trigger on bus 0: cleared, then set.
    using regs::HubResetControl;
    const regs::Function<regs::HubControlFunction> control = FunctionOnBus(ctx, 0, regs::kHubControl);
    const uint32_t value = regs::Read(control, HubResetControl::Whole);
    regs::WriteOver(control, value, HubResetControl::WarmReset(0));
    regs::WriteOver(control, value, HubResetControl::WarmReset(1));

    backend::Halt();
    backend::LoopForever();  // resumed after the halt: stay here, without halting again
}

}  // namespace linkinit
