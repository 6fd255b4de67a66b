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

// Socket window (the socket offsets: the socket procedure runs for socket ports by owner).
using regs::SocketWindowData;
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
using regs::HubWindowData;
constexpr uint8_t kHubSelectorValue = 0x05;
constexpr uint8_t kHubSelectorFixed = 0x02;

// H3: each step reads its register once and writes it `writes` times,
// (value read AND keep) OR the step's next values of kHubRevisionSequenceSets.
// Six bytes a step, its values four each, where regs::Change rows (eleven
// bytes, one per write) would take 59 bytes more.
#pragma pack(push, 1)
struct SequenceStep {
    uint8_t dword;  // HubPhyDwords index of the register
    uint32_t keep;
    uint8_t writes;
};
#pragma pack(pop)
// The bits of the register the step keeps, as the platform's table gives them.
template <class Reg>
constexpr SequenceStep Step(uint32_t keep, uint8_t writes) {
    return {HubPhyDwords::Index<Reg>(), keep, writes};
}
constexpr SequenceStep kHubRevisionSequenceSteps[] = {
    Step<regs::HubPhyAtA00>(0xFFBF74FF, 1), Step<regs::HubPhyAtA08>(0xFFFFFF0F, 3),
    Step<regs::HubPhyAt984>(0xFFFCFFFF, 1), Step<regs::HubPhyAt900>(0xFCFFFFFF, 3),
    Step<regs::HubPhyAtA40>(0xFFFFFFFF, 1), Step<regs::HubPhyAtA44>(0xC867FFFF, 1),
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
// Each pair's field as its low bit and all-ones value (the register is the
// layout's); every pair's field is at most a byte wide, or it does not compile.
#pragma pack(push, 1)
struct OverrideLayout {
    regs::Offset<regs::PortPhyFunction> at;
    regs::PackedField pairs[3];
};
#pragma pack(pop)
// Bits 19:17 of ElectricalB cleared and bit 16 set before its pairs.
// (Pair0 19:16 becomes 1, the same at either offset.)
constexpr regs::Value<ElectricalB> kElectricalBFixed = ElectricalB::Pair0(1);
// [on the hub's bus][array]: the registers of both kinds are chosen by the bus.
static_assert(ElectricalA::kChoice == regs::Choice::kByBus && ElectricalB::kChoice == regs::Choice::kByBus,
              "the overrides take the hub's offsets by the bus");
// The arrays of SpeedSettings, in the layouts' order.
constexpr OverridePair (SpeedSettings::*kOverrideArrays[3])[3] = {&SpeedSettings::overrideA, &SpeedSettings::overrideB,
                                                                  &SpeedSettings::overrideC};
template <class Reg, class P0, class P1, class P2>
constexpr OverrideLayout Layout(regs::Offset<regs::PortPhyFunction> at, P0 p0, P1 p1, P2 p2) {
    using regs::PackedField;
    return {at, {PackedField::Of(p0), PackedField::Of(p1), PackedField::Of(p2)}};
}
#define LINKINIT_LAYOUT(reg, ...) Layout<reg>(regs::OffsetIn<reg>(__VA_ARGS__), reg::Pair0, reg::Pair1, reg::Pair2)
constexpr OverrideLayout kOverrideLayouts[2][3] = {
    {LINKINIT_LAYOUT(ElectricalA, false), LINKINIT_LAYOUT(ElectricalB, false), LINKINIT_LAYOUT(SocketElectricalC)},
    {LINKINIT_LAYOUT(ElectricalA, true), LINKINIT_LAYOUT(ElectricalB, true), LINKINIT_LAYOUT(HubElectricalC)},
};
#undef LINKINIT_LAYOUT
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
void SocketWindow(const PortRecord* port, regs::Function<regs::PortPhyFunction> phy, const SpeedSettings* settings,
                  uint8_t speed) {
    const uint32_t select = regs::Read(phy, false, WindowSelect::Whole);
    if (settings != nullptr && settings->windowEnable != 0) {
        regs::WriteOver(phy, false, select, WindowSelect::Selector(kSocketSelectorValue));
        regs::Modify(phy, SocketWindowData::Value.Masked(settings->windowValue) + SocketWindowData::ValueEnable(1));
    }
    regs::Modify(phy, false, WindowSelect::Selector(kSocketSelectorConstant));
    const uint32_t speedPart = speed == 1 ? kSocketWindowSpeed1 : kSocketWindowOtherSpeed;
    regs::Write(phy, SocketWindowData::Whole.Masked(speedPart | KindOf(OwnerOf(port))));
    regs::Modify(phy, false, WindowSelect::Selector(kSocketSelectorFixed));
    regs::Write(phy, SocketWindowData::Whole(kSocketFixedValue));
}

void HubRevisionSequence(regs::Function<regs::PortPhyFunction> phy) {
    const uint32_t* set = kHubRevisionSequenceSets;
    for (const SequenceStep& step : kHubRevisionSequenceSteps) {
        const uint32_t value = HubPhyDwords::Read(phy, step.dword) & step.keep;
        for (unsigned i = 0; i < step.writes; ++i) HubPhyDwords::Write(phy, step.dword, value | *set++);
    }
}

// After the value step: the fixed selector, bit 16 of the window data cleared
// and bit 6 set, bit 1 of LinkStatus's low byte set.
constexpr regs::Change kHubWindowFixed[] = {
    regs::Row(true, WindowSelect::Selector(kHubSelectorFixed)),
    regs::Row(HubWindowData::Bit16(0)),
    regs::Row(HubWindowData::Bit6(1)),
    regs::ByteRow(true, regs::LinkStatus::Bit1, regs::LinkStatus::Bit1(1)),
};

void HubWindow(const PortRecord* port, regs::Function<regs::PortPhyFunction> phy, const SpeedSettings* settings) {
    const TopologyContext* ctx = ContextOf(port);
    const uint32_t select = regs::Read(phy, true, WindowSelect::Whole);
    if (settings != nullptr && settings->windowEnable != 0) {
        regs::WriteOver(phy, true, select, WindowSelect::Selector(kHubSelectorValue));
        regs::Modify(phy, HubWindowData::Value.Masked(settings->windowValue) + HubWindowData::Bit20(0));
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
void ApplyOverride(regs::Function<regs::PortPhyFunction> phy, const OverrideLayout& layout, const OverridePair* pairs,
                   bool arrayB) {
    uint32_t value = regs::ReadNamed(phy, layout.at);
    if (arrayB) value = kElectricalBFixed.In(value);
    for (unsigned i = 0; i < 3; ++i) {
        if (pairs[i].enable == 0) continue;
        value = layout.pairs[i].Assign(value, pairs[i].value);
    }
    regs::WriteNamed(phy, layout.at, value);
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
    const regs::Function<regs::PortPhyFunction> phy = PhyOf(port);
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
        for (unsigned a = 0; a < 3; ++a) ApplyOverride(phy, layouts[a], settings->*kOverrideArrays[a], a == kOverrideB);
    }
    ReportDetail(ctx, kDetailOverrides);
    const bool highSpeed = speed == 2 || speed == 3;
    // PhyControl's offset chosen once for its three updates.
    static_assert(PhyControl::kChoice == regs::Choice::kByBus, "PhyControl's offset follows the bus");
    regs::Modify(phy, hubBus, PhyControl::HighSpeed.When(highSpeed));
    regs::Modify(phy, hubBus, PhyControl::Bit13(1));
    regs::Modify(phy, hubBus, PhyControl::Bit7(1));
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
        regs::Modify(PhyOf(port), regs::TableBits<regs::HubPhyAtB48>(0, b48));
    });
    ApplyLinkFeatureEnables(ctx);
    ReportPhase(ctx, kPhaseElectricalsDone);
    RecordRequest(kRequestElectrical, ctx, host);
}

}  // namespace linkinit
