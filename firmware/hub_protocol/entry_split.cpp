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

// The splits of one family: the two profiles with a split of their own, from
// firstProfile on, then any other profile in reduced and in full topology.
struct FamilySplits {
    uint8_t firstProfile;
    EntrySplit split[4];
};
constexpr FamilySplits kFamilySplits[2] = {
    // lower, middle, upper
    {1, {{{24, 16, 24}}, {{24, 8, 32}}, {{32, 0, 32}}, {{24, 16, 24}}}},   // no socket of the 0x2C70 family
    {3, {{{32, 16, 40}}, {{40, 16, 32}}, {{40, 0, 40}}, {{32, 24, 32}}}},  // some socket of the 0x2C70 family
};
constexpr unsigned kReducedSplit = 2, kFullSplit = 3;

// The full split of the 0x2C70 family; revision 0 takes one upper entry less.
constexpr unsigned kFullSplitSum = 88;

// The lower, middle and upper entry counts, written in this order; the same field in each.
using regs::SocketLowerEntries;
constexpr regs::Offset<regs::SocketGlobalFunction> kEntryCountRegisters[kEntryClasses] = {
    regs::OffsetIn<SocketLowerEntries>(), regs::OffsetIn<regs::SocketMiddleEntries>(),
    regs::OffsetIn<regs::SocketUpperEntries>()};
static_assert(regs::SocketMiddleEntries::Entries.kMask == SocketLowerEntries::Entries.kMask &&
                  regs::SocketUpperEntries::Entries.kMask == SocketLowerEntries::Entries.kMask,
              "one field in each count register");
constexpr regs::PackedField kEntryCount = regs::PackedField::Of(SocketLowerEntries::Entries);

// SocketEntrySplit: the upper, middle and lower counts, each at the bottom of a byte of its own, as
// the split holds them (both targets are little-endian).
constexpr regs::Value<SocketEntrySplit> kSplitFields =
    SocketEntrySplit::Upper.Zero() + SocketEntrySplit::Middle.Zero() + SocketEntrySplit::Lower.Zero();
static_assert(SocketEntrySplit::Lower.kLow == 8 * kLower && SocketEntrySplit::Middle.kLow == 8 * kMiddle &&
                  SocketEntrySplit::Upper.kLow == 8 * kUpper && SocketEntrySplit::Upper.kHigh < 24,
              "each count at the bottom of its own byte");

struct EntryCode {
    uint8_t entries;
    uint8_t code;
};
// The 16-entry row doubles as the default of both directions.
constexpr EntryCode kEntryCodes[] = {{16, 0}, {24, 1}, {32, 2}, {4, 6}, {8, 7}};
static_assert(HubPortEntryControl::Entry0.kOnes == 7, "a code fits the field");

// kEntryCodes by code, built from it: the codes it lacks take the 16-entry default.
constexpr unsigned kCodeCount = 8;
struct EntriesByCode {
    uint8_t entries[kCodeCount];
};
constexpr EntriesByCode MakeEntriesByCode() {
    EntriesByCode table{};
    for (uint8_t& entries : table.entries) entries = kEntryCodes[0].entries;
    for (const EntryCode& e : kEntryCodes) table.entries[e.code] = e.entries;
    return table;
}
constexpr EntriesByCode kEntriesByCode = MakeEntriesByCode();

// HubPortEntryControl beyond 32 entries: 15:12 cleared, the extension and bit 1 set, 5:3 by the entries above 32
// (their code ORed in; cleared for a count without a code).
constexpr regs::Value<HubPortEntryControl> kExtension =
    HubPortEntryControl::Bits15_12(0) + HubPortEntryControl::Extension(1) + regs::HubPortEntryControlExtensionBit1(1);
constexpr uint8_t kPlainEntriesMax = 32;
constexpr EntryCode kExtensionCodes[] = {{8, 7}, {24, 1}, {32, 2}};  // codes of Entry1

