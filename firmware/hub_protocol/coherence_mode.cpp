#include "common/records.h"
#include "common/report.h"
#include "hub_protocol/hub_protocol.h"
#include "hub_protocol/register_field.h"
#include "platform/config_access.h"
#include "regs/access.h"
#include "regs/socket.h"

namespace linkinit {
namespace {

using regs::Change;
using regs::SocketCoherenceA;
using regs::SocketCoherenceB;

// SocketCoherenceA: fields 20:16, 12:8, 4:0; SocketCoherenceB: 12:8, 4:0. A first, then B.
constexpr Change kExtendedSocket[] = {
    regs::Row(SocketCoherenceA::Bits20_16(2) + SocketCoherenceA::Bits12_8(1) + SocketCoherenceA::Bits4_0(0xD)),
    regs::Row(SocketCoherenceB::Bits12_8(3) + SocketCoherenceB::Bits4_0(2)),
};
constexpr Change kBasicSocket[] = {
    regs::Row(SocketCoherenceA::Bits20_16(0) + SocketCoherenceA::Bits12_8(0) + SocketCoherenceA::Bits4_0(0xE)),
    regs::Row(SocketCoherenceB::Bits12_8(0) + SocketCoherenceB::Bits4_0(0)),
};

struct HubChange {
    Setter setter;
    uint8_t value;
};
// The hub's reservations, then (after the detail code) the extended mode; the reservation enable goes last.
constexpr HubChange kHubExtendedSet[] = {
    {Setter::kReservation15_12, 2}, {Setter::kReservation11_8, 4},     {Setter::kReservation7_4, 1},
    {Setter::kReservation3_0, 3},   {Setter::kProtocolControl11_8, 1}, {Setter::kNodeConfig31_30, 3},
    {Setter::kNodeConfig29_28, 2},  {Setter::kReservation16, 1},
};
// Must follow the table: index 4 is the kProtocolControl11_8 row, so adding or removing a
// reservation row above it changes this count.
constexpr unsigned kHubReservations = 4;  // the rows before the detail code

// N comes from the array argument, so a table can grow without a separate length.
template <unsigned N>
void ApplySocketSet(TopologyContext* ctx, const Change (&changes)[N]) {
    for (unsigned s = 0; s < 2; ++s) {
        const NodeRecord* socket = Socket(ctx, s);
        // An absent socket is skipped, so one table serves one or two sockets.
        if (socket->present != 0) regs::Apply(FunctionOnBus(ctx, socket->bus, regs::kSocketCoherence), changes);
    }
}

// coherenceMode 1 and 2 select the extended set; every other value the basic one.
bool ExtendedMode(const TopologyContext* ctx) {
    const uint8_t mode = HostOf(ctx)->coherenceMode;
    return mode == 1 || mode == 2;
}

}  // namespace

void ApplyExtendedCoherence(NodeRecord* hub, TopologyContext* ctx) {
    ApplySocketSet(ctx, kExtendedSocket);
    const regs::Function<regs::HubProtocolFunction> protocol = FunctionOnBus(ctx, hub->bus, regs::kHubProtocol);
    for (unsigned i = 0; i < sizeof(kHubExtendedSet) / sizeof(kHubExtendedSet[0]); ++i) {
        if (i == kHubReservations) ReportDetail(ctx, kDetailCoherenceReservations);
        UpdateRegisterField(protocol, kHubExtendedSet[i].setter, kHubExtendedSet[i].value);
    }
}

// Takes no hub record because it changes socket registers only.
void ApplyBasicCoherence(TopologyContext* ctx) { ApplySocketSet(ctx, kBasicSocket); }

void ProgramCoherenceMode(TopologyContext* ctx) {
    NodeRecord* hub = Hub(ctx);
    if (hub->present == 0) return;
    if (ExtendedMode(ctx)) {
        ApplyExtendedCoherence(hub, ctx);
        ReportSubStep(ctx, kSubCoherenceExtended);
    } else {
        ApplyBasicCoherence(ctx);
    }
    // Replaces the extended sub-step code but leaves the detail lane, so the reservations' detail
    // code remains after an extended run.
    ReportSubStep(ctx, kSubCoherenceDone);
}

}  // namespace linkinit
