#include "common/records.h"
#include "common/report.h"
#include "link_layer/link_layer_ops.h"
#include "platform/config_access.h"
#include "regs/access.h"
#include "regs/port_link.h"
#include "regs/port_phy.h"

namespace linkinit {
namespace {

using regs::Cap0PhyRegister;
using regs::LinkLayerControl;

// The capabilities of LinkCapabilities.
constexpr uint8_t kCapability0 = 1u << 0;
constexpr uint8_t kCapability2 = 1u << 2;

uint8_t CapabilitiesOf(PortRecord* port) {
    return ReadLinkCapabilities(ContextOf(port), port->bus, port->phyDev, port->phyFunc);
}

// Visits every active port of the present sockets, with the port at the other
// end of its link.
template <typename Visit>
void ForEachSocketLink(TopologyContext* ctx, Visit visit) {
    ForEachActiveSocketPort(ctx, [&](PortRecord* port, unsigned) {
        // An unpaired port has no known other end: both passes leave it untouched.
        if (PortRecord* peer = PeerOf(port)) visit(port, peer);
    });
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
    // P is a socket port: its LinkLayerControl is at the socket offset; P starts the negotiation.
    const bool wroteP = regs::SetIfClear(LinkOf(p), LinkLayerControl::Cap2On.AtSocket(),
                                         LinkLayerControl::Cap2Starter.AtSocket().Mask() | LinkLayerControl::Cap2On.AtSocket().Mask());
    const regs::Field cap2Q = FieldAt(q, LinkLayerControl::Cap2On);
    const bool wroteQ = regs::SetIfClear(LinkOf(q), cap2Q, cap2Q.Mask());
    return wroteP || wroteQ;
}

// Capability 0, link P-Q seen from socket port P.
bool NegotiateCap0(PortRecord* p, PortRecord* q) {
    const LinkOptions* optionsP = LinkOptionsOf(p);
    if (optionsP->cap0Enable == 0) {
        const bool wroteP = DisableCap0(p);
        const bool wroteQ = DisableCap0(q);
        return wroteP || wroteQ;
    }
    const LinkOptions* optionsQ = LinkOptionsOf(q);
    if (optionsQ->cap0Enable == 0) return false;
    const uint8_t capsP = CapabilitiesOf(p);
    const uint8_t capsQ = CapabilitiesOf(q);
    if ((capsP & capsQ & kCapability0) == 0) return false;
    const bool wroteP = EnableCap0(p, optionsP);
    const bool wroteQ = EnableCap0(q, optionsQ);
    return wroteP || wroteQ;
}

}  // namespace

uint8_t ReadLinkCapabilities(TopologyContext* ctx, uint8_t bus, uint8_t phyDevice, uint8_t phyFunction) {
    static_assert(regs::LinkCapabilities::kChoice == regs::Choice::kByBus, "chosen by the bus");
    const regs::Field caps = regs::LinkCapabilities::Capabilities.At(bus == Hub(ctx)->bus);
    return static_cast<uint8_t>(regs::Read(FunctionAt(ctx->configBase, bus, phyDevice, phyFunction), caps));
}

bool EnableCap0(PortRecord* port, const LinkOptions* options) {
    bool wrote = false;
    if (options->cap0Tune != 0) {
        // Options wider than their field count with the bits that fit, in the check as in the write.
        const regs::Field high = FieldAt(port, Cap0PhyRegister::High);
        const regs::Field low = FieldAt(port, Cap0PhyRegister::Low);
        const uint32_t wantHigh = options->cap0FieldHigh & (high.Mask() >> high.low);
        const uint32_t wantLow = options->cap0FieldLow & (low.Mask() >> low.low);
        const ConfigFunction phy = PhyOf(port);
        const uint32_t value = Read32(phy, high.offset);
        if (high.Of(value) != wantHigh || low.Of(value) != wantLow) {
            Write32(phy, high.offset, (value & ~(high.Mask() | low.Mask())) | high.Place(wantHigh) | low.Place(wantLow));
            wrote = true;
        }
    }
    const regs::Field cap0 = FieldAt(port, LinkLayerControl::Cap0On);
    if (regs::SetIfClear(LinkOf(port), cap0, cap0.Mask())) wrote = true;
    return wrote;
}

bool DisableCap0(PortRecord* port) {
    const regs::Field cap0 = FieldAt(port, LinkLayerControl::Cap0On);
    return regs::ClearIfSet(LinkOf(port), cap0, cap0.Mask());
}

bool DisableCap2(PortRecord* port) {
    const regs::Field cap2 = FieldAt(port, LinkLayerControl::Cap2On);
    return regs::ClearIfSet(LinkOf(port), cap2, FieldAt(port, LinkLayerControl::Cap2Starter).Mask() | cap2.Mask());
}

bool SetupLinkFeatures(TopologyContext* ctx) {
    bool changed = false;
    ReportSubStep(ctx, kSubCapability2);
    ApplyHubRevision13Fix(ctx);
    ForEachSocketLink(ctx, [&](PortRecord* p, PortRecord* q) {
        if (NegotiateCap2(p, q)) changed = true;
    });
    ReportSubStep(ctx, kSubCapability0);
    ForEachSocketLink(ctx, [&](PortRecord* p, PortRecord* q) {
        if (NegotiateCap0(p, q)) changed = true;
    });
    ReportSubStep(ctx, kSubHubLinkParameters);
    TuneHubPorts(ctx);
    ApplyHubLinkParamsToHubPorts(ctx);
    return changed;
}

}  // namespace linkinit