// The entry limit: what the reservations and a fixed count leave of the smallest port entry count.
constexpr uint8_t kEntryLimitFixed = 3;
constexpr uint8_t kEntryLimitMax = 15;

uint8_t Subtract(uint8_t from, uint8_t amount) { return from > amount ? static_cast<uint8_t>(from - amount) : 0; }

}  // namespace

uint8_t EncodeEntryCount(uint8_t entries) {
    for (const EntryCode& e : kEntryCodes)
        if (e.entries == entries) return e.code;
    return kEntryCodes[0].code;
}

uint8_t DecodeEntryCode(uint8_t code) {
    return code < kCodeCount ? kEntriesByCode.entries[code] : kEntryCodes[0].entries;
}

EntrySplit ComputeEntrySplit(TopologyContext* ctx) {
    const FamilySplits& family = kFamilySplits[ExtendedFamilySocket(ctx) ? 1 : 0];
    unsigned row = static_cast<uint8_t>(HostOf(ctx)->entrySplitProfile - family.firstProfile);
    if (row > 1) row = IsReducedTopology(ctx) ? kReducedSplit : kFullSplit;
    return family.split[row];
}

void ProgramSocketEntries(TopologyContext* ctx, EntrySplit split) {
    for (unsigned s = 0; s < 2; ++s) {
        const NodeRecord* socket = Socket(ctx, s);
        if (socket->present == 0) continue;
        EntrySplit mine = split;
        const regs::Function<regs::SocketGlobalFunction> global = FunctionOnBus(ctx, socket->bus, regs::kSocketGlobal);
        if (!DeviceIs(socket, kFamilyBasic, 0)) {
            for (unsigned c = 0; c < kEntryClasses; ++c)
                regs::ModifyNamed32(global, kEntryCountRegisters[c], kEntryCount, mine.count[c]);
        }
        if (DeviceIs(socket, kFamilyExtended, 0) && !IsReducedTopology(ctx) &&
            mine.count[kUpper] + mine.count[kMiddle] + mine.count[kLower] == kFullSplitSum)
            --mine.count[kUpper];
        // The three fields in one change.
        uint32_t placed = 0;
        __builtin_memcpy(&placed, mine.count, sizeof(mine.count));
        regs::Modify(global, kSplitFields.WithBitsOf(placed));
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
        const regs::Located<HubPortEntryControl> control =
            regs::Locate<HubPortEntryControl>(BaseOf(&port), regs::Copy{p});
        if (entries > kPlainEntriesMax) {
            regs::Value<HubPortEntryControl> change = kExtension + HubPortEntryControl::Entry1(0);
            for (const EntryCode& e : kExtensionCodes) {
                if (e.entries == entries - kPlainEntriesMax)
                    change = kExtension + HubPortEntryControl::Entry1.OrMasked(e.code);
            }
            regs::Modify(control, change);
        } else {
            // 15:12 cleared, then only the first entry code of the entry control written.
            regs::Modify(control, HubPortEntryControl::Bits15_12(0));
            regs::Modify(control, HubPortEntryControl::Entry0.Masked(EncodeEntryCount(entries)));
        }
    }
}

void ProgramHubEntryLimit(TopologyContext* ctx) {
    NodeRecord* hub = Hub(ctx);
    if (hub->present == 0) return;
    const regs::Function<regs::HubProtocolFunction> protocol = FunctionOnBus(ctx, hub->bus, regs::kHubProtocol);
    const uint32_t reservation = regs::Read(protocol, HubReservation::Whole);
    uint8_t smallest = 0xFF;
    for (unsigned p = 0, limit = PortLimit(hub); p < limit; ++p) {
        if (hub->ports[p].active == 0) continue;
        const uint8_t entries =
            DecodeEntryCode(static_cast<uint8_t>(regs::Read(protocol, regs::Copy{p}, HubPortEntryControl::Entry0)));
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
    regs::Modify(FunctionOnBus(ctx, hub->bus, regs::kHubEntryLimit), regs::HubEntryLimit::Limit.Masked(limit));
}

}  // namespace linkinit
