#include "boot/records.h"
#include "discovery/discovery.h"
#include "platform/config_access.h"
#include "platform/processor.h"

namespace linkinit {
namespace {

constexpr unsigned kSocketCount = 2;
constexpr uint8_t kHubBus = 0;

// Where a socket keeps the context's address: offset 0x80 of the link layer
// functions of its port 0 and port 1, written in this order.
#pragma pack(push, 1)
struct RegisterAt {
    uint8_t device;
    uint8_t function;
    uint32_t offset;
};
#pragma pack(pop)
constexpr RegisterAt kContextPointers[] = {{2, 0, 0x80}, {2, 4, 0x80}};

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

void PublishContext(TopologyContext* ctx) {
    const uint32_t address = AddressOf(ctx);
    for (unsigned i = 0; i < kSocketCount; ++i) {
        const uint8_t bus = Socket(ctx, i)->bus;
        for (const RegisterAt& r : kContextPointers) ConfigWrite32(ctx, bus, r.device, r.function, r.offset, address);
    }
}

}  // namespace linkinit
