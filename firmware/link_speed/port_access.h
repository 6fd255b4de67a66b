// Register access through a port's physical-layer function, and the
// location of its PhyControl register, shared by the link speed operations.
// Always inlined, as the configuration accessors they stand on.
#ifndef LINKINIT_LINK_SPEED_PORT_ACCESS_H
#define LINKINIT_LINK_SPEED_PORT_ACCESS_H

#include <stdint.h>

#include "boot/host_block.h"
#include "boot/records.h"
#include "link_layer/register_access.h"
#include "platform/config_access.h"

namespace linkinit::speed {

// The port's registers sit at the hub's offsets when its bus is the hub's bus.
[[gnu::always_inline]] inline bool OnHubBus(const PortRecord* port) {
    return port->bus == ContextOf(port)->nodes[LINKINIT_HUB].bus;
}

// PhyControl: phy offset 0x6C on a socket port, 0x82C on a hub port.
constexpr uint32_t kSocketPhyControl = 0x6C;
constexpr uint32_t kHubPhyControl = 0x82C;
[[gnu::always_inline]] inline uint32_t PhyControlOffset(const PortRecord* port) {
    return OnHubBus(port) ? kHubPhyControl : kSocketPhyControl;
}

[[gnu::always_inline]] inline uint32_t PhyRead32(const PortRecord* port, uint32_t offset) {
    return ConfigRead32(ContextOf(port), port->bus, port->phyDev, port->phyFunc, offset);
}
[[gnu::always_inline]] inline void PhyWrite32(const PortRecord* port, uint32_t offset, uint32_t value) {
    ConfigWrite32(ContextOf(port), port->bus, port->phyDev, port->phyFunc, offset, value);
}
// One read, clear then set, one write.
[[gnu::always_inline]] inline uint32_t PhyUpdate32(const PortRecord* port, uint32_t offset, uint32_t clear,
                                                   uint32_t set) {
    return ConfigUpdate32(ContextOf(port), port->bus, port->phyDev, port->phyFunc, offset, clear, set);
}

[[gnu::always_inline]] inline uint32_t ReadPhyControl(const PortRecord* port) {
    return PhyRead32(port, PhyControlOffset(port));
}
[[gnu::always_inline]] inline void WritePhyControl(const PortRecord* port, uint32_t value) {
    PhyWrite32(port, PhyControlOffset(port), value);
}
[[gnu::always_inline]] inline uint32_t UpdatePhyControl(const PortRecord* port, uint32_t clear, uint32_t set) {
    return PhyUpdate32(port, PhyControlOffset(port), clear, set);
}

// The hub's D20:F2 function, which holds per-hub-port registers at
// offset (port 0) and offset + 0x80 (port 1).
constexpr uint32_t kHubPortRegisterStride = 0x80;
[[gnu::always_inline]] inline uint32_t HubPortRegister(uint32_t port0Offset, unsigned portIndex) {
    return port0Offset + (portIndex != 0 ? kHubPortRegisterStride : 0);
}

}  // namespace linkinit::speed

#endif
