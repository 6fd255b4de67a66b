// Link feature enables: PhyControl bit 22 follows linkFeatureEnable; a change requests a reset.
#include <gtest/gtest.h>

#include "link_speed/link_speed.h"
#include "tests/support/link_fixture.h"
#include "tests/support/run.h"

namespace speedtest {
namespace {

// Runs ApplyLinkFeatureEnables against simulated registers and checks which accesses it makes and
// which reset it asks for. kPorts lists the six ports in visiting order, and AllInLine seeds each
// port's option and register so that they agree. A test starts from that state or from the bare
// base scenario, may change options or topology, makes the call and compares the recorded
// accesses. Seeds and expected values both follow the parity of the port's index, so they must
// change together.
constexpr std::uint32_t kBit22 = 1u << 22;

struct PortState {
    unsigned group, port;
    Phy phy;
    std::uint16_t phyControl;
};
// Row order matters: the first test walks this table to build its expected reads, and even rows
// start enabled, odd rows disabled.
const PortState kPorts[] = {
    {0, 0, SocketPhy(0, 0), 0x6C}, {0, 1, SocketPhy(0, 1), 0x6C}, {1, 0, SocketPhy(1, 0), 0x6C},
    {1, 1, SocketPhy(1, 1), 0x6C}, {2, 0, HubPhy(0), 0x82C},      {2, 1, HubPhy(1), 0x82C},
};

// Every port's option and register set so that nothing has to change; then one port differs.
sim::scenario::Scenario AllInLine() {
    sim::scenario::Scenario s = support::BaseScenario();
    for (unsigned i = 0; i < 6; ++i) {
        const bool on = i % 2 == 0;
        support::Block(s).groups[kPorts[i].group].port[kPorts[i].port].linkFeatureEnable = on ? 1 : 0;
        SetDword(s, kPorts[i].phy, kPorts[i].phyControl, on ? 0x12C00001 : 0x12800001);
    }
    return s;
}

TEST(FeatureEnables, NothingToChangeWritesNothingAndRequestsNothing) {
    const sim::core::RunResult r = Call(AllInLine(), Topology{}, linkinit::ApplyLinkFeatureEnables);
    std::vector<Access> expected;
    for (const PortState& p : kPorts)
        expected.push_back(R(p.phy, p.phyControl, (&p - kPorts) % 2 == 0 ? 0x12C00001 : 0x12800001));
    EXPECT_EQ(Accesses(r), expected) << "one read per active port, in node and port order";
    EXPECT_EQ(r.ResetRequest(), 0u);
    EXPECT_EQ(r.ResetKind(), 0);
}

class OneChange : public testing::TestWithParam<unsigned> {};

TEST_P(OneChange, OnAnyPortRaisesTheRequest) {
    const unsigned i = GetParam();
    sim::scenario::Scenario s = AllInLine();
    const bool on = i % 2 == 0;
    // Flip the option of port i: the register must follow.
    support::Block(s).groups[kPorts[i].group].port[kPorts[i].port].linkFeatureEnable = on ? 0 : 0x80;
    Topology t;
    t.linkReady = 0;
    const sim::core::RunResult r = Call(s, t, linkinit::ApplyLinkFeatureEnables);
    const std::uint32_t before = on ? 0x12C00001 : 0x12800001;
    std::vector<Access> writes;
    for (const Access& a : Accesses(r))
        if (a.dir == 'w') writes.push_back(a);
    EXPECT_EQ(writes, (std::vector<Access>{W(kPorts[i].phy, kPorts[i].phyControl, before ^ kBit22)}));
    EXPECT_EQ(r.ResetRequest(), 0x206u);
    EXPECT_EQ(r.ResetKind(), 1);
}

INSTANTIATE_TEST_SUITE_P(Ports, OneChange, testing::Range(0u, 6u));

TEST(FeatureEnables, ChangesOnSeveralPortsRaiseOneRequest) {
    sim::scenario::Scenario s = AllInLine();
    for (unsigned i = 0; i < 6; ++i)
        support::Block(s).groups[kPorts[i].group].port[kPorts[i].port].linkFeatureEnable = i % 2 == 0 ? 0 : 1;
    const sim::core::RunResult r = Call(s, Topology{}, linkinit::ApplyLinkFeatureEnables);
    std::size_t writes = 0;
    for (const Access& a : Accesses(r)) writes += a.dir == 'w' ? 1 : 0;
    EXPECT_EQ(writes, 6u);
    EXPECT_EQ(r.ResetRequest(), 0x216u) << "topology complete: bit 4 too";
    EXPECT_EQ(r.ResetKind(), 1);
}

TEST(FeatureEnables, InactivePortsAndAbsentHubAreNotVisited) {
    sim::scenario::Scenario s = support::BaseScenario();
    for (unsigned g = 0; g < 3; ++g)
        for (unsigned p = 0; p < 2; ++p) support::Block(s).groups[g].port[p].linkFeatureEnable = 1;
    Topology t;
    t.hubPresent = false;  // socket ports 0 then have no link; ports 1 are linked to each other
    const sim::core::RunResult r = Call(s, t, linkinit::ApplyLinkFeatureEnables);
    EXPECT_EQ(Accesses(r), (std::vector<Access>{R(SocketPhy(0, 1), 0x6C, 0), W(SocketPhy(0, 1), 0x6C, kBit22),
                                                R(SocketPhy(1, 1), 0x6C, 0), W(SocketPhy(1, 1), 0x6C, kBit22)}));
    EXPECT_EQ(r.ResetRequest(), 0x206u);
}

}  // namespace
}  // namespace speedtest
