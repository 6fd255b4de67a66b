#include "common/records.h"
#include "link_layer/link_layer_ops.h"
#include "platform/config_access.h"
#include "regs/access.h"
#include "regs/hub_functions.h"
#include "regs/port_link.h"
#include "regs/port_phy.h"

namespace linkinit {
namespace {

using namespace regs;

constexpr uint8_t kRevision10 = 0x10;
constexpr uint8_t kRevision13 = 0x13;

// Revision 0x10 early fixes, group 1: plain physical layer writes, the value by port 0 / port 1.
#pragma pack(push, 1)
struct PerPortWrite {
    Offset<PortPhyFunction> at;
    uint32_t value[2];
};
#pragma pack(pop)
constexpr PerPortWrite kEarlyPhyWrites[3] = {
    {OffsetIn<HubPhyAtBE4>(), {0x0000000C, 0x0000000C}},
    {OffsetIn<HubPhyAtBE0>(), {0x00000018, 0x001C0000}},
    {OffsetIn<HubPhyAtF00>(), {0, 0}},
};

// Group 2: plain writes to fixed hub functions, once, also when a port is inactive.
// Packed: the device, function and offset take 20 bits, so seven bytes a row.
#pragma pack(push, 1)
struct FixedWrite {
    uint32_t at : 24;  // regs::BusRegister of the register
    uint32_t value;
};
#pragma pack(pop)
static_assert(sizeof(FixedWrite) == 7, "FixedWrite size");
template <class Reg, class Tag>
constexpr FixedWrite Fixed(FunctionId<Tag> function, Value<Reg> whole) {
    return {BusRegister<Reg>(function), whole.set};
}
constexpr FixedWrite kEarlyHubWrites[13] = {
    Fixed(kHubFunction13_3, Hub13F3At280::Whole(0)),      Fixed(kHubPortPhy[0], HubPhyAt280::Whole(0)),
    Fixed(kHubFunction14_0, Hub14F0At280::Whole(0)),      Fixed(kHubTuning, HubTuningAt1D4::Whole(0x00000003)),
    Fixed(kHubTuning, HubTuningAt110::Whole(0x00008000)), Fixed(kHubTuning, HubTuningAt118::Whole(0x00008000)),
    Fixed(kHubTuning, HubTuningAt194::Whole(0x00800000)), Fixed(kHubTuning, HubTuningAt19C::Whole(0x00800000)),
    Fixed(kHubTuning, HubTuningAt134::Whole(0x0000002F)), Fixed(kHubTuning, HubTuningAt130::Whole(0x0000002F)),
    Fixed(kHubTuning, HubTuningAt128::Whole(0x00003233)), Fixed(kHubTuning, HubTuningAt140::Whole(0x0000007F)),
    Fixed(kHubTuning, HubTuningAt144::Whole(0x00000077)),
};

// Group 3: HubPhyAtD58 13:8 cleared, 15:14 set, and bit 8 set on port 1 only;
// then plain writes to the link parameter bytes, LinkParamMode first 0x0C and last 0x04.
constexpr Change kEarlyLinkWrites[6] = {
    WholeRow(LinkParamMode::Whole(0x0C)), WholeRow(LinkParam82::Whole(0x0080)), WholeRow(LinkParam81::Whole(0x0F)),
    WholeRow(LinkParam8E::Whole(0x802F)), WholeRow(LinkParam85::Whole(0x20)),   WholeRow(LinkParamMode::Whole(0x04)),
};

// The physical layer values written into every active hub port on every revision.
constexpr Change kHubPhyValues[3] = {
    WholeRow(HubPhyAtB34::Whole(0xA4000660)),
    WholeRow(HubPhyAtB40::Whole(0x00000008)),
    WholeRow(HubPhyAtB30::Whole(0x0555438C)),
};

// The port's place in its node's record, from its portIndex (PortPosition without the division).
unsigned PortIndexOf(const PortRecord* port) { return port->portIndex != 0 ? 1 : 0; }

bool HubAtRevision(TopologyContext* ctx, uint8_t revision) {
    const NodeRecord* hub = Hub(ctx);
    return hub->present != 0 && hub->revision == revision;
}

// The revision of the hub a port belongs to. The steps gated by it test it
// themselves: one test in the step instead of one at each pass.
uint8_t RevisionOf(const PortRecord* port) { return OwnerOf(port)->revision; }

// The standard mode bit set, or in the alternate mode cleared and then the
// alternate enable set. True when the mode bit had to change.
LINKINIT_CALLEE_POPS bool SetPhyMode(PortRecord* port) {
    if (RevisionOf(port) < kRevision13) return false;
    const bool altMode = HostOf(ContextOf(port))->hubPhyAltMode != 0;
    const Function<PortPhyFunction> phy = PhyOf(port);
    const uint32_t value = Read(phy, HubPhyMode::Whole);
    // The bit changes when it reads set in the alternate mode, or clear in the standard mode.
    const bool change = (HubPhyMode::Standard.Of(value) != 0) == altMode;
    if (change) WriteFlipped(phy, value, HubPhyMode::Standard);
    if (altMode) Modify(phy, HubPhyAltControl::AltEnable(1));
    return change;
}

// The bits set in the port's HubPhyFixes. Out of line: one copy for both fixes.
[[gnu::noinline]] LINKINIT_CALLEE_POPS bool SetPhyFixes(PortRecord* port, uint32_t bits) {
    linkinit::Modify(port, TableBits<HubPhyFixes>(0, bits));
    return false;
}

LINKINIT_CALLEE_POPS bool Revision13Fix(PortRecord* port) {
    if (RevisionOf(port) != kRevision13) return false;
    return SetPhyFixes(port, (HubPhyFixes::Bit21(1) + HubPhyFixes::Bit19(1)).set);
}

LINKINIT_CALLEE_POPS bool EarlyPhyWrites(PortRecord* port) {
    const unsigned index = PortIndexOf(port);
    const Function<PortPhyFunction> phy = PhyOf(port);
    for (const PerPortWrite& w : kEarlyPhyWrites) WriteNamed(phy, w.at, w.value[index]);
    return false;
}

LINKINIT_CALLEE_POPS bool EarlyTuneAndLinkWrites(PortRecord* port) {
    linkinit::Modify(port, HubPhyAtD58::Bits15_14.Ones() + HubPhyAtD58::Bits13_8.Masked(PortIndexOf(port)));
    Apply(LinkOf(port), kEarlyLinkWrites);
    return false;
}

LINKINIT_CALLEE_POPS bool HubPhyValues(PortRecord* port) {
    Apply(PhyOf(port), kHubPhyValues);
    return false;
}

LINKINIT_CALLEE_POPS bool LateRevisionFix(PortRecord* port) {
    if (RevisionOf(port) < kRevision13) return false;
    return SetPhyFixes(port, HubPhyFixes::Bit14(1).set);
}

}  // namespace

bool ApplyHubPhyAltMode(TopologyContext* ctx) { return RunOnActivePorts(Hub(ctx), SetPhyMode); }

void ApplyHubRevision13Fix(TopologyContext* ctx) { RunOnActivePorts(Hub(ctx), Revision13Fix); }

void ApplyHubRevision10Fixes(TopologyContext* ctx) {
    if (!HubAtRevision(ctx, kRevision10) || OptionsOf(ctx, Hub(ctx))->node.hubEarlyFixes == 0) return;
    RunOnActivePorts(Hub(ctx), EarlyPhyWrites);
    // The hub bus's address: each row adds its function and offset in one addition, which gives
    // the register's own address (a function whose register 0 is the row's register).
    const Function<WholeBus> bus = HubFunction(ctx, kBusBase);
    for (const FixedWrite& w : kEarlyHubWrites) WriteOnBus(bus, w.at, w.value);
    RunOnActivePorts(Hub(ctx), EarlyTuneAndLinkWrites);
}

void ReapplyHubPhyValues(TopologyContext* ctx) { RunOnActivePorts(Hub(ctx), HubPhyValues); }

void ApplyHubLateRevisionFix(TopologyContext* ctx) { RunOnActivePorts(Hub(ctx), LateRevisionFix); }

}  // namespace linkinit
