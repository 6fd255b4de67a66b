#include <stddef.h>

#include "common/records.h"
#include "common/report.h"
#include "link_speed/link_speed.h"
#include "platform/config_access.h"
#include "regs/access.h"
#include "regs/port_phy.h"
#include "regs/socket.h"

namespace linkinit {
namespace {

using regs::ElectricalA;
using regs::SlotControl;
using regs::SlotSelect;
using regs::SlotTiming;

// Slot 1's fields of SlotSelect, options and progress details sit beside
// slot 0's: its bits one higher, its options two bytes on, its details two lower.
static_assert(SlotSelect::Slot1Enable.Mask() == SlotSelect::Slot0Enable.Mask() << 1 &&
                  SlotSelect::Slot1Port.Mask() == SlotSelect::Slot0Port.Mask() << 1,
              "slot 1's bits follow slot 0's");
static_assert(offsetof(NodeOptions, slot0Port) == offsetof(NodeOptions, slot0Enable) + 1 &&
                  offsetof(NodeOptions, slot1Enable) == offsetof(NodeOptions, slot0Enable) + 2 &&
                  offsetof(NodeOptions, slot1Port) == offsetof(NodeOptions, slot0Enable) + 3,
              "each slot's enable and port options are a pair");
static_assert(kDetailSlot0Disabled == kDetailSlot0Enabled + 1 && kDetailSlot1Enabled == kDetailSlot0Enabled - 2 &&
                  kDetailSlot1Disabled == kDetailSlot0Enabled - 1,
              "each slot's details are a pair");

// linkSetupEnable: only this value enables the timing steps.
constexpr uint8_t kTimingEnabled = 1;

constexpr unsigned kSocketPorts = 2;

// Slot `slot` of socket s, from the socket's option group. Out of line: a
// copy inlined at its one call in the loop costs more than the call.
[[gnu::noinline]] void ProgramSlot(TopologyContext* ctx, unsigned s, unsigned slot) {
    NodeRecord* socket = Socket(ctx, s);
    const HostBlock* host = HostOf(ctx);
    const OptionGroup& group = host->groups[s];
    const uint8_t* options =
        reinterpret_cast<const uint8_t*>(&group.node) + offsetof(NodeOptions, slot0Enable) + 2 * slot;
    const uint8_t enable = options[0];
    const uint8_t portOption = options[1];
    const uint32_t enableBit = SlotSelect::Slot0Enable.Mask() << slot;
    const uint32_t portBit = SlotSelect::Slot0Port.Mask() << slot;
    const ConfigFunction global = FunctionOnBus(ctx, socket->bus, regs::kSocketGlobal);
    // Enabled: the port bit names the bound port; disabled: the enable bit cleared.
    ReportDetail(ctx, static_cast<uint8_t>(kDetailSlot0Enabled - 2 * slot + (enable != 0 ? 0 : 1)));
    Update32(global, SlotSelect::kOffset, enable != 0 ? portBit : enableBit,
             enable != 0 && portOption != 0 ? portBit : 0);
    if (host->linkSetupEnable != kTimingEnabled) return;
    // A port option other than 0 and 1 names no port: no timing step, and no feature bit from a port's options.
    bool feature = false;
    if (portOption < kSocketPorts) {
        MatchSlotTiming(global, &socket->ports[portOption], slot);
        feature = group.port[portOption].linkFeatureEnable != 0;
    }
    Update32(global, SlotControl::kOffset + slot * SlotControl::kStride, 0,
             SlotControl::Bit7.Mask() | (feature ? SlotControl::FeatureEnable.Mask() : 0));
}

}  // namespace

// The timing fields of ElectricalA, read from the bound (socket) port at the
// socket offset and from its peer at the offset of the peer's owner.
void MatchSlotTiming(ConfigFunction global, const PortRecord* port, unsigned slot) {
    // A port without a peer (an inactive port) has no link to match: the timing register is left as it is.
    if (port->peer == 0) return;
    const PortRecord* peer = PeerOf(port);
    // The socket's timing is the upper six bits of the field, the hub's all eight.
    constexpr regs::Field kTiming = ElectricalA::Pair0.AtSocket();
    const uint32_t local = regs::Read(PhyOf(port), kTiming) >> 2;
    const regs::Field peerTiming = FieldAt(peer, ElectricalA::Pair0, regs::Choice::kByOwner);
    const uint32_t peerRegister = Read32(PhyOf(peer), peerTiming.offset);
    const uint32_t peerValue = peerTiming.Of(peerRegister) >> (IsHubNode(OwnerOf(peer)) ? 0 : 2);
    const uint32_t peerField = ElectricalA::Pair1.AtSocket().Of(peerRegister);
    const uint32_t chosen = peerValue > local ? peerValue : local;
    Update32(global, SlotTiming::kOffset + slot * SlotTiming::kStride,
             SlotTiming::Timing.Mask() | SlotTiming::PeerField.Mask() | SlotTiming::Bits7_0.Mask(),
             SlotTiming::Timing.Place(chosen) | SlotTiming::PeerField.Place(peerField));
}

void ProgramSocketLinkSlots(TopologyContext* ctx) {
    ReportStep(ctx, kStepSlotsStart);
    for (unsigned s = 0; s < 2; ++s) {
        NodeRecord* socket = Socket(ctx, s);
        if (socket->present == 0) continue;
        ReportSubStep(ctx, static_cast<uint8_t>(s));
        for (unsigned slot = 2; slot-- != 0;) ProgramSlot(ctx, s, slot);  // slot 1 first
    }
    ReportStep(ctx, kStepSlotsDone);
}

}  // namespace linkinit
