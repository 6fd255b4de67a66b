#include "common/records.h"
#include "discovery/discovery.h"
#include "platform/config_access.h"
#include "platform/processor.h"
#include "regs/access.h"
#include "regs/port_link.h"

namespace linkinit {
namespace {

constexpr unsigned kSocketCount = 2;
constexpr uint8_t kHubBus = 0;

}  // namespace

void NumberSockets(TopologyContext* ctx) {
    const uint8_t socket0Bus = HostOf(ctx)->socket0Bus;
    for (unsigned i = 0; i < kSocketCount; ++i) {
        NodeRecord* socket = Socket(ctx, i);
        socket->nodeIndex = static_cast<uint8_t>(i);
        socket->bus = SocketBus(i, socket0Bus);
    }
    // Presence is probed again in phase 0xA2; bootSocket is written only here.
    NodeRecord* boot = Socket(ctx, BootSocketIndex() & 1);
    boot->present = 1;
    boot->bootSocket = 1;

    NodeRecord* hub = Hub(ctx);
    hub->bus = kHubBus;
    hub->nodeIndex = 0;
}

// The context's address goes to the ContextPointer of the link layer
// functions of port 0 and port 1 of each socket, in this order.
void PublishContext(TopologyContext* ctx) {
    const uint32_t address = AddressOf(ctx);
    for (unsigned i = 0; i < kSocketCount; ++i) {
        const NodeRecord* socket = Socket(ctx, i);
        regs::Write(FunctionOf(socket, regs::kSocketPortLink[0]), regs::ContextPointer::Address.Masked(address));
        regs::Write(FunctionOf(socket, regs::kSocketPortLink[1]), regs::ContextPointer::Address.Masked(address));
    }
}

}  // namespace linkinit
