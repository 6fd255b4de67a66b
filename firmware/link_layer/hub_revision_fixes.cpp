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
    uint16_t offset;
    uint32_t value[2];
};
#pragma pack(pop)
constexpr PerPortWrite kEarlyPhyWrites[3] = {
    {HubPhyAtBE4::kOffset, {0x0000000C, 0x0000000C}},
    {HubPhyAtBE0::kOffset, {0x00000018, 0x001C0000}},
    {HubPhyAtF00::kOffset, {0, 0}},
};

// Group 2: plain writes to fixed hub functions, once, also when a port is inactive.
// Packed: the device, function and offset take 20 bits, so seven bytes a row.
#pragma pack(push, 1)
struct FixedWrite {
    uint32_t at : 24;  // the function's device and function with the offset, as a ConfigAddress on bus 0 places them
    uint32_t value;
};
#pragma pack(pop)
static_assert(sizeof(FixedWrite) == 7, "FixedWrite size");
constexpr FixedWrite Fixed(FunctionNumber function, uint16_t offset, uint32_t value) {
    return {ConfigAddress(0, 0, function.device, function.function, offset), value};
}
constexpr FixedWrite kEarlyHubWrites[13] = {
    Fixed(kHubFunction13_3, Hub13F3At280::kOffset, 0),      Fixed(kHubPortPhy[0], HubPhyAt280::kOffset, 0),
    Fixed(kHubFunction14_0, Hub14F0At280::kOffset, 0),      Fixed(kHubTuning, HubTuningAt1D4::kOffset, 0x00000003),
    Fixed(kHubTuning, HubTuningAt110::kOffset, 0x00008000), Fixed(kHubTuning, HubTuningAt118::kOffset, 0x00008000),
    Fixed(kHubTuning, HubTuningAt194::kOffset, 0x00800000), Fixed(kHubTuning, HubTuningAt19C::kOffset, 0x00800000),
    Fixed(kHubTuning, HubTuningAt134::kOffset, 0x0000002F), Fixed(kHubTuning, HubTuningAt130::kOffset, 0x0000002F),
    Fixed(kHubTuning, HubTuningAt128::kOffset, 0x00003233), Fixed(kHubTuning, HubTuningAt140::kOffset, 0x0000007F),
    Fixed(kHubTuning, HubTuningAt144::kOffset, 0x00000077),
};

// Group 3: HubPhyAtD58 13:8 cleared, 15:14 set, and bit 8 set on port 1 only;
// then plain writes to the link parameter bytes, LinkParamMode first 0x0C and last 0x04.
constexpr uint32_t kEarlyPhyTuneClear = HubPhyAtD58::Bits13_8.Mask();
constexpr uint32_t kEarlyPhyTuneSet = 0x0000C000;
constexpr uint32_t kEarlyPhyTunePort1 = 1u << 8;
constexpr Change kEarlyLinkWrites[6] = {
    {LinkParamMode::kOffset, 8, kWhole, 0x0C}, {LinkParam82::kOffset, 16, kWhole, 0x0080},
    {LinkParam81::kOffset, 8, kWhole, 0x0F},   {LinkParam8E::kOffset, 16, kWhole, 0x802F},
    {LinkParam85::kOffset, 8, kWhole, 0x20},   {LinkParamMode::kOffset, 8, kWhole, 0x04},
};

// The physical layer values written into every active hub port on every revision.
constexpr Change kHubPhyValues[3] = {
    {HubPhyAtB34::kOffset, 32, kWhole, 0xA4000660},
    {HubPhyAtB40::kOffset, 32, kWhole, 0x00000008},
    {HubPhyAtB30::kOffset, 32, kWhole, 0x0555438C},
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
    constexpr uint32_t standard = HubPhyMode::Standard.Mask();
    const bool altMode = HostOf(ContextOf(port))->hubPhyAltMode != 0;
    const ConfigFunction phy = PhyOf(port);
    const uint32_t value = Read32(phy, HubPhyMode::kOffset);
    // The bit changes when it reads set in the alternate mode, or clear in the standard mode.
    const bool change = ((value & standard) != 0) == altMode;
    if (change) Write32(phy, HubPhyMode::kOffset, value ^ standard);
    if (altMode) Set32(phy, HubPhyAltControl::AltEnable);
    return change;
}

// The bits set in the port's HubPhyFixes. Out of line: one copy for both fixes.
[[gnu::noinline]] LINKINIT_CALLEE_POPS bool SetPhyFixes(PortRecord* port, uint32_t bits) {
    Update32(PhyOf(port), Bits{HubPhyFixes::kOffset, 0}, bits);
    return false;
}

LINKINIT_CALLEE_POPS bool Revision13Fix(PortRecord* port) {
    if (RevisionOf(port) != kRevision13) return false;
    return SetPhyFixes(port, HubPhyFixes::Bit21.Mask() | HubPhyFixes::Bit19.Mask());
}

LINKINIT_CALLEE_POPS bool EarlyPhyWrites(PortRecord* port) {
    const unsigned index = PortIndexOf(port);
    const ConfigFunction phy = PhyOf(port);
    for (const PerPortWrite& w : kEarlyPhyWrites) Write32(phy, w.offset, w.value[index]);
    return false;
}

LINKINIT_CALLEE_POPS bool EarlyTuneAndLinkWrites(PortRecord* port) {
    const uint32_t set = kEarlyPhyTuneSet | PortIndexOf(port) * kEarlyPhyTunePort1;
    linkinit::Update32(PhyOf(port), HubPhyAtD58::kOffset, kEarlyPhyTuneClear, set);
    Apply(LinkOf(port), kEarlyLinkWrites);
    return false;
}

LINKINIT_CALLEE_POPS bool HubPhyValues(PortRecord* port) {
    Apply(PhyOf(port), kHubPhyValues);
    return false;
}

LINKINIT_CALLEE_POPS bool LateRevisionFix(PortRecord* port) {
    if (RevisionOf(port) < kRevision13) return false;
    return SetPhyFixes(port, HubPhyFixes::Bit14.Mask());
}

}  // namespace

bool ApplyHubPhyAltMode(TopologyContext* ctx) { return RunOnActivePorts(Hub(ctx), SetPhyMode); }

void ApplyHubRevision13Fix(TopologyContext* ctx) { RunOnActivePorts(Hub(ctx), Revision13Fix); }

void ApplyHubRevision10Fixes(TopologyContext* ctx) {
    if (!HubAtRevision(ctx, kRevision10) || OptionsOf(ctx, Hub(ctx))->node.hubEarlyFixes == 0) return;
    RunOnActivePorts(Hub(ctx), EarlyPhyWrites);
    // The hub bus's address: each row adds its function and offset in one addition, which gives
    // the register's own address (a function whose register 0 is the row's register).
    const uint32_t bus = HubFunction(ctx, FunctionNumber{0, 0}).base;
    for (const FixedWrite& w : kEarlyHubWrites) Write32(ConfigFunction{bus + w.at}, 0, w.value);
    RunOnActivePorts(Hub(ctx), EarlyTuneAndLinkWrites);
}

void ReapplyHubPhyValues(TopologyContext* ctx) { RunOnActivePorts(Hub(ctx), HubPhyValues); }

void ApplyHubLateRevisionFix(TopologyContext* ctx) { RunOnActivePorts(Hub(ctx), LateRevisionFix); }

}  // namespace linkinit
