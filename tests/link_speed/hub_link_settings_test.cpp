// Hub link settings: the enables of PrepareHubPorts and the inactive hub port sequence.
#include <gtest/gtest.h>

#include "link_speed/link_speed.h"
#include "tests/support/link_fixture.h"
#include "tests/support/run.h"

namespace speedtest {
namespace {

// Checks two hub routines, PrepareHubPorts and SetupInactiveHubPorts, by comparing every register
// access they make, in order, with an expected list. Each parameterised case picks which hub ports
// are active, and the second group also varies the option and the hub's presence. The test body
// turns the case into a scenario and a topology, makes the call and compares. Small helpers
// assemble the expected lists from shared pieces, so a change to one piece affects several cases.
struct PrepareCase {
    bool active[2];
    std::vector<Access> expected;
};

class PrepareHubPorts : public testing::TestWithParam<PrepareCase> {};

TEST_P(PrepareHubPorts, SetsTheActivePortsAndTheHubEnables) {
    const PrepareCase& c = GetParam();
    sim::scenario::Scenario s = support::BaseScenario();
    support::SetDword(s, 0, 20, 2, 0x200, 0x30);
    support::SetDword(s, 0, 20, 2, 0x280, 0x20);
    support::SetDword(s, 0, 20, 2, 0x1C0, 0x100);
    support::SetDword(s, 0, 20, 2, 0x1EC, 0x2);
    Topology t;
    t.hubPortActive[0] = c.active[0];
    t.hubPortActive[1] = c.active[1];
    const sim::core::RunResult r = Call(s, t, linkinit::PrepareHubPorts);
    EXPECT_EQ(Accesses(r), c.expected);
}

const std::vector<Access> kHubEnables = {R(0, 20, 2, 0x1C0, 0x100), W(0, 20, 2, 0x1C0, 0x103), R(0, 20, 2, 0x1EC, 0x2),
                                         W(0, 20, 2, 0x1EC, 0x3)};
std::vector<Access> With(std::vector<Access> first) {
    first.insert(first.end(), kHubEnables.begin(), kHubEnables.end());
    return first;
}

INSTANTIATE_TEST_SUITE_P(
    PortStates, PrepareHubPorts,
    testing::Values(PrepareCase{{true, true},
                                With({R(0, 20, 2, 0x200, 0x30), W(0, 20, 2, 0x200, 0x31), R(0, 20, 2, 0x280, 0x20),
                                      W(0, 20, 2, 0x280, 0x21)})},
                    PrepareCase{{false, true}, With({R(0, 20, 2, 0x280, 0x20), W(0, 20, 2, 0x280, 0x21)})},
                    PrepareCase{{true, false}, With({R(0, 20, 2, 0x200, 0x30), W(0, 20, 2, 0x200, 0x31)})},
                    PrepareCase{{false, false}, kHubEnables}));

TEST(PrepareHubPortsWithoutHub, DoesNothing) {
    Topology t;
    t.hubPresent = false;
    const sim::core::RunResult r = Call(support::BaseScenario(), t, linkinit::PrepareHubPorts);
    EXPECT_TRUE(Accesses(r).empty());
}

// Eleven whole-dword writes with no read, so the old register contents play no part. Offset 0xB3C
// is written twice, 0x02400000 then 0x02D10000; only an ordered list catches a lost first write.
std::vector<Access> InactiveSequence(const Phy& p) {
    return {W(p, 0xB0C, 0x0FFF0000), W(p, 0xB08, 0x00000444), W(p, 0x900, 0x00000003), W(p, 0xB00, 0x07FFFFFF),
            W(p, 0xB8C, 0x07C00000), W(p, 0x998, 0x01000001), W(p, 0xB30, 0x0555438C), W(p, 0xB34, 0xA4000660),
            W(p, 0xB3C, 0x02400000), W(p, 0xB3C, 0x02D10000), W(p, 0xB40, 0x00000008)};
}

struct InactiveCase {
    const char* name;
    std::uint8_t option;
    bool active[2];
    bool hubPresent;
    std::vector<Access> expected;
};

class InactiveHubPorts : public testing::TestWithParam<InactiveCase> {};

TEST_P(InactiveHubPorts, GetTheFixedSequence) {
    const InactiveCase& c = GetParam();
    sim::scenario::Scenario s = support::BaseScenario();
    support::Block(s).inactiveHubPortSetup = c.option;
    Topology t;
    t.hubPortActive[0] = c.active[0];
    t.hubPortActive[1] = c.active[1];
    t.hubPresent = c.hubPresent;
    const sim::core::RunResult r = Call(s, t, linkinit::SetupInactiveHubPorts);
    EXPECT_EQ(Accesses(r), c.expected);
}

// Port 0 gets its full sequence before port 1 starts, 22 writes in all and not interleaved.
std::vector<Access> Both() {
    std::vector<Access> v = InactiveSequence(HubPhy(0));
    const std::vector<Access> second = InactiveSequence(HubPhy(1));
    v.insert(v.end(), second.begin(), second.end());
    return v;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InactiveHubPorts,
    testing::Values(InactiveCase{"Port1Inactive", 1, {true, false}, true, InactiveSequence(HubPhy(1))},
                    InactiveCase{"Port0Inactive", 0x40, {false, true}, true, InactiveSequence(HubPhy(0))},
                    InactiveCase{"BothInactive", 1, {false, false}, true, Both()},
                    InactiveCase{"BothActive", 1, {true, true}, true, {}},
                    InactiveCase{"OptionOff", 0, {false, false}, true, {}},
                    InactiveCase{"NoHub", 1, {false, false}, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace speedtest
