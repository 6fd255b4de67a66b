// The basic and extended coherence sets: socket registers, hub writes, codes.
#include <gtest/gtest.h>

#include "hub_protocol/hub_protocol.h"
#include "tests/support/link_fixture.h"
#include "tests/support/run.h"

namespace {

using hubtest::Access;
using hubtest::R;
using hubtest::W;
using support::Block;

constexpr std::uint32_t kSocketA = 0xFFFFFFFF;  // every field reads all ones
// A mixed pattern shows both sides of the update: in 0x5678 the fields 12:8 and 4:0 are replaced
// while bits 14, 6 and 5 survive, which gives 0x4060, or 0x4362 in the extended set.
constexpr std::uint32_t kSocketB = 0x12345678;
// All four reservation fields start full and the enable, bit 16, starts clear, so every step of
// the hub sequence on this register changes its value.
constexpr std::uint32_t kReservation = 0x0000FFFF;
constexpr std::uint32_t kProtocolControl = 0x00000000;
constexpr std::uint32_t kNodeConfig = 0x00000000;

sim::scenario::Scenario Platform() {
    sim::scenario::Scenario s = support::BaseScenario();
    for (std::uint8_t bus : {0xFF, 0xFE}) {
        support::SetDword(s, bus, 3, 0, 0x70, kSocketA);
        support::SetDword(s, bus, 3, 0, 0x74, kSocketB);
    }
    support::SetDword(s, 0, 16, 1, 0xB8, kReservation);
    support::SetDword(s, 0, 16, 1, 0x50, kProtocolControl);
    support::SetDword(s, 0, 16, 1, 0x4C, kNodeConfig);
    return s;
}

// Expected socket accesses, socket 0 on bus 0xFF first and then socket 1 on 0xFE. One read and one
// write carry all the fields of a register, unlike the hub registers below, where each field has a
// read and a write of its own.
std::vector<Access> Sockets(bool extended, bool socket1) {
    // From all ones, the five-bit fields 20:16, 12:8 and 4:0 take 2, 1 and 0xD, and the bits
    // between them stay set: 0xFFE2E1ED.
    const std::uint32_t a = extended ? 0xFFE2E1ED : 0xFFE0E0EE;  // fields 2/1/0xD or 0/0/0xE
    const std::uint32_t b = extended ? 0x12344362 : 0x12344060;  // fields 3/2 or 0/0
    std::vector<Access> out;
    for (std::uint8_t bus : {0xFF, 0xFE}) {
        if (bus == 0xFE && !socket1) continue;
        out.insert(out.end(), {R(bus, 3, 0, 0x70, kSocketA), W(bus, 3, 0, 0x70, a), R(bus, 3, 0, 0x74, kSocketB),
                               W(bus, 3, 0, 0x74, b)});
    }
    return out;
}

// The hub writes of the extended set, in order; the reservation enable last.
const std::vector<Access> kExtendedHub = {
    R(0, 16, 1, 0xB8, 0x0000FFFF), W(0, 16, 1, 0xB8, 0x00002FFF),  // 15:12 = 2
    R(0, 16, 1, 0xB8, 0x00002FFF), W(0, 16, 1, 0xB8, 0x000024FF),  // 11:8 = 4
    R(0, 16, 1, 0xB8, 0x000024FF), W(0, 16, 1, 0xB8, 0x0000241F),  // 7:4 = 1
    R(0, 16, 1, 0xB8, 0x0000241F), W(0, 16, 1, 0xB8, 0x00002413),  // 3:0 = 3
    R(0, 16, 1, 0x50, 0x00000000), W(0, 16, 1, 0x50, 0x00000100),  // protocol control 11:8 = 1
    R(0, 16, 1, 0x4C, 0x00000000), W(0, 16, 1, 0x4C, 0xC0000000),  // 31:30 = 3
    R(0, 16, 1, 0x4C, 0xC0000000), W(0, 16, 1, 0x4C, 0xE0000000),  // 29:28 = 2
    R(0, 16, 1, 0xB8, 0x00002413), W(0, 16, 1, 0xB8, 0x00012413),  // enable
};

struct ModeCase {
    const char* name;
    std::uint8_t mode;
    bool socket1Present;
    bool extended;
};

class CoherenceMode : public testing::TestWithParam<ModeCase> {};

TEST_P(CoherenceMode, WritesTheSetOfTheMode) {
    const ModeCase& c = GetParam();
    sim::scenario::Scenario s = Platform();
    Block(s).coherenceMode = c.mode;
    hubtest::Topology t;
    t.socketPresent[1] = c.socket1Present;
    const sim::core::RunResult r = hubtest::Call(s, t, linkinit::ProgramCoherenceMode);
    std::vector<Access> expected = Sockets(c.extended, c.socket1Present);
    if (c.extended) expected.insert(expected.end(), kExtendedHub.begin(), kExtendedHub.end());
    EXPECT_EQ(hubtest::Accesses(r), expected);

    // Detail 1 after the four reservations, sub-step 1 after the extended set, sub-step 2 last.
    std::vector<std::uint32_t> status = support::StatusWrites(r);
    const std::vector<std::uint32_t> expectedStatus =
        c.extended ? std::vector<std::uint32_t>{0x01, 0x0101, 0x0201} : std::vector<std::uint32_t>{0x0200};
    EXPECT_EQ(status, expectedStatus);
    if (c.extended) {
        // The detail code is written between the last reservation field and the protocol control.
        unsigned detail = 0, lastField = 0, control = 0;
        for (unsigned i = 0; i < r.events.size(); ++i) {
            const sim::core::Event& e = r.events[i];
            if (e.dir != 'w') continue;
            if (e.off == 0x9C && e.value == 0x01) detail = i;
            if (e.off == 0xB8 && e.value == 0x2413) lastField = i;
            if (e.off == 0x50 && e.dev == 16) control = i;
        }
        EXPECT_LT(lastField, detail);
        EXPECT_LT(detail, control);
    }
}

// Modes 1 and 2 take the extended set, 0 and 3 the basic one. An absent socket 1 removes its own
// four accesses and none of the hub's.
INSTANTIATE_TEST_SUITE_P(Modes, CoherenceMode,
                         testing::Values(ModeCase{"Mode0", 0, true, false}, ModeCase{"Mode1", 1, true, true},
                                         ModeCase{"Mode2", 2, true, true}, ModeCase{"Mode3", 3, true, false},
                                         ModeCase{"Mode1WithoutSocket1", 1, false, true},
                                         ModeCase{"Mode0WithoutSocket1", 0, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CoherenceMode, NoHubNothingAtAll) {
    sim::scenario::Scenario s = Platform();
    Block(s).coherenceMode = 1;
    hubtest::Topology t;
    t.hubPresent = false;
    const sim::core::RunResult r = hubtest::Call(s, t, linkinit::ProgramCoherenceMode);
    EXPECT_TRUE(hubtest::Accesses(r).empty());
    EXPECT_TRUE(support::StatusWrites(r).empty());
}

}  // namespace
