// Register access by configuration function, and the port loops of the link
// layer operations.
#ifndef LINKINIT_LINK_LAYER_REGISTER_ACCESS_H
#define LINKINIT_LINK_LAYER_REGISTER_ACCESS_H

#include <stdint.h>

#include "boot/host_block.h"
#include "boot/records.h"
#include "platform/config_access.h"

namespace linkinit {

// The port's physical layer (phyDev/phyFunc) and link (linkDev/linkFunc) functions.
inline ConfigFunction PhyOf(const PortRecord* port) {
    return ConfigFunctionAt(ContextOf(port), port->bus, port->phyDev, port->phyFunc);
}
inline ConfigFunction LinkOf(const PortRecord* port) {
    return ConfigFunctionAt(ContextOf(port), port->bus, port->linkDev, port->linkFunc);
}
// A fixed function of the hub, on the hub record's bus.
inline ConfigFunction HubFunction(const TopologyContext* ctx, uint8_t device, uint8_t function) {
    return ConfigFunctionAt(ctx, ctx->nodes[LINKINIT_HUB].bus, device, function);
}

// One plain write of a fixed sequence: width in bits (8, 16 or 32), offset, value.
#pragma pack(push, 1)
struct SizedWrite {
    uint8_t width;
    uint16_t offset;
    uint32_t value;
};
#pragma pack(pop)
void WriteSized(ConfigFunction f, const SizedWrite& w);

// Reads the register; when bit reads clear, writes it back with set added.
// True when it wrote.
bool SetIfClear(ConfigFunction f, uint32_t offset, uint32_t bit, uint32_t set);
// Reads the register; when bit reads set, writes it back with clear removed.
// True when it wrote.
bool ClearIfSet(ConfigFunction f, uint32_t offset, uint32_t bit, uint32_t clear);

// The port's place in its node's record, which is its portIndex.
inline unsigned PortPosition(const PortRecord* port) {
    return static_cast<unsigned>(port - OwnerOf(port)->ports);
}
// The options of a port: the group of its node (hub ports: group 2), the record of its place.
inline LinkOptions* LinkOptionsOf(const PortRecord* port) {
    NodeRecord* owner = OwnerOf(port);
    return &OptionsOf(ContextOf(owner), owner)->port[PortPosition(port)];
}

// Visits the active ports of the hub, port 0 then port 1; visit(port).
template <typename Visit>
void ForEachActiveHubPort(TopologyContext* ctx, Visit visit) {
    ForEachHubPort(ctx, true, [&](PortRecord* port, unsigned) { visit(port); });
}

}  // namespace linkinit

#endif
