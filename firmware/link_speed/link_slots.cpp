#include "boot/records.h"
#include "link_speed/link_speed.h"
#include "link_speed/port_access.h"
#include "platform/config_access.h"
#include "platform/report.h"

namespace linkinit {
namespace {

// The socket's global function D0:F0 on its bus.

// Slot selection: 0xD0 bit 0 / 1 cleared for a disabled slot 0 / 1, bit 2 / 3 the bound port.
constexpr uint32_t kSlotSelect = 0xD0;
// Per-slot registers: control 0xE0 / 0xF0 (bit 7, bit 22 the feature), timing 0xE4 / 0xF4.
constexpr uint32_t kSlotControlBit7 = 1u << 7;
constexpr uint32_t kSlotControlFeature = 1u << 22;
constexpr uint32_t kTimingClear = ~0xFFC0C300u;  // 21:16, 13:10, 7:0
constexpr unsigned kTimingValueShift = 16;
constexpr uint32_t kTimingValueMask = 0x3F;
constexpr unsigned kTimingFieldShift = 10;

#pragma pack(push, 1)
struct SlotRegisters {
    uint32_t disableBit;
    uint32_t portBit;
    uint32_t control;
    uint32_t timing;
    uint8_t detailEnabled;
    uint8_t detailDisabled;
};
#pragma pack(pop)
constexpr SlotRegisters kSlots[2] = {
    {1u << 0, 1u << 2, 0xE0, 0xE4, 3, 4},
    {1u << 1, 1u << 3, 0xF0, 0xF4, 1, 2},
};

// Physical-layer timing fields, read from the bound port and its peer:
// socket phy 0xA4 bits 21:16, hub phy 0x864 bits 21:14; bits 13:10 of either.
constexpr uint32_t kSocketTiming = 0xA4;
constexpr uint32_t kHubTiming = 0x864;
constexpr unsigned kSocketTimingShift = 16;
constexpr uint32_t kSocketTimingMask = 0x3F;
constexpr unsigned kHubTimingShift = 14;
constexpr uint32_t kHubTimingMask = 0xFF;
constexpr uint32_t kPeerFieldMask = 0xF;

constexpr uint8_t kStepStart = 1;
constexpr uint8_t kStepDone = 2;

// linkSetupEnable: only this value enables the timing steps.
constexpr uint8_t kTimingEnabled = 1;

constexpr unsigned kSocketPorts = 2;

uint32_t UpdateSocket(const TopologyContext* ctx, const NodeRecord* socket, uint32_t offset, uint32_t clear,
                      uint32_t set) {
    return ConfigUpdate32(ctx, socket->bus, kSocketDevice, kSocketFunction, offset, clear, set);
}

void ProgramSlot(TopologyContext* ctx, NodeRecord* socket, unsigned slot, uint8_t enable, uint8_t portOption) {
    const SlotRegisters& regs = kSlots[slot];
    const ConfigFunction global = ConfigFunctionAt(ctx, socket->bus, kSocketDevice, kSocketFunction);
    if (enable != 0) {
        ReportDetail(ctx, regs.detailEnabled);
        Update32(global, kSlotSelect, regs.portBit, portOption != 0 ? regs.portBit : 0);
    } else {
        ReportDetail(ctx, regs.detailDisabled);
        Update32(global, kSlotSelect, regs.disableBit, 0);
    }
    if (HostOf(ctx)->linkSetupEnable != kTimingEnabled) return;
    // A port option other than 0 and 1 names no port: no timing step, and no feature bit from a port's options.
    bool feature = false;
    if (portOption < kSocketPorts) {
        MatchSlotTiming(&socket->ports[portOption], static_cast<uint8_t>(slot));
        feature = OptionsOf(ctx, socket)->port[portOption].linkFeatureEnable != 0;
    }
    Update32(global, regs.control, 0, kSlotControlBit7 | (feature ? kSlotControlFeature : 0));
}

}  // namespace

void MatchSlotTiming(PortRecord* port, uint8_t slot) {
    // A port without a peer (an inactive port) has no link to match: the timing register is left as it is.
    if (port->peer == 0) return;
    const PortRecord* peer = PeerOf(port);
    const uint8_t local = (speed::PhyRead32(port, kSocketTiming) >> kSocketTimingShift) & kSocketTimingMask;
    const bool hubPeer = IsHubNode(OwnerOf(peer));
    const uint32_t peerRegister = speed::PhyRead32(peer, hubPeer ? kHubTiming : kSocketTiming);
    const uint8_t peerValue = hubPeer ? (peerRegister >> kHubTimingShift) & kHubTimingMask
                                      : (peerRegister >> kSocketTimingShift) & kSocketTimingMask;
    const uint32_t peerField = (peerRegister >> kTimingFieldShift) & kPeerFieldMask;
    const uint32_t chosen = peerValue > local ? peerValue : local;
    const NodeRecord* socket = OwnerOf(port);
    UpdateSocket(ContextOf(socket), socket, kSlots[slot != 0 ? 1 : 0].timing, kTimingClear,
                 (chosen & kTimingValueMask) << kTimingValueShift | peerField << kTimingFieldShift);
}

void ProgramSocketLinkSlots(TopologyContext* ctx) {
    ReportStep(ctx, kStepStart);
    for (unsigned s = 0; s < 2; ++s) {
        NodeRecord* socket = Socket(ctx, s);
        if (socket->present == 0) continue;
        const NodeOptions& options = OptionsOf(ctx, socket)->node;
        ReportSubStep(ctx, static_cast<uint8_t>(s));
        ProgramSlot(ctx, socket, 1, options.slot1Enable, options.slot1Port);
        ProgramSlot(ctx, socket, 0, options.slot0Enable, options.slot0Port);
    }
    ReportStep(ctx, kStepDone);
}

}  // namespace linkinit
