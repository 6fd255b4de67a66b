#include "hub_protocol/entry_split.h"

#include "boot/records.h"
#include "hub_protocol/hub_records.h"
#include "hub_protocol/register_field.h"
#include "platform/config_access.h"

namespace linkinit {
namespace {

// The socket's per-class entry registers, D0:F0 on the socket's bus, bits 5:0 each.
constexpr uint16_t kSocketLowerEntries = 0x40;
constexpr uint16_t kSocketMiddleEntries = 0x44;
constexpr uint16_t kSocketUpperEntries = 0x48;
constexpr uint32_t kSocketEntryField = 0x3F;  // 5:0

constexpr uint8_t kAnyProfile = 0xFF;
enum class Topology : uint8_t { kAny, kReduced, kFull };

struct SplitRow {
    bool family;  // some socket is of the 0x2C70 family
    uint8_t profile;
    Topology topology;
    EntrySplit split;
};

// First matching row wins.
constexpr SplitRow kSplitRows[] = {
    {true, 3, Topology::kAny, {40, 16, 32}},
    {true, 4, Topology::kAny, {32, 16, 40}},
    {true, kAnyProfile, Topology::kReduced, {40, 0, 40}},
    {true, kAnyProfile, Topology::kFull, {32, 24, 32}},
    {false, 1, Topology::kAny, {24, 16, 24}},
    {false, 2, Topology::kAny, {32, 8, 24}},
    {false, kAnyProfile, Topology::kReduced, {32, 0, 32}},
    {false, kAnyProfile, Topology::kFull, {24, 16, 24}},
};

// The full split of the 0x2C70 family; revision 0 takes one upper entry less.
constexpr unsigned kFullSplitSum = 88;

struct EntryCode {
    uint8_t entries;
    uint8_t code;
};
// The 16-entry row doubles as the default of both directions.
constexpr EntryCode kEntryCodes[] = {{16, 0}, {24, 1}, {32, 2}, {4, 6}, {8, 7}};

// HubPortEntryControl beyond 32 entries: 15:12 cleared, 16 and 1 set, 5:3 by the entries above 32.
constexpr uint32_t kExtensionClear = 0xF000;
constexpr uint32_t kExtensionEnable = 0x10002;
constexpr uint32_t kExtensionCodeBits = 0x38;  // 5:3
constexpr uint8_t kPlainEntriesMax = 32;
constexpr EntryCode kExtensionCodes[] = {{8, 0x38}, {24, 0x08}, {32, 0x10}};

// HubReservation fields read back by the entry limit.
constexpr uint32_t kReservationEnable = 1u << 16;
constexpr uint8_t kReserveHighShift = 12;  // 15:12
constexpr uint8_t kReserveLowShift = 4;    // 7:4
constexpr uint8_t kEntryLimitFixed = 3;
constexpr uint8_t kEntryLimitMax = 15;
constexpr uint32_t kEntryLimitField = 0xF;  // 3:0

bool TopologyMatches(Topology want, bool reduced) {
    return want == Topology::kAny || (want == Topology::kReduced) == reduced;
}

uint16_t PortEntryOffset(unsigned port) { return port == 0 ? kHubPortEntryControl : kHubPortEntryControl + 4; }

uint8_t Subtract(uint8_t from, uint8_t amount) { return from > amount ? static_cast<uint8_t>(from - amount) : 0; }

}  // namespace

uint8_t EncodeEntryCount(uint8_t entries) {
    for (const EntryCode& e : kEntryCodes)
        if (e.entries == entries) return e.code;
    return kEntryCodes[0].code;
}

uint8_t DecodeEntryCode(uint8_t code) {
    for (const EntryCode& e : kEntryCodes)
        if (e.code == code) return e.entries;
    return kEntryCodes[0].entries;
}

void ComputeEntrySplit(TopologyContext* ctx, EntrySplit* splits, uint8_t* hubPortCounts) {
    const bool family = ExtendedFamilySocket(ctx);
    const uint8_t profile = HostOf(ctx)->entrySplitProfile;
    const bool reduced = IsReducedTopology(ctx);
    const SplitRow* row = &kSplitRows[0];
    for (const SplitRow& r : kSplitRows) {
        if (r.family == family && (r.profile == kAnyProfile || r.profile == profile) &&
            TopologyMatches(r.topology, reduced)) {
            row = &r;
            break;
        }
    }
    for (unsigned s = 0; s < 2; ++s)
        if (Socket(ctx, s)->present != 0) splits[s] = row->split;
    NodeRecord* hub = Hub(ctx);
    if (hub->present == 0) return;
    for (unsigned p = 0, limit = PortLimit(hub); p < limit; ++p)
        if (hub->ports[p].active != 0) hubPortCounts[p] = row->split.lower;
}

void ProgramSocketEntries(TopologyContext* ctx, EntrySplit* splits) {
    for (unsigned s = 0; s < 2; ++s) {
        const NodeRecord* socket = Socket(ctx, s);
        if (socket->present == 0) continue;
        EntrySplit& split = splits[s];
        const uint8_t bus = socket->bus;
        if (!DeviceIs(socket, kFamilyBasic, 0)) {
            ConfigUpdate32(ctx, bus, kSocketDevice, kSocketFunction, kSocketLowerEntries, kSocketEntryField,
                           split.lower & kSocketEntryField);
            ConfigUpdate32(ctx, bus, kSocketDevice, kSocketFunction, kSocketMiddleEntries, kSocketEntryField,
                           split.middle & kSocketEntryField);
            ConfigUpdate32(ctx, bus, kSocketDevice, kSocketFunction, kSocketUpperEntries, kSocketEntryField,
                           split.upper & kSocketEntryField);
        }
        if (DeviceIs(socket, kFamilyExtended, 0) && !IsReducedTopology(ctx) &&
            split.upper + split.middle + split.lower == kFullSplitSum)
            --split.upper;
        UpdateRegisterField(ctx, Field::kSocketEntrySplit, bus, kSocketDevice, kSocketFunction,
                            static_cast<uint32_t>(split.upper) << 16 | static_cast<uint32_t>(split.middle) << 8 |
                                split.lower);
    }
}

void ProgramHubPortEntries(TopologyContext* ctx, const uint8_t* hubPortCounts) {
    NodeRecord* hub = Hub(ctx);
    if (hub->present == 0) return;
    for (unsigned p = 0, limit = PortLimit(hub); p < limit; ++p) {
        const PortRecord& port = hub->ports[p];
        if (port.active == 0) continue;
        const uint8_t entries = hubPortCounts[p];
        if (entries > kPlainEntriesMax) {
            uint32_t clear = kExtensionClear | kExtensionCodeBits;
            uint32_t set = kExtensionEnable;
            for (const EntryCode& e : kExtensionCodes) {
                if (e.entries == entries - kPlainEntriesMax) {
                    clear = kExtensionClear;
                    set |= e.code;
                }
            }
            ConfigUpdate32(ctx, port.bus, port.baseDev, port.baseFunc, PortEntryOffset(p), clear, set);
        } else {
            UpdateRegisterField(ctx, Field::kPortEntry15_12, port.bus, port.baseDev, port.baseFunc, 0,
                                static_cast<uint8_t>(p));
            UpdateRegisterField(ctx, Field::kPortEntryCode, port.bus, port.baseDev, port.baseFunc,
                                EncodeEntryCount(entries), static_cast<uint8_t>(p));
        }
    }
}

void ProgramHubEntryLimit(TopologyContext* ctx) {
    NodeRecord* hub = Hub(ctx);
    if (hub->present == 0) return;
    const uint32_t reservation = ConfigRead32(ctx, hub->bus, kHubProtoDevice, kHubProtoFunction, kHubReservation);
    uint8_t smallest = 0xFF;
    for (unsigned p = 0, limit = PortLimit(hub); p < limit; ++p) {
        if (hub->ports[p].active == 0) continue;
        const uint32_t control = ConfigRead32(ctx, hub->bus, kHubProtoDevice, kHubProtoFunction, PortEntryOffset(p));
        const uint8_t entries = DecodeEntryCode(control & 0x7);
        if (entries < smallest) smallest = entries;
    }
    uint8_t limit = smallest;
    if ((reservation & kReservationEnable) != 0) {
        limit = Subtract(limit, static_cast<uint8_t>((reservation >> kReserveLowShift) & 0xF));
        limit = Subtract(limit, static_cast<uint8_t>((reservation >> kReserveHighShift) & 0xF));
    }
    // Fewer entries than the reservations take leave a limit of 0, never a wrap to 15.
    limit = Subtract(limit, kEntryLimitFixed);
    if (limit > kEntryLimitMax) limit = kEntryLimitMax;
    ConfigUpdate32(ctx, hub->bus, kHubEntryLimitDevice, kHubEntryLimitFunction, kHubEntryLimit, kEntryLimitField,
                   limit);
}

}  // namespace linkinit
