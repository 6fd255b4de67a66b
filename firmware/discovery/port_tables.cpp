#include "common/records.h"
#include "common/report.h"
#include "discovery/discovery.h"
#include "platform/config_access.h"
#include "regs/access.h"
#include "regs/functions.h"
#include "regs/hub_protocol.h"
#include "regs/port_link.h"

namespace linkinit {
namespace {

constexpr uint8_t kNone = 0xFF;  // the port has no such function

// Device:function of each register slot of one port.
struct PortSlots {
    uint8_t phyDev, phyFunc;
    uint8_t linkDev, linkFunc;
    uint8_t protoDev, protoFunc;
    uint8_t baseDev, baseFunc;
    uint8_t auxDev, auxFunc;
};

using regs::kHubAux;
using regs::kHubPortLink;
using regs::kHubPortPhy;
using regs::kHubProtocol;
using regs::kSocketGlobal;
using regs::kSocketPortLink;
using regs::kSocketPortPhy;
constexpr PortSlots kSocketPorts[2] = {
    {kSocketPortPhy[0].device, kSocketPortPhy[0].function, kSocketPortLink[0].device, kSocketPortLink[0].function,
     kNone, kNone, kSocketGlobal.device, kSocketGlobal.function, kNone, kNone},
    {kSocketPortPhy[1].device, kSocketPortPhy[1].function, kSocketPortLink[1].device, kSocketPortLink[1].function,
     kNone, kNone, kSocketGlobal.device, kSocketGlobal.function, kNone, kNone},
};

constexpr PortSlots kHubPorts[2] = {
    {kHubPortPhy[0].device, kHubPortPhy[0].function, kHubPortLink[0].device, kHubPortLink[0].function,
     kHubProtocol.device, kHubProtocol.function, kHubProtocol.device, kHubProtocol.function, kHubAux.device,
     kHubAux.function},
    {kHubPortPhy[1].device, kHubPortPhy[1].function, kHubPortLink[1].device, kHubPortLink[1].function,
     kHubProtocol.device, kHubProtocol.function, kHubProtocol.device, kHubProtocol.function, kHubAux.device,
     kHubAux.function},
};

void FillPorts(NodeRecord* node, const PortSlots (&table)[2]) {
    for (unsigned i = 0; i < 2; ++i) {
        PortRecord& port = node->ports[i];
        const PortSlots& slots = table[i];
        port.bus = node->bus;
        port.phyDev = slots.phyDev;
        port.phyFunc = slots.phyFunc;
        port.linkDev = slots.linkDev;
        port.linkFunc = slots.linkFunc;
        port.protoDev = slots.protoDev;
        port.protoFunc = slots.protoFunc;
        port.baseDev = slots.baseDev;
        port.baseFunc = slots.baseFunc;
        port.auxDev = slots.auxDev;
        port.auxFunc = slots.auxFunc;
        port.portIndex = static_cast<uint8_t>(i);
    }
    node->portCount = 2;
}

}  // namespace

void BuildPortTables(TopologyContext* ctx) {
    for (unsigned s = 0; s < 2; ++s) {
        NodeRecord* socket = Socket(ctx, s);
        if (socket->present != 0) FillPorts(socket, kSocketPorts);
    }
    NodeRecord* hub = Hub(ctx);
    if (hub->present != 0) FillPorts(hub, kHubPorts);
}

void ReadHubNodeId(TopologyContext* ctx) {
    NodeRecord* hub = Hub(ctx);
    // The hub's own node id: HubNodeConfig through its port 0 base slots.
    const PortRecord& port0 = hub->ports[0];
    const ConfigFunction base = FunctionOnBus(ctx, hub->bus, {port0.baseDev, port0.baseFunc});
    hub->nodeId = static_cast<uint8_t>(regs::Read(base, regs::HubNodeConfig::NodeId));
}

void SocketNodeId(NodeRecord* socket) {
    TopologyContext* ctx = ContextOf(socket);
    const unsigned s = static_cast<unsigned>(socket - ctx->nodes);  // hub port s leads to socket s
    const NodeRecord* hub = Hub(ctx);
    if (s >= 2 || s >= hub->portCount) return;
    const PortRecord& link = hub->ports[s];
    if (link.active == 0) return;  // nodeId stays 0 from the cleared context

    // The high part: what the hub port received in RxParam0.
    const uint32_t high = regs::RxParam0::NodeIdHigh.Of(link.rxParam0);
    unsigned k = 0;
    while (k < 8 && link.rxParamBytes[k] == 0) ++k;
    if (k == 8) FatalStop(ctx, kFatalLink, kFatalMinorNodeId);
    // An 8-bit result: only bits 4:0 of the high part survive, in bits 7:3.
    socket->nodeId = static_cast<uint8_t>(((high << 3) & 0xFF) | k);
}

void PairPeers(TopologyContext* ctx) {
    for (unsigned s = 0; s < 2; ++s) {
        NodeRecord* socket = Socket(ctx, s);
        if (socket->present == 0) continue;
        for (unsigned p = 0, limit = PortLimit(socket); p < limit; ++p) {
            PortRecord* port = &socket->ports[p];
            if (port->active == 0) continue;
            PortRecord* partner;
            if (port->towardHub != 0) {
                partner = &Hub(ctx)->ports[s];
            } else if (IsReducedTopology(ctx)) {
                continue;  // socket-to-socket links are not paired in a reduced topology
            } else {
                NodeRecord* other = Socket(ctx, 1 - s);
                partner = &other->ports[other->ports[0].towardHub != 0 ? 1 : 0];
            }
            port->peer = AddressOf(partner);
            partner->peer = AddressOf(port);
        }
    }
}

}  // namespace linkinit
