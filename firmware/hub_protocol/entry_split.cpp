#include "hub_protocol/entry_split.h"

#include "common/records.h"
#include "hub_protocol/hub_records.h"
#include "hub_protocol/register_field.h"
#include "platform/config_access.h"
#include "regs/access.h"
#include "regs/hub_functions.h"
#include "regs/hub_protocol.h"
#include "regs/socket.h"

namespace linkinit {
namespace {

using regs::HubPortEntryControl;
using regs::HubReservation;
using regs::SocketEntrySplit;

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
static_assert(HubPortEntryControl::Entry0.low == 0 && HubPortEntryControl::Entry0.high == 2, "a code is written as it stands");

// HubPortEntryControl beyond 32 entries: 15:12 cleared, the extension and bit 1 set, 5:3 by the entries above 32.
constexpr uint32_t kExtensionClear = HubPortEntryControl::Bits15_12.Mask();
constexpr uint32_t kExtensionEnable = HubPortEntryControl::Extension.Mask() | 1u << 1;
constexpr uint32_t kExtensionCodeBits = HubPortEntryControl::Entry1.Mask();
constexpr uint8_t kPlainEntriesMax = 32;
constexpr EntryCode kExtensionCodes[] = {{8, 0x38}, {24, 0x08}, {32, 0x10}};

// The entry limit: what the reservations and a fixed count leave of the smallest port entry count.
constexpr uint8_t kEntryLimitFixed = 3;
constexpr uint8_t kEntryLimitMax = 15;

bool TopologyMatches(Topology want, bool reduced) {
    return want == Topology::kAny || (want == Topology::kReduced) == reduced;
}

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
        const ConfigFunction global = FunctionOnBus(ctx, socket->bus, regs::kSocketGlobal);
        if (!DeviceIs(socket, kFamilyBasic, 0)) {
            regs::Update32(global, regs::SocketLowerEntries::Entries, split.lower);
            regs::Update32(global, regs::SocketMiddleEntries::Entries, split.middle);
            regs::Update32(global, regs::SocketUpperEntries::Entries, split.upper);
        }
        if (DeviceIs(socket, kFamilyExtended, 0) && !IsReducedTopology(ctx) &&
            split.upper + split.middle + split.lower == kFullSplitSum)
            --split.upper;
        // The three fields in one change.
        regs::Update32(global,
                       regs::Bits{SocketEntrySplit::kOffset, SocketEntrySplit::Upper.Mask() |
                                                                 SocketEntrySplit::Middle.Mask() |
                                                                 SocketEntrySplit::Lower.Mask()},
                       SocketEntrySplit::Upper.Place(split.upper) | SocketEntrySplit::Middle.Place(split.middle) |
                           SocketEntrySplit::Lower.Place(split.lower));
    }
}

void ProgramHubPortEntries(TopologyContext* ctx, const uint8_t* hubPortCounts) {
    NodeRecord* hub = Hub(ctx);
    if (hub->present == 0) return;
    for (unsigned p = 0, limit = PortLimit(hub); p < limit; ++p) {
        const PortRecord& port = hub->ports[p];
        if (port.active == 0) continue;
        const uint8_t entries = hubPortCounts[p];
        // The port's copy of HubPortEntryControl, through the port's base slots.
        const uint32_t control = BaseOf(&port).base + HubPortEntryControl::Offset(p);
        if (entries > kPlainEntriesMax) {
            uint32_t clear = kExtensionClear | kExtensionCodeBits;
            uint32_t set = kExtensionEnable;
            for (const EntryCode& e : kExtensionCodes) {
                if (e.entries == entries - kPlainEntriesMax) {
                    clear = kExtensionClear;
                    set |= e.code;
                }
            }
            UpdateAt32(control, clear, set);
        } else {
            // 15:12 cleared, then only the first entry code of the entry control written.
            UpdateAt32(control, kExtensionClear, 0);
            UpdateAt32(control, HubPortEntryControl::Entry0.Mask(), EncodeEntryCount(entries));  // a 3-bit code at bit 0
        }
    }
}

void ProgramHubEntryLimit(TopologyContext* ctx) {
    NodeRecord* hub = Hub(ctx);
    if (hub->present == 0) return;
    const ConfigFunction protocol = FunctionOnBus(ctx, hub->bus, regs::kHubProtocol);
    const uint32_t reservation = Read32(protocol, HubReservation::kOffset);
    uint8_t smallest = 0xFF;
    for (unsigned p = 0, limit = PortLimit(hub); p < limit; ++p) {
        if (hub->ports[p].active == 0) continue;
        const uint32_t control = Read32(protocol, HubPortEntryControl::Offset(p));
        const uint8_t entries = DecodeEntryCode(static_cast<uint8_t>(HubPortEntryControl::Entry0.Of(control)));
        if (entries < smallest) smallest = entries;
    }
    uint8_t limit = smallest;
    if (HubReservation::Enable.Of(reservation) != 0) {
        limit = Subtract(limit, static_cast<uint8_t>(HubReservation::Reserve7_4.Of(reservation)));
        limit = Subtract(limit, static_cast<uint8_t>(HubReservation::Reserve15_12.Of(reservation)));
    }
    // Fewer entries than the reservations take leave a limit of 0, never a wrap to 15.
    limit = Subtract(limit, kEntryLimitFixed);
    if (limit > kEntryLimitMax) limit = kEntryLimitMax;
    regs::Update32(FunctionOnBus(ctx, hub->bus, regs::kHubEntryLimit), regs::HubEntryLimit::Limit, limit);
}

}  // namespace linkinit
