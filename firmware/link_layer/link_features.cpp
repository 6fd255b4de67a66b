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
// these values. Packed.
#pragma pack(push, 1)
struct Capability {
    uint8_t subStep;               // reported before the pass
    uint8_t LinkOptions::*option;  // the option that allows it
    uint8_t bit;                   // its bit in the Capabilities field of LinkCapabilities, as a value of the field
    bool fromBootOrHub;            // negotiated only from the boot socket or a port toward the hub
    bool tuned;                    // the Cap0PhyRegister tuning comes first on each end
    regs::PackedField on;          // its enable bit in LinkLayerControl
    uint32_t starter;              // LinkLayerControl bits set with it on port P, which starts the negotiation
    uint32_t off;                  // LinkLayerControl bits cleared when P's option is off and the enable bit is set
};
#pragma pack(pop)
constexpr Capability kCapabilities[2] = {
    {kSubCapability2, &LinkOptions::cap2Enable, 0x4, true, false, regs::PackedField::Of(LinkLayerControl::Cap2On),
     LinkLayerControl::Cap2Starter(1).set, (LinkLayerControl::Cap2On(0) + LinkLayerControl::Cap2Starter(0)).clear},
    {kSubCapability0, &LinkOptions::cap0Enable, 0x1, false, true, regs::PackedField::Of(LinkLayerControl::Cap0On), 0,
     LinkLayerControl::Cap0On(0).clear},
};

// The port's option allows the capability.
bool Allowed(const LinkOptions* options, const Capability& cap) { return options->*cap.option != 0; }

// The capability bits of the port's LinkCapabilities register.
uint32_t ReadLinkCapabilities(const PortRecord* port) { return Read(port, regs::LinkCapabilities::Capabilities); }

// The capability's enable bit in the port's LinkLayerControl (where the
// register's choice puts it) turned on, with set, when it reads clear, or
// turned off, clearing the capability's off bits, when it reads set (with
// starter, the starter bits set with it). True when it wrote.
LINKINIT_CALLEE_POPS bool Switch(PortRecord* port, const Capability& cap, bool on, bool starter) {
    const bool hub = HubOffsets(port, LinkLayerControl::kChoice);
    const regs::Function<regs::PortLinkFunction> link = LinkOf(port);
    const uint32_t value = regs::Read(link, hub, LinkLayerControl::Whole);
    if ((cap.on.Of(value) != 0) == on) return false;
    // The bits are the row's, from the register's fields.
    regs::WriteOver(link, hub, value,
                    on ? regs::TableBits<LinkLayerControl>(0, cap.on.Mask() | (starter ? cap.starter : 0))
                       : regs::TableBits<LinkLayerControl>(cap.off, 0));
    return true;
}

// On: the Cap0PhyRegister fields to the port's options (when its tuning is
// on), then the enable bit set with set when it reads clear (EnableCap0 with
// capability 0's row). Off: the enable bit cleared when it reads set
// (DisableCap0, DisableCap2). True when it wrote. Out of line: one copy for
// both ends of the link.
[[gnu::noinline]] LINKINIT_CALLEE_POPS bool SetCapability(PortRecord* port, const LinkOptions* options,
                                                          const Capability& cap, bool on, bool starter) {
    bool wrote = false;
    if (on && cap.tuned && options->cap0Tune != 0) {
        // Options wider than their field count with the bits that fit, in the check as in the write.
        const regs::Value<Cap0PhyRegister> want =
            Cap0PhyRegister::High.Masked(options->cap0FieldHigh) + Cap0PhyRegister::Low.Masked(options->cap0FieldLow);
        const bool hub = HubOffsets(port, Cap0PhyRegister::kChoice);
        const regs::Function<regs::PortPhyFunction> phy = PhyOf(port);
        const uint32_t value = regs::Read(phy, hub, Cap0PhyRegister::Whole);
        if (!want.IsIn(value)) {
            regs::WriteOver(phy, hub, value, want);
            wrote = true;
        }
    }
    if (Switch(port, cap, on, starter)) wrote = true;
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
    const bool wroteP = SetCapability(p, optionsP, cap, on, true);
    return SetCapability(q, optionsQ, cap, on, false) || wroteP;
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
