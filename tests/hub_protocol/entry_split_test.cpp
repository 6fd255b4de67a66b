// The entry split between the sockets and the hub ports, the hub port entry
// encoding and the hub entry limit.
#include "hub_protocol/entry_split.h"

#include <gtest/gtest.h>

#include "hub_protocol/hub_protocol.h"
#include "tests/support/link_fixture.h"
#include "tests/support/run.h"

namespace {

using hubtest::Access;
using hubtest::R;
using hubtest::W;
using support::Block;

constexpr std::uint32_t kSplitInitial = 0xFFFFFFFF;  // SocketEntrySplit: every bit outside the fields kept
// Bits 5:0 start at zero, so the expected write is this value with the count ORed in: 40 gives
// 0xFFFFFFE8.
constexpr std::uint32_t kClassInitial = 0xFFFFFFC0;  // offsets 0x40, 0x44, 0x48: bits 31:6 kept

// Expected SocketEntrySplit: clears the six-bit fields 21:16, 13:8 and 5:0 of the initial value
// and fills them in. Split(39, 16, 32) starts from 0xFFC0C0C0 and gives 0xFFE7D0E0.
std::uint32_t Split(unsigned upper, unsigned middle, unsigned lower) {
    return (kSplitInitial & ~0x3F3F3Fu) | upper << 16 | middle << 8 | lower;
}

// The order is that of the SocketEntrySplit fields from the top down; the class registers run the
// other way, lower at 0x40 and upper at 0x48.
struct Triple {
    unsigned upper, middle, lower;
};

struct SplitCase {
    const char* name;
    std::uint16_t device0;
    std::uint8_t revision0;
    std::uint16_t device1;
    std::uint8_t revision1;
    bool socket1Present;
    std::uint8_t profile;
    std::uint8_t reduced;
    Triple classes;       // what offsets 0x48/0x44/0x40 receive
    bool socket0Classes;  // socket 0 receives offsets 0x40..0x48 at all
    unsigned upper0;      // socket 0's SocketEntrySplit upper field
    unsigned upper1;      // socket 1's
};

// Rows with 0x2C70 or 0x2C7A in either socket place, even an absent one, count as the family.
// Their counts add up to 88, or to 80 for the reduced profile 1; the rows without such a device
// add up to 64. One upper entry less applies to the family socket whose own revision is 0, not to
// its neighbour, and not in the reduced topology.
const SplitCase kSplits[] = {
    {"FamilyProfile3", 0x2C70, 1, 0x2C40, 5, true, 3, 0, {40, 16, 32}, true, 40, 40},
    {"FamilyRevision0Profile3TakesOneUpperLess", 0x2C70, 0, 0x2C40, 5, true, 3, 0, {40, 16, 32}, true, 39, 40},
    {"FamilyRevision0ReducedKeepsUpper", 0x2C70, 0, 0x2C40, 5, false, 3, 1, {40, 16, 32}, true, 40, 0},
    {"FamilyProfile4", 0x2C40, 5, 0x2C7A, 3, true, 4, 0, {32, 16, 40}, true, 32, 32},
    {"FamilyReducedProfile1IsOther", 0x2C70, 1, 0x2C40, 5, false, 1, 1, {40, 0, 40}, true, 40, 0},
    {"FamilyOtherFull", 0x2C70, 1, 0x2C40, 5, true, 0, 0, {32, 24, 32}, true, 32, 32},
    {"FamilyOtherFullRevision0", 0x2C40, 5, 0x2C70, 0, true, 9, 0, {32, 24, 32}, true, 32, 31},
    {"Profile1", 0x2C40, 5, 0x2C40, 5, true, 1, 0, {24, 16, 24}, true, 24, 24},
    {"Profile2", 0x2C40, 5, 0x2C40, 5, true, 2, 1, {32, 8, 24}, true, 32, 32},
    {"Profile4WithoutFamily", 0x2C40, 5, 0x2C40, 5, true, 4, 0, {24, 16, 24}, true, 24, 24},
    {"Profile4WithoutFamilyReduced", 0x2C40, 5, 0x2C40, 5, false, 4, 1, {32, 0, 32}, true, 32, 0},
    {"Socket2C40Revision0GetsOnlyTheSplit", 0x2C40, 0, 0x2C40, 1, true, 1, 0, {24, 16, 24}, false, 24, 24},
    {"AbsentSocketCountsForTheFamily", 0x2C40, 5, 0x2C70, 1, false, 0, 0, {32, 24, 32}, true, 32, 0},
};

class EntrySplitCase : public testing::TestWithParam<SplitCase> {};

TEST_P(EntrySplitCase, ProgramsEveryPresentSocket) {
    const SplitCase& c = GetParam();
    sim::scenario::Scenario s = support::BaseScenario();
    Block(s).entrySplitProfile = c.profile;
    for (std::uint8_t bus : {0xFF, 0xFE}) {
        support::SetDword(s, bus, 0, 0, 0x60, kSplitInitial);
        for (std::uint16_t off : {0x40, 0x44, 0x48}) support::SetDword(s, bus, 0, 0, off, kClassInitial);
    }
    hubtest::Topology t;
    t.socketDevice[0] = c.device0;
    t.socketRevision[0] = c.revision0;
    t.socketDevice[1] = c.device1;
    t.socketRevision[1] = c.revision1;
    t.socketPresent[1] = c.socket1Present;
    t.reducedTopology = c.reduced;
    const sim::core::RunResult r = hubtest::Call(s, t, linkinit::ProgramHubProtocol);

    for (unsigned i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const std::uint8_t bus = static_cast<std::uint8_t>(0xFF - i);
        std::vector<Access> expected;
        const bool present = i == 0 || c.socket1Present;
        if (present) {
            if (i == 1 || c.socket0Classes) {
                for (auto [off, value] : {std::pair<std::uint16_t, unsigned>{0x40, c.classes.lower},
                                          {0x44, c.classes.middle},
                                          {0x48, c.classes.upper}})
                    expected.insert(expected.end(),
                                    {R(bus, 0, 0, off, kClassInitial), W(bus, 0, 0, off, kClassInitial | value)});
            }
            expected.push_back(R(bus, 0, 0, 0x60, kSplitInitial));
            const unsigned upper = i == 0 ? c.upper0 : c.upper1;
            expected.push_back(W(bus, 0, 0, 0x60, Split(upper, c.classes.middle, c.classes.lower)));
        }
        std::vector<Access> actual;
        for (const Access& a : hubtest::Accesses(r))
            if (a.bus == bus) actual.push_back(a);
        EXPECT_EQ(actual, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, EntrySplitCase, testing::ValuesIn(kSplits),
                         [](const auto& info) { return std::string(info.param.name); });

// The hub ports' entry control (D16:F1 0xB0 for port 0, 0xB4 for port 1).
struct PortCase {
    const char* name;
    std::uint16_t device0;
    std::uint8_t profile;
    std::uint8_t reduced;
    bool port1Active;
    std::uint32_t initial;
    // Accesses expected on 0xB0, in order. An active port 1 must show the same list at offset
    // 0xB4, as both registers start from initial.
    std::vector<Access> port0;
};

class HubPortEntries : public testing::TestWithParam<PortCase> {};

TEST_P(HubPortEntries, EncodeTheLowerCount) {
    const PortCase& c = GetParam();
    sim::scenario::Scenario s = support::BaseScenario();
    Block(s).entrySplitProfile = c.profile;
    support::SetDword(s, 0, 16, 1, 0xB0, c.initial);
    support::SetDword(s, 0, 16, 1, 0xB4, c.initial);
    hubtest::Topology t;
    t.socketDevice[0] = c.device0;
    t.reducedTopology = c.reduced;
    t.hubPortActive[1] = c.port1Active;
    const sim::core::RunResult r = hubtest::Call(s, t, linkinit::ProgramHubProtocol);
    std::vector<Access> port0, port1;
    // The entry limit reads them back later; take the accesses up to the first read of HubReservation.
    for (const Access& a : hubtest::Accesses(r)) {
        if (a.dev == 16 && a.fn == 1 && a.off == 0xB8) break;
        if (a.dev == 16 && a.fn == 1 && a.off == 0xB0) port0.push_back(a);
        if (a.dev == 16 && a.fn == 1 && a.off == 0xB4) port1.push_back(a);
    }
    EXPECT_EQ(port0, c.port0);
    if (c.port1Active) {
        std::vector<Access> expected1 = c.port0;
        for (Access& a : expected1) a.off = 0xB4;
        EXPECT_EQ(port1, expected1);
    } else {
        EXPECT_TRUE(port1.empty());
        // Nor is it read back by the entry limit.
        EXPECT_TRUE(hubtest::AccessesTo(r, 0, 16, 1, 0xB4).empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Counts, HubPortEntries,
    testing::Values(PortCase{"Count24Code1",
                             0x2C40,
                             1,
                             0,
                             true,
                             0x0000F006,
                             {R(0, 16, 1, 0xB0, 0xF006), W(0, 16, 1, 0xB0, 0x0006), R(0, 16, 1, 0xB0, 0x0006),
                              W(0, 16, 1, 0xB0, 0x0001)}},
                    PortCase{"FamilyProfile3Count32Code2",
                             0x2C70,
                             3,
                             0,
                             true,
                             0x0000F0FF,
                             {R(0, 16, 1, 0xB0, 0xF0FF), W(0, 16, 1, 0xB0, 0x00FF), R(0, 16, 1, 0xB0, 0x00FF),
                              W(0, 16, 1, 0xB0, 0x00FA)}},
                    PortCase{"Count32Code2InactivePort1",
                             0x2C40,
                             0,
                             1,
                             false,
                             0x0000F0FF,
                             {R(0, 16, 1, 0xB0, 0xF0FF), W(0, 16, 1, 0xB0, 0x00FF), R(0, 16, 1, 0xB0, 0x00FF),
                              W(0, 16, 1, 0xB0, 0x00FA)}},
                    // 40 entries: 15:12 cleared, 16 and 1 set, 5:3 = 7; bits 2:0 are not cleared first.
                    PortCase{"Count40Extended",
                             0x2C70,
                             4,
                             0,
                             true,
                             0x0000F004,
                             {R(0, 16, 1, 0xB0, 0xF004), W(0, 16, 1, 0xB0, 0x0001003E)}},
                    PortCase{"Count40ExtendedReduced",
                             0x2C70,
                             1,
                             1,
                             true,
                             0x00000000,
                             {R(0, 16, 1, 0xB0, 0), W(0, 16, 1, 0xB0, 0x0001003A)}}),
    [](const auto& info) { return std::string(info.param.name); });

// Counts above 32: 15:12 cleared, 16 and 1 set, bits 2:0 kept; 5:3 by the count above 32.
struct ExtensionCase {
    const char* name;
    std::uint8_t entries;
    std::uint32_t initial;
    std::uint32_t written;
};

class HubPortExtension : public testing::TestWithParam<ExtensionCase> {};

TEST_P(HubPortExtension, OneReadAndOneWrite) {
    const ExtensionCase& c = GetParam();
    sim::scenario::Scenario s = support::BaseScenario();
    support::SetDword(s, 0, 16, 1, 0xB0, c.initial);
    hubtest::Topology t;
    t.hubPortActive[1] = false;
    const std::uint8_t counts[2] = {c.entries, 0};
    const sim::core::RunResult r =
        hubtest::Call(s, t, [&](TopologyContext* ctx) { linkinit::ProgramHubPortEntries(ctx, counts); });
    EXPECT_EQ(hubtest::Accesses(r), (std::vector<Access>{R(0, 16, 1, 0xB0, c.initial), W(0, 16, 1, 0xB0, c.written)}));
}

INSTANTIATE_TEST_SUITE_P(Counts, HubPortExtension,
                         testing::Values(ExtensionCase{"Plus8SetsAllOf5_3", 40, 0x0000F004, 0x0001003E},
                                         ExtensionCase{"Plus24OrsBit3", 56, 0x0000F004, 0x0001000E},
                                         ExtensionCase{"Plus24KeepsTheOther5_3Bits", 56, 0x0000F02C, 0x0001002E},
                                         ExtensionCase{"Plus32OrsBit4", 64, 0x0000F004, 0x00010016},
                                         ExtensionCase{"Plus32KeepsTheOther5_3Bits", 64, 0x0000F02C, 0x0001003E},
                                         ExtensionCase{"Plus16Clears5_3", 48, 0x0000F02C, 0x00010006},
                                         ExtensionCase{"Plus1Clears5_3", 33, 0x0000F03F, 0x00010007}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HubPortEntries, NoActivePortNoEntryControlAndTheLimitIs15) {
    sim::scenario::Scenario s = support::BaseScenario();
    support::SetDword(s, 0, 16, 1, 0xB8, 0x00012413);
    hubtest::Topology t;
    t.hubPortActive[0] = t.hubPortActive[1] = false;
    const sim::core::RunResult r = hubtest::Call(s, t, linkinit::ProgramHubProtocol);
    EXPECT_TRUE(hubtest::AccessesTo(r, 0, 16, 1, 0xB0).empty());
    EXPECT_TRUE(hubtest::AccessesTo(r, 0, 16, 1, 0xB4).empty());
    EXPECT_EQ(support::CfgWriteValues(r, 0, 22, 0, 0x60), std::vector<std::uint32_t>{0xF});
}

TEST(EntryLimit, FortyEntriesKeepAStaleCodeThatCanFallBelowTheReservations) {
    // 40 entries leave bits 2:0 as read: code 6 reads back as 4 entries, and 4 - 1 - 2 - 3 stops at 0.
    sim::scenario::Scenario s = support::BaseScenario();
    Block(s).entrySplitProfile = 4;
    support::SetDword(s, 0, 16, 1, 0xB0, 0x00000006);
    support::SetDword(s, 0, 16, 1, 0xB4, 0x00000006);
    support::SetDword(s, 0, 16, 1, 0xB8, 0x00012413);
    hubtest::Topology t;
    t.socketDevice[0] = 0x2C70;
    const sim::core::RunResult r = hubtest::Call(s, t, linkinit::ProgramHubProtocol);
    EXPECT_EQ(support::CfgWriteValues(r, 0, 16, 1, 0xB0), std::vector<std::uint32_t>{0x0001003E});
    EXPECT_EQ(support::CfgWriteValues(r, 0, 22, 0, 0x60), std::vector<std::uint32_t>{0});
}

TEST(EntryCodes, BothDirections) {
    const struct { std::uint8_t entries, code; } known[] = {{4, 6}, {8, 7}, {16, 0}, {24, 1}, {32, 2}};
    for (const auto& k : known) {
        EXPECT_EQ(linkinit::EncodeEntryCount(k.entries), k.code);
        EXPECT_EQ(linkinit::DecodeEntryCode(k.code), k.entries);
    }
    for (std::uint8_t other : {0, 12, 40, 255}) EXPECT_EQ(linkinit::EncodeEntryCount(other), 0);
    for (std::uint8_t other : {3, 4, 5}) EXPECT_EQ(linkinit::DecodeEntryCode(other), 16);
}

// The entry limit: the smallest decoded count less the reservations and 3, at most 15.
struct LimitCase {
    const char* name;
    // Bit 16 enables the reservations; the limit then loses the fields 7:4 and 15:12, which in
    // 0x00012413 hold 1 and 2.
    std::uint32_t reservation;
    // Entry control of hub ports 0 and 1. The low three bits alone are decoded, so 0xFFFFFFF9
    // counts as code 1, 24 entries.
    std::uint32_t control0, control1;
    bool active0, active1;
    std::uint32_t limit;
};

class EntryLimit : public testing::TestWithParam<LimitCase> {};

TEST_P(EntryLimit, FromTheSmallestPortCount) {
    const LimitCase& c = GetParam();
    sim::scenario::Scenario s = support::BaseScenario();
    support::SetDword(s, 0, 16, 1, 0xB8, c.reservation);
    support::SetDword(s, 0, 16, 1, 0xB0, c.control0);
    support::SetDword(s, 0, 16, 1, 0xB4, c.control1);
    support::SetDword(s, 0, 22, 0, 0x60, 0xABCDEF05);
    hubtest::Topology t;
    t.hubPortActive[0] = c.active0;
    t.hubPortActive[1] = c.active1;
    const sim::core::RunResult r =
        hubtest::Call(s, t, [](TopologyContext* ctx) { linkinit::ProgramHubEntryLimit(ctx); });
    std::vector<Access> expected = {R(0, 16, 1, 0xB8, c.reservation)};
    if (c.active0) expected.push_back(R(0, 16, 1, 0xB0, c.control0));
    if (c.active1) expected.push_back(R(0, 16, 1, 0xB4, c.control1));
    expected.push_back(R(0, 22, 0, 0x60, 0xABCDEF05));
    expected.push_back(W(0, 22, 0, 0x60, 0xABCDEF00 | c.limit));
    EXPECT_EQ(hubtest::Accesses(r), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EntryLimit,
    testing::Values(LimitCase{"Count16Reserved1And2", 0x00012413, 0x0, 0x2, true, true, 10},
                    LimitCase{"Count16NotEnabled", 0x00002413, 0x0, 0x2, true, true, 13},
                    LimitCase{"NoActivePort", 0x00012413, 0x0, 0x0, false, false, 15},
                    LimitCase{"LargeCountsCappedAt15", 0x00012413, 0x2, 0x1, true, true, 15},
                    LimitCase{"InactivePortIgnored", 0x0, 0x7, 0x6, true, false, 5},               // 8 - 3
                    LimitCase{"UpperBitsIgnoredInTheCode", 0x0, 0xFFFFFFF9, 0x2, true, true, 15},  // code 1: 24
                    // Fewer entries than the reservations take: the limit bottoms out at 0.
                    LimitCase{"BelowTheReservationsIsZero", 0x0001F0F0, 0x6, 0x6, true, true, 0},
                    // 4 less the reservations 1 and 2 leaves 1: the constant 3 takes it to 0, not round to 15.
                    LimitCase{"Count4ReservedThenTheConstantIsZero", 0x00012413, 0x6, 0x1, true, true, 0},
                    LimitCase{"Count4WithoutReservation", 0x0, 0x6, 0x1, true, true, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EntryLimit, NoHubNoAccess) {
    hubtest::Topology t;
    t.hubPresent = false;
    const sim::core::RunResult r =
        hubtest::Call(support::BaseScenario(), t, [](TopologyContext* ctx) { linkinit::ProgramHubEntryLimit(ctx); });
    EXPECT_TRUE(hubtest::Accesses(r).empty());
}

}  // namespace
