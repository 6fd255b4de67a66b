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

// Device, then function, of each register slot of one port, in the order the
// port record holds them (phyDev .. auxDev, then phyFunc .. auxFunc).
struct PortSlots {
    uint8_t phyDev, linkDev, protoDev, baseDev, auxDev;
    uint8_t phyFunc, linkFunc, protoFunc, baseFunc, auxFunc;
};
static_assert(sizeof(PortSlots) == 10 && offsetof(PortRecord, auxFunc) - offsetof(PortRecord, phyDev) == 9 &&
                  offsetof(PortRecord, phyFunc) - offsetof(PortRecord, phyDev) == 5,
              "the slots lie in the record as in PortSlots");

using regs::kHubAux;
using regs::kHubPortLink;
using regs::kHubPortPhy;
using regs::kHubProtocol;
using regs::kSocketGlobal;
using regs::kSocketPortLink;
using regs::kSocketPortPhy;
constexpr PortSlots kSocketPorts[2] = {
    {kSocketPortPhy[0].device, kSocketPortLink[0].device, kNone, kSocketGlobal.device, kNone,
     kSocketPortPhy[0].function, kSocketPortLink[0].function, kNone, kSocketGlobal.function, kNone},
    {kSocketPortPhy[1].device, kSocketPortLink[1].device, kNone, kSocketGlobal.device, kNone,
     kSocketPortPhy[1].function, kSocketPortLink[1].function, kNone, kSocketGlobal.function, kNone},
};

constexpr PortSlots kHubPorts[2] = {
    {kHubPortPhy[0].device, kHubPortLink[0].device, kHubProtocol.device, kHubProtocol.device, kHubAux.device,
     kHubPortPhy[0].function, kHubPortLink[0].function, kHubProtocol.function, kHubProtocol.function, kHubAux.function},
    {kHubPortPhy[1].device, kHubPortLink[1].device, kHubProtocol.device, kHubProtocol.device, kHubAux.device,
     kHubPortPhy[1].function, kHubPortLink[1].function, kHubProtocol.function, kHubProtocol.function, kHubAux.function},
};

// Out of line: inlined into the entry it costs more than the call.
[[gnu::noinline]] void FillPorts(NodeRecord* node, const PortSlots (&table)[2]) {
    for (unsigned i = 0; i < 2; ++i) {
        PortRecord& port = node->ports[i];
        port.bus = node->bus;
        __builtin_memcpy(&port.phyDev, &table[i], sizeof(PortSlots));
        port.portIndex = static_cast<uint8_t>(i);
    }
    node->portCount = 2;
}

}  // namespace

void BuildPortTables(TopologyContext* ctx) {
    static_assert(LINKINIT_HUB == 2, "the sockets, then the hub");
    for (unsigned n = 0; n < 3; ++n) {
        NodeRecord* node = &ctx->nodes[n];
        if (node->present != 0) FillPorts(node, n < LINKINIT_HUB ? kSocketPorts : kHubPorts);
    }
}

void ReadHubNodeId(TopologyContext* ctx) {
    NodeRecord* hub = Hub(ctx);
    // The hub's own node id: HubNodeConfig through its port 0 base slots, on the bus
    // BuildPortTables gave the port (the hub's).
    hub->nodeId = static_cast<uint8_t>(regs::Read(BaseOf(&hub->ports[0]), regs::HubNodeConfig::NodeId));
}

void SocketNodeId(TopologyContext* ctx, unsigned s) {
    NodeRecord* socket = Socket(ctx, s);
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
    ForEachActiveSocketPort(ctx, [ctx](PortRecord* port, unsigned) {
        const unsigned s = OwnerOf(port) == Socket(ctx, 1) ? 1 : 0;
        PortRecord* partner;
        if (port->towardHub != 0) {
            partner = &Hub(ctx)->ports[s];
        } else if (IsReducedTopology(ctx)) {
            return;  // socket-to-socket links are not paired in a reduced topology
        } else {
            NodeRecord* other = Socket(ctx, 1 - s);
            partner = &other->ports[other->ports[0].towardHub != 0 ? 1 : 0];
        }
        port->peer = AddressOf(partner);
        partner->peer = AddressOf(port);
    });
}

}  // namespace linkinit
