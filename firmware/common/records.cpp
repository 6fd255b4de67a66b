#include "common/records.h"

namespace linkinit {

// The context holds the socket records first, the hub's last: a node is a
// socket when its record comes before the hub's.
static_assert(LINKINIT_SOCKET0 == 0 && LINKINIT_SOCKET1 == 1 && LINKINIT_HUB == 2, "sockets before the hub");
bool IsSocketNode(const NodeRecord* node) { return node < &ContextOf(node)->nodes[LINKINIT_HUB]; }

bool IsHubNode(const NodeRecord* node) { return node == &ContextOf(node)->nodes[LINKINIT_HUB]; }

bool IsSocketPort(const PortRecord* port) { return IsSocketNode(OwnerOf(port)); }

uint8_t HubCount(const TopologyContext* ctx) { return ctx->nodes[LINKINIT_HUB].present != 0 ? 1 : 0; }

bool DeviceAtLeast(const NodeRecord* node, uint16_t id, uint8_t minRevision) {
    return (node->deviceId & 0xFFF0) == id && node->revision >= minRevision;
}

bool DeviceIs(const NodeRecord* node, uint16_t id, uint8_t revision) {
    return (node->deviceId & 0xFFF0) == id && node->revision == revision;
}

unsigned CollectPorts(const TopologyContext* ctx, unsigned which, PortRecord** out) {
    const bool active = (which & kActivePorts) != 0;
    PortRecord** const first = out;
    NodeRecord* record = const_cast<NodeRecord*>(ctx->nodes);
    // Bit 0 of nodes is the record's; the loop ends after the last node asked for.
    for (unsigned nodes = which & (kSocketNodes | kHubNode); nodes != 0; nodes >>= 1, ++record) {
        if ((nodes & 1) == 0 || record->present == 0) continue;
        // A record holds two ports; portCount may say fewer.
        const uint8_t count = record->portCount;
        if (count > 0 && (record->ports[0].active != 0) == active) *out++ = &record->ports[0];
        if (count > 1 && (record->ports[1].active != 0) == active) *out++ = &record->ports[1];
    }
    return static_cast<unsigned>(out - first);
}

namespace {

// The function of one of the port's slots: slot 0 for the phy pair, 1 for the
// link pair, and so on in record order.
ConfigFunction SlotFunction(const PortRecord* port, unsigned slot) {
    // The five device bytes follow the bus, the five function bytes follow them.
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(port);
    // Bus, device and function as ConfigAddress places them, formed in one register.
    const uint32_t device = bytes[offsetof(PortRecord, phyDev) + slot] & 0x1Fu;
    const uint32_t function = bytes[offsetof(PortRecord, phyFunc) + slot] & 0x7u;
    const uint32_t bdf = (static_cast<uint32_t>(port->bus) << 8 | device << 3 | function) << 12;
    return {ContextOf(port)->configBase + bdf};
}

}  // namespace

regs::Function<regs::PortPhyFunction> PhyOf(const PortRecord* port) {
    return regs::FunctionFrom<regs::PortPhyFunction>(SlotFunction(port, 0));
}
regs::Function<regs::PortLinkFunction> LinkOf(const PortRecord* port) {
    return regs::FunctionFrom<regs::PortLinkFunction>(SlotFunction(port, 1));
}
regs::Function<regs::HubProtocolFunction> BaseOf(const PortRecord* port) {
    return regs::FunctionFrom<regs::HubProtocolFunction>(SlotFunction(port, 3));
}

LinkOptions* LinkOptionsOf(const PortRecord* port) {
    const TopologyContext* ctx = ContextOf(port);
    // The port's distance from the first port record is node * 154 + place * 68:
    // one division gives the node, its remainder the place.
    const uint32_t distance = AddressOf(port) - AddressOf(ctx->nodes[0].ports);
    const uint32_t node = distance / sizeof(NodeRecord);
    const bool second = distance % sizeof(NodeRecord) != 0;
    return &HostOf(ctx)->groups[node].port[second];
}

bool OnHubBus(const PortRecord* port) { return port->bus == ContextOf(port)->nodes[LINKINIT_HUB].bus; }

bool HubOffsets(const PortRecord* port, regs::Choice choice) {
    return choice == regs::Choice::kByBus ? OnHubBus(port) : !IsSocketPort(port);
}

}  // namespace linkinit
