// Record access helpers and the record predicates used by every phase.
#ifndef LINKINIT_BOOT_RECORDS_H
#define LINKINIT_BOOT_RECORDS_H

#include <stdint.h>

#include "boot/host_block.h"

namespace linkinit {

// The records hold 32-bit physical addresses; these turn them into pointers
// and back. The block always lives below 4 GiB (on the host it is mapped
// there on purpose), so the conversion is exact.
inline uint32_t AddressOf(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }
template <typename T>
inline T* At(uint32_t address) { return reinterpret_cast<T*>(static_cast<uintptr_t>(address)); }

inline HostBlock* HostOf(const TopologyContext* ctx) { return At<HostBlock>(ctx->hostBlock); }
inline TopologyContext* ContextOf(const NodeRecord* node) { return At<TopologyContext>(node->context); }
inline NodeRecord* OwnerOf(const PortRecord* port) { return At<NodeRecord>(port->owner); }
inline TopologyContext* ContextOf(const PortRecord* port) { return ContextOf(OwnerOf(port)); }
inline PortRecord* PeerOf(const PortRecord* port) { return At<PortRecord>(port->peer); }

inline NodeRecord* Socket(TopologyContext* ctx, unsigned i) { return &ctx->nodes[i]; }
inline NodeRecord* Hub(TopologyContext* ctx) { return &ctx->nodes[LINKINIT_HUB]; }

// The option group of a node record (group 0, 1: the sockets; 2: the hub).
inline OptionGroup* OptionsOf(TopologyContext* ctx, const NodeRecord* node) {
    return &HostOf(ctx)->groups[node - ctx->nodes];
}

// The ports a loop over a node visits: those below portCount, of the two the record holds.
inline unsigned PortLimit(const NodeRecord* node) { return node->portCount < 2 ? node->portCount : 2; }

// Visits the active ports of the present sockets: socket 0 then 1, port 0 then 1.
// visit(port, port index).
template <typename Context, typename Visit>
void ForEachActiveSocketPort(Context* ctx, Visit visit) {
    for (unsigned s = 0; s < 2; ++s) {
        auto* socket = &ctx->nodes[s];
        if (socket->present == 0) continue;
        for (unsigned p = 0, limit = PortLimit(socket); p < limit; ++p) {
            if (socket->ports[p].active != 0) visit(&socket->ports[p], p);
        }
    }
}

// Visits the hub's ports whose active flag is `active` (port 0 then 1);
// nothing when the hub is not present. visit(port, port index).
template <typename Context, typename Visit>
void ForEachHubPort(Context* ctx, bool active, Visit visit) {
    auto* hub = &ctx->nodes[LINKINIT_HUB];
    if (hub->present == 0) return;
    for (unsigned p = 0, limit = PortLimit(hub); p < limit; ++p) {
        if ((hub->ports[p].active != 0) == active) visit(&hub->ports[p], p);
    }
}

// Record predicates.
inline uint8_t SocketBus(unsigned i, uint8_t socket0Bus) { return static_cast<uint8_t>(socket0Bus - i); }
bool IsSocketNode(const NodeRecord* node);
bool IsHubNode(const NodeRecord* node);
bool IsSocketPort(const PortRecord* port);
inline bool IsBusZeroPort(const PortRecord* port) { return port->bus == 0; }
uint8_t HubCount(const TopologyContext* ctx);
inline bool IsReducedTopology(const TopologyContext* ctx) { return ctx->reducedTopology == 1; }
bool DeviceAtLeast(const NodeRecord* node, uint16_t id, uint8_t minRevision);
bool DeviceIs(const NodeRecord* node, uint16_t id, uint8_t revision);

}  // namespace linkinit

#endif
