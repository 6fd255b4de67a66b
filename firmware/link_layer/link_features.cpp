#include <stddef.h>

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

// How the link ends negotiate one capability: the two passes differ only in
// these values. Packed: fourteen bytes a row.
#pragma pack(push, 1)
struct Capability {
    uint8_t subStep;     // reported before the pass
    uint8_t option;      // the LinkOptions byte that allows it
    uint8_t bit;         // its bit among the capabilities of LinkCapabilities
    bool fromBootOrHub;  // negotiated only from the boot socket or a port toward the hub
    bool tuned;          // the Cap0PhyRegister tuning comes first on each end
    uint8_t on;          // its enable bit in LinkLayerControl
    uint32_t starter;    // set with it on port P, which starts the negotiation
    uint32_t off;        // cleared when P's option is off and the enable bit is set
};
#pragma pack(pop)
static_assert(LinkLayerControl::Cap2On.socketOffset == LinkLayerControl::Cap0On.socketOffset &&
                  LinkLayerControl::Cap2On.hubOffset == LinkLayerControl::Cap0On.hubOffset,
              "both enable bits in one register");
constexpr Capability kCapabilities[2] = {
    {kSubCapability2, offsetof(LinkOptions, cap2Enable), 1u << 2, true, false, LinkLayerControl::Cap2On.low,
     LinkLayerControl::Cap2Starter.AtSocket().Mask(),
     LinkLayerControl::Cap2On.AtSocket().Mask() | LinkLayerControl::Cap2Starter.AtSocket().Mask()},
    {kSubCapability0, offsetof(LinkOptions, cap0Enable), 1u << 0, false, true, LinkLayerControl::Cap0On.low, 0,
     LinkLayerControl::Cap0On.AtSocket().Mask()},
};
static_assert(LinkLayerControl::Cap2On.high == LinkLayerControl::Cap2On.low &&
                  LinkLayerControl::Cap0On.high == LinkLayerControl::Cap0On.low,
              "one-bit enables");

// The port's option allows the capability.
bool Allowed(const LinkOptions* options, const Capability& cap) {
    return reinterpret_cast<const uint8_t*>(options)[cap.option] != 0;
}

// The capability bits of the port's LinkCapabilities register.
uint32_t ReadLinkCapabilities(const PortRecord* port) {
    return regs::Read(PhyOf(port), FieldAt(port, regs::LinkCapabilities::Capabilities));
}

// The capability's enable bit in the port's LinkLayerControl (where the
// register's choice puts it) turned on, with set, when it reads clear, or
// turned off, clearing the capability's off bits, when it reads set. True
// when it wrote.
LINKINIT_CALLEE_POPS bool Switch(PortRecord* port, const Capability& cap, bool on, uint32_t set) {
    const uint16_t offset = FieldAt(port, LinkLayerControl::Cap0On).offset;
    const ConfigFunction link = LinkOf(port);
    const uint32_t value = Read32(link, offset);
    const uint32_t enable = 1u << cap.on;
    if (((value & enable) != 0) == on) return false;
    Write32(link, offset, on ? value | enable | set : value & ~cap.off);
    return true;
}

// On: the Cap0PhyRegister fields to the port's options (when its tuning is
// on), then the enable bit set with set when it reads clear (EnableCap0 with
// capability 0's row). Off: the enable bit cleared when it reads set
// (DisableCap0, DisableCap2). True when it wrote. Out of line: one copy for
// both ends of the link.
[[gnu::noinline]] LINKINIT_CALLEE_POPS bool SetCapability(PortRecord* port, const LinkOptions* options,
                                                          const Capability& cap, bool on, uint32_t set) {
    bool wrote = false;
    if (on && cap.tuned && options->cap0Tune != 0) {
        // Options wider than their field count with the bits that fit, in the check as in the write.
        const regs::Field high = FieldAt(port, Cap0PhyRegister::High);
        const regs::Field low = FieldAt(port, Cap0PhyRegister::Low);
        const uint32_t fields = high.Mask() | low.Mask();
        const uint32_t want = high.Place(options->cap0FieldHigh) | low.Place(options->cap0FieldLow);
        const ConfigFunction phy = PhyOf(port);
        const uint32_t value = Read32(phy, high.offset);
        if ((value & fields) != want) {
            Write32(phy, high.offset, (value & ~fields) | want);
            wrote = true;
        }
    }
    if (Switch(port, cap, on, set)) wrote = true;
    return wrote;
}

// The capability on link P-Q seen from socket port P, on P then on Q. True when it wrote.
// Out of line: measured smaller than inlined into the pass.
[[gnu::noinline]] bool Negotiate(PortRecord* p, PortRecord* q, const Capability& cap) {
    const LinkOptions* const optionsP = LinkOptionsOf(p);
    const LinkOptions* const optionsQ = LinkOptionsOf(q);
    // P's option off: both ends turned off. Otherwise both on when Q allows it
    // too, the link qualifies and both ends report the capability.
    const bool on = Allowed(optionsP, cap);
    if (on) {
        if (!Allowed(optionsQ, cap)) return false;
        if (cap.fromBootOrHub && OwnerOf(p)->bootSocket == 0 && p->towardHub == 0) return false;
        const uint32_t capsP = ReadLinkCapabilities(p);
        const uint32_t capsQ = ReadLinkCapabilities(q);
        if ((capsP & capsQ & cap.bit) == 0) return false;
    }
    // P first, then Q: each end is set whether or not the other wrote.
    const bool wroteP = SetCapability(p, optionsP, cap, on, cap.starter);
    return SetCapability(q, optionsQ, cap, on, 0) || wroteP;
}

}  // namespace

bool SetupLinkFeatures(TopologyContext* ctx) {
    bool changed = false;
    for (const Capability& cap : kCapabilities) {
        ReportSubStep(ctx, cap.subStep);
        // The hub revision 0x13 fix comes with the capability 2 pass, before it.
        if (&cap == kCapabilities) ApplyHubRevision13Fix(ctx);
        ForEachActiveSocketPort(ctx, [&](PortRecord* p, unsigned) {
            // An unpaired port has no known other end: both passes leave it untouched.
            PortRecord* q = PeerOf(p);
            if (q != nullptr && Negotiate(p, q, cap)) changed = true;
        });
    }
    ReportSubStep(ctx, kSubHubLinkParameters);
    TuneHubPorts(ctx);
    ApplyHubLinkParamsToHubPorts(ctx);
    return changed;
}

}  // namespace linkinit
