#include <stddef.h>

#include "common/records.h"
#include "common/report.h"
#include "common/reset_requests.h"
#include "link_speed/link_speed.h"
#include "platform/config_access.h"
#include "regs/access.h"
#include "regs/port_phy.h"

namespace linkinit {
namespace {

using regs::PhyControl;
using regs::WindowSelect;

// Hub revision gates.
constexpr uint8_t kHubRevisionSequence = 0x10;  // H3 from here on
constexpr uint8_t kHubRevisionB48 = 0x13;       // HubPhyAtB48 takes 0x12 from here on, 0x10 below

// The window: a selector in WindowSelect 23:16 chooses what the following
// access to the window data register reaches.
constexpr uint32_t kWindowValueMask = 0x1F;

// Socket window (the socket offsets: the socket procedure runs for socket ports by owner).
constexpr regs::Field kSocketSelector = WindowSelect::Selector.AtSocket();
constexpr uint16_t kSocketWindowData = regs::SocketWindowData::kOffset;
constexpr uint8_t kSocketSelectorValue = 0x06;
constexpr uint8_t kSocketSelectorConstant = 0x00;
constexpr uint8_t kSocketSelectorFixed = 0x02;
constexpr uint32_t kSocketFixedValue = 0x142;

// The constant behind selector 0x00: its speed part for selectedSpeed 1 or
// any other, ORed with its low byte, which is the socket kind's.
constexpr uint32_t kSocketWindowSpeed1 = 0x94400;
constexpr uint32_t kSocketWindowOtherSpeed = 0x94800;
constexpr uint8_t kOtherSocket = 0x4A;
constexpr uint8_t kRevision4Profile2 = 0x4D;
constexpr uint8_t kRevision5OrLater = 0x48;
constexpr uint16_t kSocketDevice40 = 0x2C40;
constexpr uint16_t kSocketDevice70 = 0x2C70;
constexpr uint8_t kProfileVariant = 2;

// Hub window (the hub offsets), and bit 1 of the low byte of LinkStatus.
constexpr regs::Field kHubSelector = WindowSelect::Selector.AtHub();
using regs::HubWindowData;
constexpr uint8_t kHubSelectorValue = 0x05;
constexpr uint8_t kHubSelectorFixed = 0x02;

// H3: each step reads its register once and writes it `writes` times,
// (value read AND keep) OR the step's next values of kHubRevisionSequenceSets.
#pragma pack(push, 1)
struct SequenceStep {
    uint8_t dword;  // HubPhyDword of the register
    uint32_t keep;
    uint8_t writes;
};
#pragma pack(pop)
constexpr SequenceStep Step(uint16_t offset, uint32_t keep, uint8_t writes) {
    return {HubPhyDword(offset), keep, writes};
}
constexpr SequenceStep kHubRevisionSequenceSteps[] = {
    Step(regs::HubPhyAtA00::kOffset, 0xFFBF74FF, 1), Step(regs::HubPhyAtA08::kOffset, 0xFFFFFF0F, 3),
    Step(regs::HubPhyAt984::kOffset, 0xFFFCFFFF, 1), Step(regs::HubPhyAt900::kOffset, 0xFCFFFFFF, 3),
    Step(regs::HubPhyAtA40::kOffset, 0xFFFFFFFF, 1), Step(regs::HubPhyAtA44::kOffset, 0xC867FFFF, 1),
};
constexpr uint32_t kHubRevisionSequenceSets[] = {
    0x08A07400,                          // A00
    0x80,       0x40,       0x00,        // A08
    0x000C0000,                          // 984
    0x01000000, 0x02000000, 0x03000000,  // 900
    0x1C,                                // A40
    0x08600000,                          // A44
};
constexpr unsigned SequenceWrites() {
    unsigned n = 0;
    for (const SequenceStep& step : kHubRevisionSequenceSteps) n += step.writes;
    return n;
}
static_assert(SequenceWrites() == sizeof(kHubRevisionSequenceSets) / sizeof(kHubRevisionSequenceSets[0]),
              "one value for each write of the sequence");

// HubPhyAtB48, on every active hub port.
constexpr uint32_t kHubB48Late = 0x12;
constexpr uint32_t kHubB48Early = 0x10;

// Overrides: one register per array, a fixed change before ElectricalB's
// pairs, then each enabled pair puts its value (masked) into its field.
using regs::ElectricalA;
using regs::ElectricalB;
using regs::HubElectricalC;
using regs::SocketElectricalC;
// A pair's field as its low bit and its all-ones value (the register is the
// layout's); every pair's field is at most a byte wide.
struct PairBits {
    uint8_t low;
    uint8_t ones;
};
// Not constexpr: reached only for a field wider than a byte, which makes the layouts no constant.
inline void PairFieldTooWide() {}
constexpr PairBits BitsOf(regs::Field f) {
    if (f.high - f.low > 7) PairFieldTooWide();
    return {f.low, static_cast<uint8_t>(f.Mask() >> f.low)};
}
#pragma pack(push, 1)
struct OverrideLayout {
    uint16_t offset;
    PairBits pairs[3];
};
#pragma pack(pop)
// Bits 19:17 of ElectricalB cleared and bit 16 set before its pairs.
constexpr uint32_t kElectricalBClear = 0x000E0000;
constexpr uint32_t kElectricalBSet = 0x00010000;
// [on the hub's bus][array]: the registers of both kinds are chosen by the bus.
static_assert(ElectricalA::kChoice == regs::Choice::kByBus && ElectricalB::kChoice == regs::Choice::kByBus,
              "the overrides take the hub's offsets by the bus");
// The arrays follow each other in SpeedSettings, in the layouts' order.
static_assert(offsetof(SpeedSettings, overrideB) == offsetof(SpeedSettings, overrideA) + sizeof(OverridePair) * 3 &&
                  offsetof(SpeedSettings, overrideC) == offsetof(SpeedSettings, overrideB) + sizeof(OverridePair) * 3,
              "the override arrays in order");
constexpr OverrideLayout Layout(uint16_t offset, regs::Field p0, regs::Field p1, regs::Field p2) {
    return {offset, {BitsOf(p0), BitsOf(p1), BitsOf(p2)}};
}
constexpr OverrideLayout kOverrideLayouts[2][3] = {
    {
        Layout(ElectricalA::kSocketOffset, ElectricalA::Pair0.AtSocket(), ElectricalA::Pair1.AtSocket(),
               ElectricalA::Pair2.AtSocket()),
        Layout(ElectricalB::kSocketOffset, ElectricalB::Pair0.AtSocket(), ElectricalB::Pair1.AtSocket(),
               ElectricalB::Pair2.AtSocket()),
        Layout(SocketElectricalC::kOffset, SocketElectricalC::Pair0, SocketElectricalC::Pair1,
               SocketElectricalC::Pair2),
    },
    {
        Layout(ElectricalA::kHubOffset, ElectricalA::Pair0.AtHub(), ElectricalA::Pair1.AtHub(),
               ElectricalA::Pair2.AtHub()),
        Layout(ElectricalB::kHubOffset, ElectricalB::Pair0.AtHub(), ElectricalB::Pair1.AtHub(),
               ElectricalB::Pair2.AtHub()),
        Layout(HubElectricalC::kOffset, HubElectricalC::Pair0, HubElectricalC::Pair1, HubElectricalC::Pair2),
    },
};
constexpr unsigned kOverrideB = 1;

// The caller's overrideB pairs on a socket port: pair 0 defaults to (1, 1), pair 1 is always (1, 2).
constexpr OverridePair kDefaultPair0 = {1, 1};
constexpr OverridePair kFixedPair1 = {1, 2};

// The low byte of the socket's kind.
uint8_t KindOf(const NodeRecord* socket) {
    if (DeviceIs(socket, kSocketDevice40, 4) && ContextOf(socket)->electricalProfile == kProfileVariant)
        return kRevision4Profile2;
    if (DeviceAtLeast(socket, kSocketDevice40, 5) || DeviceAtLeast(socket, kSocketDevice70, 0))
        return kRevision5OrLater;
    return kOtherSocket;
}

// Without a SpeedSettings record the window value step does its read only.
void SocketWindow(const PortRecord* port, ConfigFunction phy, const SpeedSettings* settings, uint8_t speed) {
    const uint32_t select = Read32(phy, kSocketSelector.offset);
    if (settings != nullptr && settings->windowEnable != 0) {
        using regs::SocketWindowData;
        Write32(phy, kSocketSelector.offset,
                (select & ~kSocketSelector.Mask()) | kSocketSelector.Place(kSocketSelectorValue));
        regs::Update32(phy, regs::Bits{kSocketWindowData, SocketWindowData::Value.Mask()},
                       SocketWindowData::Value.Place(settings->windowValue & kWindowValueMask) |
                           SocketWindowData::ValueEnable.Mask());
    }
    regs::Update32(phy, kSocketSelector, kSocketSelectorConstant);
    const uint32_t speedPart = speed == 1 ? kSocketWindowSpeed1 : kSocketWindowOtherSpeed;
    Write32(phy, kSocketWindowData, speedPart | KindOf(OwnerOf(port)));
    regs::Update32(phy, kSocketSelector, kSocketSelectorFixed);
    Write32(phy, kSocketWindowData, kSocketFixedValue);
}

void HubRevisionSequence(ConfigFunction phy) {
    const uint32_t* set = kHubRevisionSequenceSets;
    for (const SequenceStep& step : kHubRevisionSequenceSteps) {
        const uint32_t offset = HubPhyOffset(step.dword);
        const uint32_t value = Read32(phy, offset) & step.keep;
        for (unsigned i = 0; i < step.writes; ++i) Write32(phy, offset, value | *set++);
    }
}

// After the value step: the fixed selector, bit 16 of the window data cleared
// and bit 6 set, bit 1 of LinkStatus's low byte set.
constexpr regs::Field kLinkStatusBit1 = regs::LinkStatus::Bit1.AtHub();
static_assert(kLinkStatusBit1.high < 8, "LinkStatus bit 1 in the register's low byte");
constexpr regs::Change kHubWindowFixed[] = {
    {kHubSelector.offset, 32, kHubSelector.Mask(), kHubSelector.Place(kHubSelectorFixed)},
    {HubWindowData::kOffset, 32, HubWindowData::Bit16.Mask(), 0},
    {HubWindowData::kOffset, 32, 0, HubWindowData::Bit6.Mask()},
    {kLinkStatusBit1.offset, 8, kLinkStatusBit1.Mask(), kLinkStatusBit1.Mask()},
};

void HubWindow(const PortRecord* port, ConfigFunction phy, const SpeedSettings* settings) {
    const TopologyContext* ctx = ContextOf(port);
    const uint32_t select = Read32(phy, kHubSelector.offset);
    if (settings != nullptr && settings->windowEnable != 0) {
        Write32(phy, kHubSelector.offset, (select & ~kHubSelector.Mask()) | kHubSelector.Place(kHubSelectorValue));
        regs::Update32(phy,
                       regs::Bits{HubWindowData::kOffset, HubWindowData::Value.Mask() | HubWindowData::Bit20.Mask()},
                       settings->windowValue & kWindowValueMask);
    }
    regs::Apply(phy, kHubWindowFixed);
    if (ctx->nodes[LINKINIT_HUB].revision >= kHubRevisionSequence) HubRevisionSequence(phy);
}

// The port's SpeedSettings for the speed; null for no committed speed.
SpeedSettings* SettingsAt(const PortRecord* port, uint8_t speed) {
    if (speed < 1 || speed > 3) return nullptr;
    return &LinkOptionsOf(port)->speed[speed - 1];
}

// One array's register: read once, ElectricalB's fixed change, the enabled pairs, written once.
void ApplyOverride(ConfigFunction phy, const OverrideLayout& layout, const OverridePair* pairs, bool arrayB) {
    uint32_t value = Read32(phy, layout.offset);
    if (arrayB) value = (value & ~kElectricalBClear) | kElectricalBSet;
    for (unsigned i = 0; i < 3; ++i) {
        if (pairs[i].enable == 0) continue;
        const PairBits bits = layout.pairs[i];
        const uint32_t ones = bits.ones;
        value = (value & ~(ones << bits.low)) | (pairs[i].value & ones) << bits.low;
    }
    Write32(phy, layout.offset, value);
}

void AmendOverrideB(SpeedSettings* settings) {
    if (settings->overrideB[0].enable == 0) settings->overrideB[0] = kDefaultPair0;
    settings->overrideB[1] = kFixedPair1;
}

// speed: selectedSpeed, which stays as it is while the ports are programmed.
void ProgramPort(PortRecord* port, unsigned portIndex, uint8_t speed) {
    TopologyContext* ctx = ContextOf(port);
    const bool socketPort = IsSocketPort(port);
    ReportSubStep(ctx, static_cast<uint8_t>(portIndex));
    ReportDetail(ctx, kDetailPortStart);
    SpeedSettings* settings = SettingsAt(port, speed);
    ReportDetail(ctx, kDetailSettings);
    const ConfigFunction phy = PhyOf(port);
    // The overrides and PhyControl take the hub's offsets on the hub's bus.
    const bool hubBus = OnHubBus(port);
    if (socketPort) {
        SocketWindow(port, phy, settings, speed);
    } else {
        HubWindow(port, phy, settings);
    }
    ReportDetail(ctx, kDetailWindow);
    // With no committed speed there are no overrides: their registers are not touched and the block is not amended.
    if (settings != nullptr) {
        // Amended before the arrays are applied: only overrideB's own application reads what it changes.
        if (socketPort) AmendOverrideB(settings);
        const OverrideLayout* layouts = kOverrideLayouts[hubBus ? 1 : 0];
        // Array a of the three, as bytes of the record: they follow each other (asserted above).
        const uint8_t* arrays = reinterpret_cast<const uint8_t*>(settings) + offsetof(SpeedSettings, overrideA);
        for (unsigned a = 0; a < 3; ++a)
            ApplyOverride(phy, layouts[a],
                          reinterpret_cast<const OverridePair*>(arrays + a * sizeof(settings->overrideA)),
                          a == kOverrideB);
    }
    ReportDetail(ctx, kDetailOverrides);
    const bool highSpeed = speed == 2 || speed == 3;
    // PhyControl's offset chosen once for its three updates.
    static_assert(PhyControl::kChoice == regs::Choice::kByBus, "PhyControl's offset follows the bus");
    regs::Update32(phy, PhyControl::HighSpeed.At(hubBus), highSpeed ? 1 : 0);
    regs::Set32(phy, PhyControl::Bit13.At(hubBus));
    regs::Set32(phy, PhyControl::Bit7.At(hubBus));
}

}  // namespace

SpeedSettings* SelectSpeedSettings(const PortRecord* port, const HostBlock* host) {
    return SettingsAt(port, host->context.selectedSpeed);
}

void ProgramNodePorts(NodeRecord* node, HostBlock* host) {
    for (unsigned p = 0, limit = PortLimit(node); p < limit; ++p) {
        if (node->ports[p].active != 0) ProgramPort(&node->ports[p], p, host->context.selectedSpeed);
    }
}

void ProgramLinkElectricals(TopologyContext* ctx) {
    HostBlock* host = HostOf(ctx);
    ReportStep(ctx, kStepSocketElectricals);
    // The sockets, then the hub under its own step.
    for (unsigned n = 0; n < 3; ++n) {
        if (n == LINKINIT_HUB) ReportStep(ctx, kStepHubElectricals);
        if (ctx->nodes[n].present != 0) ProgramNodePorts(&ctx->nodes[n], host);
    }
    NodeRecord* hub = Hub(ctx);
    const uint32_t b48 = hub->revision >= kHubRevisionB48 ? kHubB48Late : kHubB48Early;
    ForEachHubPort(ctx, true, [&](const PortRecord* port, unsigned) {
        Update32(PhyOf(port), regs::HubPhyAtB48::kOffset, 0, b48);
    });
    ApplyLinkFeatureEnables(ctx);
    ReportPhase(ctx, kPhaseElectricalsDone);
    RecordRequest(kRequestElectrical, ctx, host);
}

}  // namespace linkinit
