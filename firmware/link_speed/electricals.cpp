#include "boot/records.h"
#include "boot/reset_requests.h"
#include "link_speed/link_speed.h"
#include "link_speed/port_access.h"
#include "platform/config_access.h"
#include "platform/report.h"

namespace linkinit {
namespace {

using speed::PhyUpdate32;

constexpr uint8_t kStepSockets = 1;
constexpr uint8_t kStepHub = 2;
constexpr uint8_t kDetailPortStart = 1;
constexpr uint8_t kDetailSettings = 2;
constexpr uint8_t kDetailWindow = 3;
constexpr uint8_t kDetailOverrides = 4;

// Hub revision gates.
constexpr uint8_t kHubRevisionSequence = 0x10;  // H3 from here on
constexpr uint8_t kHubRevisionB48 = 0x13;       // 0xB48 takes 0x12 from here on, 0x10 below

// The window: a selector in bits 23:16 of one register chooses what the
// following access to the data register reaches.
constexpr uint32_t kSelectorMask = 0x00FF0000;
constexpr unsigned kSelectorShift = 16;
constexpr uint32_t kWindowValueMask = 0x1F;

// Socket window: selector 0xE0, data 0xF4.
constexpr uint32_t kSocketSelect = 0xE0;
constexpr uint32_t kSocketWindowData = 0xF4;
constexpr uint8_t kSocketSelectorValue = 0x06;
constexpr uint8_t kSocketSelectorConstant = 0x00;
constexpr uint8_t kSocketSelectorFixed = 0x02;
constexpr uint32_t kSocketValueClear = 0xF8;  // 7:3
constexpr unsigned kSocketValueShift = 3;
constexpr uint32_t kSocketValueEnable = 1u << 2;
constexpr uint32_t kSocketFixedValue = 0x142;

// The constant behind selector 0x00, by (selectedSpeed 1, any other) and socket kind.
enum SocketKind : uint8_t { kOtherSocket, kRevision4Profile2, kRevision5OrLater };
constexpr uint32_t kSocketWindowConstants[2][3] = {
    {0x9444A, 0x9444D, 0x94448},
    {0x9484A, 0x9484D, 0x94848},
};
constexpr uint16_t kSocketDevice40 = 0x2C40;
constexpr uint16_t kSocketDevice70 = 0x2C70;
constexpr uint8_t kProfileVariant = 2;

// Hub window: selector 0x8A0, data 0x8B4; link control byte 0x840.
constexpr uint32_t kHubSelect = 0x8A0;
constexpr uint32_t kHubWindowData = 0x8B4;
constexpr uint32_t kHubLinkByte = 0x840;
constexpr uint8_t kHubSelectorValue = 0x05;
constexpr uint8_t kHubSelectorFixed = 0x02;
constexpr uint32_t kHubValueClear = 0x1F | (1u << 20);  // 4:0 for the value, and bit 20
constexpr uint32_t kHubFixedClear = 1u << 16;
constexpr uint32_t kHubFixedSet = 1u << 6;
constexpr uint8_t kHubLinkByteSet = 0x02;

// H3: each step reads its register once and writes it `writes` times,
// (value read AND keep) OR set[i].
#pragma pack(push, 1)
struct SequenceStep {
    uint16_t offset;
    uint32_t keep;
    uint8_t writes;
    uint32_t set[3];
};
#pragma pack(pop)
constexpr SequenceStep kHubRevisionSequenceSteps[] = {
    {0xA00, 0xFFBF74FF, 1, {0x08A07400}},
    {0xA08, 0xFFFFFF0F, 3, {0x80, 0x40, 0x00}},
    {0x984, 0xFFFCFFFF, 1, {0x000C0000}},
    {0x900, 0xFCFFFFFF, 3, {0x01000000, 0x02000000, 0x03000000}},
    {0xA40, 0xFFFFFFFF, 1, {0x1C}},
    {0xA44, 0xC867FFFF, 1, {0x08600000}},
};

// Hub phy 0xB48, on every active hub port.
constexpr uint32_t kHubB48 = 0xB48;
constexpr uint32_t kHubB48Late = 0x12;
constexpr uint32_t kHubB48Early = 0x10;

// Overrides: one register per array, a fixed change before the pairs, then
// each enabled pair puts its value (masked) into its field.
struct PairField {
    uint8_t shift;
    uint8_t mask;
};
#pragma pack(push, 1)
struct OverrideLayout {
    uint16_t offset;
    uint32_t clear;
    uint32_t set;
    PairField pairs[3];
};
#pragma pack(pop)
enum OverrideArray : uint8_t { kOverrideA, kOverrideB, kOverrideC };
// [hub bus][array]
constexpr OverrideLayout kOverrideLayouts[2][3] = {
    {
        {0xA4, 0, 0, {{14, 0xFF}, {10, 0xF}, {0, 0xFF}}},
        {0x94, 0x000E0000, 0x00010000, {{16, 0xF}, {8, 0xF}, {0, 0xF}}},
        {0x9C, 0, 0, {{16, 0xFF}, {8, 0xF}, {0, 0xF}}},
    },
    {
        {0x864, 0, 0, {{14, 0xFF}, {10, 0xF}, {0, 0xFF}}},
        {0x854, 0x000E0000, 0x00010000, {{16, 0xF}, {8, 0xF}, {0, 0xF}}},
        {0x85C, 0, 0, {{16, 0xFF}, {8, 0x3F}, {0, 0x3F}}},
    },
};

// The caller's overrideB pairs on a socket port: pair 0 defaults to (1, 1), pair 1 is always (1, 2).
constexpr OverridePair kDefaultPair0 = {1, 1};
constexpr OverridePair kFixedPair1 = {1, 2};

// PhyControl bits of this operation.
constexpr uint32_t kPhyControlHighSpeed = 1u << 23;  // set for LinkSpeed 2 and 3
constexpr uint32_t kPhyControlBit13 = 1u << 13;
constexpr uint32_t kPhyControlBit7 = 1u << 7;

uint32_t WithSelector(uint32_t value, uint8_t selector) {
    return (value & ~kSelectorMask) | static_cast<uint32_t>(selector) << kSelectorShift;
}

// Reads the selector register and writes it with the selector.
void Select(ConfigFunction phy, uint32_t selectOffset, uint8_t selector) {
    Write32(phy, selectOffset, WithSelector(Read32(phy, selectOffset), selector));
}

SocketKind KindOf(const NodeRecord* socket) {
    if (DeviceIs(socket, kSocketDevice40, 4) && ContextOf(socket)->electricalProfile == kProfileVariant)
        return kRevision4Profile2;
    if (DeviceAtLeast(socket, kSocketDevice40, 5) || DeviceAtLeast(socket, kSocketDevice70, 0))
        return kRevision5OrLater;
    return kOtherSocket;
}

// Without a SpeedSettings record the window value step does its read only.
void SocketWindow(const PortRecord* port, const SpeedSettings* settings) {
    const TopologyContext* ctx = ContextOf(port);
    const ConfigFunction phy = PhyOf(port);
    const uint32_t select = Read32(phy, kSocketSelect);
    if (settings != nullptr && settings->windowEnable != 0) {
        Write32(phy, kSocketSelect, WithSelector(select, kSocketSelectorValue));
        Update32(phy, kSocketWindowData, kSocketValueClear,
                 ((settings->windowValue & kWindowValueMask) << kSocketValueShift) | kSocketValueEnable);
    }
    Select(phy, kSocketSelect, kSocketSelectorConstant);
    Write32(phy, kSocketWindowData, kSocketWindowConstants[ctx->selectedSpeed == 1 ? 0 : 1][KindOf(OwnerOf(port))]);
    Select(phy, kSocketSelect, kSocketSelectorFixed);
    Write32(phy, kSocketWindowData, kSocketFixedValue);
}

void HubRevisionSequence(ConfigFunction phy) {
    for (const SequenceStep& step : kHubRevisionSequenceSteps) {
        const uint32_t value = Read32(phy, step.offset) & step.keep;
        for (unsigned i = 0; i < step.writes; ++i) Write32(phy, step.offset, value | step.set[i]);
    }
}

void HubWindow(const PortRecord* port, const SpeedSettings* settings) {
    const TopologyContext* ctx = ContextOf(port);
    const ConfigFunction phy = PhyOf(port);
    const uint32_t select = Read32(phy, kHubSelect);
    if (settings != nullptr && settings->windowEnable != 0) {
        Write32(phy, kHubSelect, WithSelector(select, kHubSelectorValue));
        Update32(phy, kHubWindowData, kHubValueClear, settings->windowValue & kWindowValueMask);
    }
    Select(phy, kHubSelect, kHubSelectorFixed);
    Update32(phy, kHubWindowData, kHubFixedClear, 0);
    Update32(phy, kHubWindowData, 0, kHubFixedSet);
    const uint8_t link = Read8(phy, kHubLinkByte);
    Write8(phy, kHubLinkByte, link | kHubLinkByteSet);
    if (ctx->nodes[LINKINIT_HUB].revision >= kHubRevisionSequence) HubRevisionSequence(phy);
}

void ApplyOverride(const PortRecord* port, OverrideArray array, const OverridePair* pairs) {
    const OverrideLayout& layout = kOverrideLayouts[speed::OnHubBus(port) ? 1 : 0][array];
    const ConfigFunction phy = PhyOf(port);
    uint32_t value = (Read32(phy, layout.offset) & ~layout.clear) | layout.set;
    for (unsigned i = 0; i < 3; ++i) {
        if (pairs[i].enable == 0) continue;
        const PairField& f = layout.pairs[i];
        value = (value & ~(static_cast<uint32_t>(f.mask) << f.shift)) |
                static_cast<uint32_t>(pairs[i].value & f.mask) << f.shift;
    }
    Write32(phy, layout.offset, value);
}

void AmendOverrideB(SpeedSettings* settings) {
    if (settings->overrideB[0].enable == 0) settings->overrideB[0] = kDefaultPair0;
    settings->overrideB[1] = kFixedPair1;
}

void ProgramPort(PortRecord* port, unsigned portIndex, HostBlock* host) {
    TopologyContext* ctx = ContextOf(port);
    const bool socketPort = IsSocketPort(port);
    ReportSubStep(ctx, static_cast<uint8_t>(portIndex));
    ReportDetail(ctx, kDetailPortStart);
    SpeedSettings* settings = SelectSpeedSettings(port, portIndex, host);
    ReportDetail(ctx, kDetailSettings);
    if (socketPort) {
        SocketWindow(port, settings);
    } else {
        HubWindow(port, settings);
    }
    ReportDetail(ctx, kDetailWindow);
    // With no committed speed there are no overrides: their registers are not touched and the block is not amended.
    if (settings != nullptr) {
        ApplyOverride(port, kOverrideA, settings->overrideA);
        if (socketPort) AmendOverrideB(settings);
        ApplyOverride(port, kOverrideB, settings->overrideB);
        ApplyOverride(port, kOverrideC, settings->overrideC);
    }
    ReportDetail(ctx, kDetailOverrides);
    const bool highSpeed = ctx->selectedSpeed == 2 || ctx->selectedSpeed == 3;
    const ConfigFunction phy = PhyOf(port);
    const uint32_t phyControl = speed::PhyControlOffset(port);
    Update32(phy, phyControl, kPhyControlHighSpeed, highSpeed ? kPhyControlHighSpeed : 0);
    Update32(phy, phyControl, 0, kPhyControlBit13);
    Update32(phy, phyControl, 0, kPhyControlBit7);
}

}  // namespace

SpeedSettings* SelectSpeedSettings(PortRecord* port, unsigned portIndex, HostBlock* host) {
    const TopologyContext* ctx = &host->context;
    const uint8_t speed = ctx->selectedSpeed;
    if (speed < 1 || speed > 3 || portIndex > 1) return nullptr;
    const NodeRecord* owner = OwnerOf(port);
    const unsigned group = owner - ctx->nodes;
    return &host->groups[group].port[portIndex].speed[speed - 1];
}

void ProgramNodePorts(NodeRecord* node, HostBlock* host) {
    for (unsigned p = 0, limit = PortLimit(node); p < limit; ++p) {
        if (node->ports[p].active != 0) ProgramPort(&node->ports[p], p, host);
    }
}

void ProgramLinkElectricals(TopologyContext* ctx) {
    HostBlock* host = HostOf(ctx);
    ReportStep(ctx, kStepSockets);
    for (unsigned s = 0; s < 2; ++s) {
        if (Socket(ctx, s)->present != 0) ProgramNodePorts(Socket(ctx, s), host);
    }
    ReportStep(ctx, kStepHub);
    NodeRecord* hub = Hub(ctx);
    if (hub->present != 0) ProgramNodePorts(hub, host);
    const uint32_t b48 = hub->revision >= kHubRevisionB48 ? kHubB48Late : kHubB48Early;
    ForEachHubPort(ctx, true, [&](const PortRecord* port, unsigned) { PhyUpdate32(port, kHubB48, 0, b48); });
    ApplyLinkFeatureEnables(ctx);
    ReportPhase(ctx, kPhaseElectricalsDone);
    RecordRequest(kRequestElectrical, ctx, host);
}

}  // namespace linkinit
