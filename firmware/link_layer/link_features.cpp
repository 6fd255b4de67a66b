#include "boot/records.h"
#include "link_layer/link_layer_ops.h"
#include "link_layer/register_access.h"
#include "platform/report.h"

namespace linkinit {
namespace {

// LinkCapabilities (physical layer): bits 14:12.
constexpr uint32_t kLinkCapabilitiesHub = 0x828;
constexpr uint32_t kLinkCapabilitiesSocket = 0x68;
constexpr uint8_t kCapability0 = 1u << 0;
constexpr uint8_t kCapability2 = 1u << 2;

// LinkLayerControl (link function).
constexpr uint32_t kLinkLayerControlSocket = 0x48;
constexpr uint32_t kLinkLayerControlHub = 0xC4;
constexpr uint32_t kCap0On = 1u << 18;
constexpr uint32_t kCap2On = 1u << 20;
constexpr uint32_t kCap2Starter = 1u << 21;  // set with bit 20 at the socket end that starts the negotiation

// Cap0PhyRegister (physical layer): bits 11:10 and 5:0.
constexpr uint32_t kCap0PhySocket = 0xD0;
constexpr uint32_t kCap0PhyHub = 0x890;
constexpr uint32_t kCap0HighShift = 10;
constexpr uint32_t kCap0HighMask = 0x3;
constexpr uint32_t kCap0LowMask = 0x3F;

uint32_t LinkLayerControl(const PortRecord* port) {
    return IsSocketPort(port) ? kLinkLayerControlSocket : kLinkLayerControlHub;
}

uint32_t Cap0PhyRegister(const PortRecord* port) { return IsSocketPort(port) ? kCap0PhySocket : kCap0PhyHub; }

uint8_t CapabilitiesOf(PortRecord* port) {
    return ReadLinkCapabilities(ContextOf(port), port->bus, port->phyDev, port->phyFunc);
}

// Visits every active port of the present sockets, with the port at the other
// end of its link.
template <typename Visit>
void ForEachSocketLink(TopologyContext* ctx, Visit visit) {
    for (unsigned s = LINKINIT_SOCKET0; s <= LINKINIT_SOCKET1; ++s) {
        NodeRecord* node = Socket(ctx, s);
        if (node->present == 0) continue;
        for (unsigned p = 0, limit = PortLimit(node); p < limit; ++p) {
            PortRecord* port = &node->ports[p];
            if (port->active == 0) continue;
            PortRecord* peer = PeerOf(port);
            // An unpaired port has no known other end: both passes leave it untouched.
            if (peer == nullptr) continue;
            visit(port, peer);
        }
    }
}

// Capability 2, link P-Q seen from socket port P.
bool NegotiateCap2(PortRecord* p, PortRecord* q) {
    if (LinkOptionsOf(p)->cap2Enable == 0) {
        const bool wroteP = DisableCap2(p);
        const bool wroteQ = DisableCap2(q);
        return wroteP || wroteQ;
    }
    if (LinkOptionsOf(q)->cap2Enable == 0) return false;
    if (OwnerOf(p)->bootSocket == 0 && p->towardHub == 0) return false;
    const uint8_t capsP = CapabilitiesOf(p);
    const uint8_t capsQ = CapabilitiesOf(q);
    if ((capsP & capsQ & kCapability2) == 0) return false;
    const bool wroteP = SetIfClear(LinkOf(p), kLinkLayerControlSocket, kCap2On, kCap2Starter | kCap2On);
    const bool wroteQ = SetIfClear(LinkOf(q), LinkLayerControl(q), kCap2On, kCap2On);
    return wroteP || wroteQ;
}

// Capability 0, link P-Q seen from socket port P.
bool NegotiateCap0(PortRecord* p, PortRecord* q) {
    if (LinkOptionsOf(p)->cap0Enable == 0) {
        const bool wroteP = DisableCap0(p);
        const bool wroteQ = DisableCap0(q);
        return wroteP || wroteQ;
    }
    if (LinkOptionsOf(q)->cap0Enable == 0) return false;
    const uint8_t capsP = CapabilitiesOf(p);
    const uint8_t capsQ = CapabilitiesOf(q);
    if ((capsP & capsQ & kCapability0) == 0) return false;
    const bool wroteP = EnableCap0(p, LinkOptionsOf(p));
    const bool wroteQ = EnableCap0(q, LinkOptionsOf(q));
    return wroteP || wroteQ;
}

}  // namespace

uint8_t ReadLinkCapabilities(TopologyContext* ctx, uint8_t bus, uint8_t phyDevice, uint8_t phyFunction) {
    const uint32_t offset = bus == Hub(ctx)->bus ? kLinkCapabilitiesHub : kLinkCapabilitiesSocket;
    return static_cast<uint8_t>((ConfigRead32(ctx, bus, phyDevice, phyFunction, offset) >> 12) & 0x7);
}

bool EnableCap0(PortRecord* port, const LinkOptions* options) {
    bool wrote = false;
    if (options->cap0Tune != 0) {
        // Options wider than their field count with the bits that fit, in the check as in the write.
        const uint32_t high = options->cap0FieldHigh & kCap0HighMask;
        const uint32_t low = options->cap0FieldLow & kCap0LowMask;
        const uint32_t offset = Cap0PhyRegister(port);
        const uint32_t value = Read32(PhyOf(port), offset);
        if (((value >> kCap0HighShift) & kCap0HighMask) != high || (value & kCap0LowMask) != low) {
            Write32(PhyOf(port), offset,
                    (value & ~(kCap0HighMask << kCap0HighShift | kCap0LowMask)) | high << kCap0HighShift | low);
            wrote = true;
        }
    }
    if (SetIfClear(LinkOf(port), LinkLayerControl(port), kCap0On, kCap0On)) wrote = true;
    return wrote;
}

bool DisableCap0(PortRecord* port) { return ClearIfSet(LinkOf(port), LinkLayerControl(port), kCap0On, kCap0On); }

bool DisableCap2(PortRecord* port) {
    return ClearIfSet(LinkOf(port), LinkLayerControl(port), kCap2On, kCap2Starter | kCap2On);
}

uint8_t SetupLinkFeatures(TopologyContext* ctx) {
    bool changed = false;
    ReportSubStep(ctx, 1);
    ApplyHubRevision13Fix(ctx);
    ForEachSocketLink(ctx, [&](PortRecord* p, PortRecord* q) {
        if (NegotiateCap2(p, q)) changed = true;
    });
    ReportSubStep(ctx, 2);
    ForEachSocketLink(ctx, [&](PortRecord* p, PortRecord* q) {
        if (NegotiateCap0(p, q)) changed = true;
    });
    ReportSubStep(ctx, 5);
    TuneHubPorts(ctx);
    ForEachActiveHubPort(ctx, [](PortRecord* port) { ApplyHubLinkParams(port, LinkOptionsOf(port)); });
    return changed ? 1 : 0;
}

}  // namespace linkinit
