// Record access helpers, the record predicates and the configuration
// functions a record names, used by every phase.
#ifndef LINKINIT_COMMON_RECORDS_H
#define LINKINIT_COMMON_RECORDS_H

#include <stdint.h>

#include "common/host_block.h"
#include "platform/config_access.h"
#include "regs/access.h"
#include "regs/functions.h"
#include "regs/register.h"

namespace linkinit {

// The records hold 32-bit physical addresses; these turn them into pointers
// and back. The block always lives below 4 GiB (on the host it is mapped
// there on purpose), so the conversion is exact.
inline uint32_t AddressOf(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }
template <typename T>
inline T* At(uint32_t address) {
    // A record's address, as the records hold it.
    return reinterpret_cast<T*>(static_cast<uintptr_t>(address));  // NOLINT(performance-no-int-to-ptr)
}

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

// The ports of the present nodes of `which` (bit n: node n) whose active flag
// is set (with kActivePorts) or clear (without), in loop order (node by node,
// port 0 then 1). Returns how many; out holds up to six.
enum : unsigned { kSocketNodes = 0x3, kHubNode = 0x4, kActivePorts = 0x8, kInactivePorts = 0 };
LINKINIT_CALLEE_POPS unsigned CollectPorts(const TopologyContext* ctx, unsigned which, PortRecord** out);

// The port's place in its node's record, which is its portIndex.
// A node record holds two ports: the place is 1 exactly when the port is not the first.
inline unsigned PortPosition(const PortRecord* port) { return port != OwnerOf(port)->ports ? 1u : 0u; }

// Visits the active ports of the present sockets: socket 0 then 1, port 0 then 1.
// visit(port, port index).
template <typename Visit>
void ForEachActiveSocketPort(const TopologyContext* ctx, Visit visit) {
    PortRecord* ports[6];
    for (unsigned i = 0, n = CollectPorts(ctx, kSocketNodes | kActivePorts, ports); i < n; ++i)
        visit(ports[i], PortPosition(ports[i]));
}

// Visits the hub's ports whose active flag is `active` (port 0 then 1);
// nothing when the hub is not present. visit(port, port index).
template <typename Visit>
void ForEachHubPort(const TopologyContext* ctx, bool active, Visit visit) {
    PortRecord* ports[6];
    for (unsigned i = 0, n = CollectPorts(ctx, kHubNode | (active ? kActivePorts : kInactivePorts), ports); i < n; ++i)
        visit(ports[i], PortPosition(ports[i]));
}

// Visits the active ports of the hub, port 0 then port 1; visit(port).
template <typename Visit>
void ForEachActiveHubPort(const TopologyContext* ctx, Visit visit) {
    ForEachHubPort(ctx, true, [&](PortRecord* port, unsigned) { visit(port); });
}

// The options of a port: the group of its node (hub ports: group 2), the record of its place.
LinkOptions* LinkOptionsOf(const PortRecord* port);

// ---- The configuration functions of the records ----

// The functions of the port's device and function pairs, on the port's bus:
// its physical layer (phyDev/phyFunc), its link layer (linkDev/linkFunc) and,
// on a hub port, its base function (baseDev/baseFunc: the hub's protocol
// function). Out of line: a call with only the port is smaller than forming
// the address at each of the many sites.
regs::Function<regs::PortPhyFunction> PhyOf(const PortRecord* port);
regs::Function<regs::PortLinkFunction> LinkOf(const PortRecord* port);
regs::Function<regs::HubProtocolFunction> BaseOf(const PortRecord* port);
// A fixed function on the given bus.
template <class Tag>
[[gnu::always_inline]] inline regs::Function<Tag> FunctionOnBus(const TopologyContext* ctx, uint8_t bus,
                                                                regs::FunctionId<Tag> f) {
    return regs::FunctionFrom<Tag>(FunctionAt(ctx->configBase, bus, f.device, f.function));
}
// A fixed function of the node, on the node's bus.
template <class Tag>
[[gnu::always_inline]] inline regs::Function<Tag> FunctionOf(const NodeRecord* node, regs::FunctionId<Tag> f) {
    return FunctionOnBus(ContextOf(node), node->bus, f);
}
// A fixed function of the hub, on the hub record's bus.
template <class Tag>
[[gnu::always_inline]] inline regs::Function<Tag> HubFunction(const TopologyContext* ctx, regs::FunctionId<Tag> f) {
    return FunctionOnBus(ctx, ctx->nodes[LINKINIT_HUB].bus, f);
}

// The one resolver of the registers with a socket and a hub offset: true
// when the register's choice (or the given one) picks the hub's offset for the port.
bool OnHubBus(const PortRecord* port);
bool HubOffsets(const PortRecord* port, regs::Choice choice);

// ---- A port's registers by the port: the slot and offset follow from the register ----

// The port's function of the kind Tag (its physical-layer or link slot).
template <class Tag>
[[gnu::always_inline]] inline regs::Function<Tag> SlotOf(const PortRecord* port) {
    if constexpr (regs::SameType<Tag, regs::PortPhyFunction>::kValue) {
        return PhyOf(port);
    } else {
        static_assert(regs::SameType<Tag, regs::PortLinkFunction>::kValue, "a port reaches its phy and link slots");
        return LinkOf(port);
    }
}
// Each takes the register's offset for the port when it has a socket and a hub offset.
template <class Reg, unsigned W, unsigned H, unsigned L>
[[gnu::always_inline]] inline typename Reg::Word Read(const PortRecord* port, regs::FieldOf<Reg, W, H, L> field) {
    if constexpr (Reg::kPortOffsets) {
        return regs::Read(SlotOf<typename Reg::Function>(port), HubOffsets(port, Reg::kChoice), field);
    } else {
        return regs::Read(SlotOf<typename Reg::Function>(port), field);
    }
}
template <class Reg>
[[gnu::always_inline]] inline void Write(const PortRecord* port, regs::Value<Reg> v) {
    if constexpr (Reg::kPortOffsets) {
        regs::Write(SlotOf<typename Reg::Function>(port), HubOffsets(port, Reg::kChoice), v);
    } else {
        regs::Write(SlotOf<typename Reg::Function>(port), v);
    }
}
// The register of the port, its address formed once (a register with two offsets).
template <class Reg>
[[gnu::always_inline]] inline regs::Located<Reg> Locate(const PortRecord* port) {
    return regs::Locate<Reg>(SlotOf<typename Reg::Function>(port), HubOffsets(port, Reg::kChoice));
}
template <class Reg>
[[gnu::always_inline]] inline typename Reg::Word Modify(const PortRecord* port, regs::Value<Reg> v) {
    if constexpr (Reg::kPortOffsets) {
        return regs::Modify(SlotOf<typename Reg::Function>(port), HubOffsets(port, Reg::kChoice), v);
    } else {
        return regs::Modify(SlotOf<typename Reg::Function>(port), v);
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
