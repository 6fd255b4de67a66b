#include "boot/records.h"
#include "hub_protocol/hub_protocol.h"
#include "hub_protocol/register_field.h"
#include "platform/config_access.h"
#include "platform/report.h"

namespace linkinit {
namespace {

// Socket coherence registers, D3:F0 on the socket's bus.
constexpr uint8_t kSocketCoherenceDevice = 3;
constexpr uint8_t kSocketCoherenceFunction = 0;

constexpr uint32_t Bits(unsigned high, unsigned low) { return ((2u << (high - low)) - 1u) << low; }

#pragma pack(push, 1)
struct SocketChange {
    uint16_t offset;
    uint32_t clear;
    uint32_t set;
};
#pragma pack(pop)

// Register A (0x70): fields 20:16, 12:8, 4:0; register B (0x74): 12:8, 4:0. A first, then B.
constexpr uint32_t kRegisterAFields = Bits(20, 16) | Bits(12, 8) | Bits(4, 0);
constexpr uint32_t kRegisterBFields = Bits(12, 8) | Bits(4, 0);
constexpr SocketChange kExtendedSocket[] = {
    {0x70, kRegisterAFields, 2u << 16 | 1u << 8 | 0xDu},
    {0x74, kRegisterBFields, 3u << 8 | 2u},
};
constexpr SocketChange kBasicSocket[] = {
    {0x70, kRegisterAFields, 0xEu},
    {0x74, kRegisterBFields, 0u},
};

struct HubChange {
    Field field;
    uint8_t value;
};
// The hub's reservations, written before the detail code.
constexpr HubChange kHubReservations[] = {
    {Field::kReservation15_12, 2},
    {Field::kReservation11_8, 4},
    {Field::kReservation7_4, 1},
    {Field::kReservation3_0, 3},
};
// After the detail code; the reservation enable goes last.
constexpr HubChange kHubExtendedMode[] = {
    {Field::kProtocolControl11_8, 1},
    {Field::kNodeConfig31_30, 3},
    {Field::kNodeConfig29_28, 2},
    {Field::kReservation16, 0},
};

constexpr uint8_t kSubStepExtended = 1;
constexpr uint8_t kSubStepDone = 2;
constexpr uint8_t kDetailReservations = 1;

template <unsigned N>
void ApplySocketSet(TopologyContext* ctx, const SocketChange (&changes)[N]) {
    for (unsigned s = 0; s < 2; ++s) {
        const NodeRecord* socket = Socket(ctx, s);
        if (socket->present == 0) continue;
        for (const SocketChange& c : changes)
            ConfigUpdate32(ctx, socket->bus, kSocketCoherenceDevice, kSocketCoherenceFunction, c.offset, c.clear,
                           c.set);
    }
}

template <unsigned N>
void ApplyHubSet(TopologyContext* ctx, const NodeRecord* hub, const HubChange (&changes)[N]) {
    for (const HubChange& c : changes)
        UpdateRegisterField(ctx, c.field, hub->bus, kHubProtoDevice, kHubProtoFunction, c.value);
}

// coherenceMode 1 and 2 select the extended set; every other value the basic one.
bool ExtendedMode(const TopologyContext* ctx) {
    const uint8_t mode = HostOf(ctx)->coherenceMode;
    return mode == 1 || mode == 2;
}

}  // namespace

void ApplyExtendedCoherence(NodeRecord* hub, TopologyContext* ctx) {
    ApplySocketSet(ctx, kExtendedSocket);
    ApplyHubSet(ctx, hub, kHubReservations);
    ReportDetail(ctx, kDetailReservations);
    ApplyHubSet(ctx, hub, kHubExtendedMode);
}

void ApplyBasicCoherence(TopologyContext* ctx) { ApplySocketSet(ctx, kBasicSocket); }

void ProgramCoherenceMode(TopologyContext* ctx) {
    NodeRecord* hub = Hub(ctx);
    if (hub->present == 0) return;
    if (ExtendedMode(ctx)) {
        ApplyExtendedCoherence(hub, ctx);
        ReportSubStep(ctx, kSubStepExtended);
    } else {
        ApplyBasicCoherence(ctx);
    }
    ReportSubStep(ctx, kSubStepDone);
}

}  // namespace linkinit
