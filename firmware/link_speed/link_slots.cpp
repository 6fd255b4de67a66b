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

// Slot 1's progress details sit two below slot 0's.
static_assert(kDetailSlot0Disabled == kDetailSlot0Enabled + 1 && kDetailSlot1Enabled == kDetailSlot0Enabled - 2 &&
                  kDetailSlot1Disabled == kDetailSlot0Enabled - 1,
              "each slot's details are a pair");

// linkSetupEnable: only this value enables the timing steps.
constexpr uint8_t kTimingEnabled = 1;

constexpr unsigned kSocketPorts = 2;

// Each slot's options; slot 1's bits of SlotSelect are slot 0's moved one up.
struct SlotOptions {
    uint8_t NodeOptions::*enable;
    uint8_t NodeOptions::*port;
};
constexpr SlotOptions kSlots[2] = {
    {&NodeOptions::slot0Enable, &NodeOptions::slot0Port},
    {&NodeOptions::slot1Enable, &NodeOptions::slot1Port},
};
static_assert(SlotSelect::Slot1Enable.kMask == SlotSelect::Slot0Enable.kMask << 1 &&
                  SlotSelect::Slot1Port.kMask == SlotSelect::Slot0Port.kMask << 1,
              "slot 1's bits follow slot 0's");

// Slot `slot` of socket s, from the socket's option group. Out of line: a
// copy inlined at its one call in the loop costs more than the call.
[[gnu::noinline]] void ProgramSlot(TopologyContext* ctx, unsigned s, unsigned slot) {
    NodeRecord* socket = Socket(ctx, s);
    const HostBlock* host = HostOf(ctx);
    const OptionGroup& group = host->groups[s];
    const SlotOptions& which = kSlots[slot];
    const uint8_t enable = group.node.*which.enable;
    const uint8_t portOption = group.node.*which.port;
    const regs::Function<regs::SocketGlobalFunction> global = FunctionOnBus(ctx, socket->bus, regs::kSocketGlobal);
    // Enabled: the port bit names the bound port; disabled: the enable bit cleared.
    ReportDetail(ctx, static_cast<uint8_t>(kDetailSlot0Enabled - 2 * slot + (enable != 0 ? 0 : 1)));
    regs::Modify(
        global, (enable != 0 ? SlotSelect::Slot0Port.When(portOption != 0) : SlotSelect::Slot0Enable(0)).Shifted(slot));
    if (host->linkSetupEnable != kTimingEnabled) return;
    // A port option other than 0 and 1 names no port: no timing step, and no feature bit from a port's options.
    bool feature = false;
    if (portOption < kSocketPorts) {
        MatchSlotTiming(global, &socket->ports[portOption], slot);
        feature = group.port[portOption].linkFeatureEnable != 0;
    }
    regs::Modify(global, regs::Copy{slot},
                 SlotControl::Bit7(1) + (feature ? SlotControl::FeatureEnable(1) : regs::Value<SlotControl>{}));
}

}  // namespace

// The timing fields of ElectricalA, read from the bound (socket) port at the
// socket offset and from its peer at the offset of the peer's owner.
void MatchSlotTiming(regs::Function<regs::SocketGlobalFunction> global, const PortRecord* port, unsigned slot) {
    // A port without a peer (an inactive port) has no link to match: the timing register is left as it is.
    if (port->peer == 0) return;
    const PortRecord* peer = PeerOf(port);
    // The socket's timing is the upper six bits of the field, the hub's all eight.
    const uint32_t local = regs::Read(PhyOf(port), false, ElectricalA::Pair0) >> 2;
    const bool peerOnHub = HubOffsets(peer, regs::Choice::kByOwner);
    const uint32_t peerRegister = regs::Read(PhyOf(peer), peerOnHub, ElectricalA::Whole);
    const uint32_t peerValue = ElectricalA::Pair0.Of(peerRegister) >> (IsHubNode(OwnerOf(peer)) ? 0 : 2);
    const uint32_t peerField = ElectricalA::Pair1.Of(peerRegister);
    const uint32_t chosen = peerValue > local ? peerValue : local;
    regs::Modify(global, regs::Copy{slot},
                 SlotTiming::Timing.Masked(chosen) + SlotTiming::PeerField.Masked(peerField) + SlotTiming::Bits7_0(0));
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
