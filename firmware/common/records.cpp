#include "common/records.h"

namespace linkinit {

bool IsSocketNode(const NodeRecord* node) {
    const TopologyContext* ctx = ContextOf(node);
    return node == &ctx->nodes[LINKINIT_SOCKET0] || node == &ctx->nodes[LINKINIT_SOCKET1];
}

bool IsHubNode(const NodeRecord* node) { return node == &ContextOf(node)->nodes[LINKINIT_HUB]; }

bool IsSocketPort(const PortRecord* port) { return IsSocketNode(OwnerOf(port)); }

uint8_t HubCount(const TopologyContext* ctx) { return ctx->nodes[LINKINIT_HUB].present != 0 ? 1 : 0; }

bool DeviceAtLeast(const NodeRecord* node, uint16_t id, uint8_t minRevision) {
    return (node->deviceId & 0xFFF0) == id && node->revision >= minRevision;
}

bool DeviceIs(const NodeRecord* node, uint16_t id, uint8_t revision) {
    return (node->deviceId & 0xFFF0) == id && node->revision == revision;
}

unsigned CollectPorts(const TopologyContext* ctx, unsigned nodeMask, bool active, PortRecord** out, uint8_t* index) {
    unsigned n = 0;
    for (unsigned node = 0; node < 3; ++node) {
        NodeRecord* record = const_cast<NodeRecord*>(&ctx->nodes[node]);
        if ((nodeMask & (1u << node)) == 0 || record->present == 0) continue;
        for (unsigned p = 0, limit = PortLimit(record); p < limit; ++p) {
            if ((record->ports[p].active != 0) != active) continue;
            out[n] = &record->ports[p];
            index[n] = static_cast<uint8_t>(p);
            ++n;
        }
    }
    return n;
}

ConfigFunction FunctionOnBus(const TopologyContext* ctx, uint8_t bus, regs::FunctionNumber f) {
    return FunctionAt(ctx->configBase, bus, f.device, f.function);
}

ConfigFunction FunctionOf(const NodeRecord* node, regs::FunctionNumber f) {
    return FunctionOnBus(ContextOf(node), node->bus, f);
}

namespace {
ConfigFunction PortFunction(const PortRecord* port, uint8_t device, uint8_t function) {
    return FunctionAt(ContextOf(port)->configBase, port->bus, device, function);
}
}  // namespace

ConfigFunction PhyOf(const PortRecord* port) { return PortFunction(port, port->phyDev, port->phyFunc); }
ConfigFunction LinkOf(const PortRecord* port) { return PortFunction(port, port->linkDev, port->linkFunc); }
ConfigFunction BaseOf(const PortRecord* port) { return PortFunction(port, port->baseDev, port->baseFunc); }
ConfigFunction ProtoOf(const PortRecord* port) { return PortFunction(port, port->protoDev, port->protoFunc); }
ConfigFunction AuxOf(const PortRecord* port) { return PortFunction(port, port->auxDev, port->auxFunc); }

bool OnHubBus(const PortRecord* port) { return port->bus == ContextOf(port)->nodes[LINKINIT_HUB].bus; }

regs::Field FieldAt(const PortRecord* port, const regs::PortField& field, regs::Choice choice) {
    return field.At(choice == regs::Choice::kByBus ? OnHubBus(port) : !IsSocketPort(port));
}

}  // namespace linkinit
