// Phase 0xAA as a whole: its steps, the requests it raises and how the run
// ends, over prepared records and over whole boots of the bundled platforms.
#include <gtest/gtest.h>

#include <algorithm>

#include "link_layer/link_layer.h"
#include "sim/scenario/bundled.h"
#include "tests/support/link_fixture.h"
#include "tests/support/run.h"

namespace {

using namespace linklayer_test;

constexpr std::uint32_t kBit23 = 1u << 23;

// Every check of the phase finds a difference: the hub ports' parameter
// registers read 0, the physical layer mode bit 23 is clear while the standard
// mode wants it set, and capability 2 is allowed and reported on the boot
// socket's link to the hub.
sim::scenario::Scenario AllDiffer() {
    sim::scenario::Scenario s = support::BaseScenario();
    support::Block(s).groups[0].port[0].cap2Enable = 1;
    support::Block(s).groups[2].port[0].cap2Enable = 1;
    support::SetDword(s, kS0, 2, 1, 0x68, 1u << 14);
    support::SetDword(s, 0, 13, 0, 0x828, 1u << 14);
    return s;
}

// What the hardware holds once the phase above has run and the platform was reset.
sim::scenario::Scenario AllInPlace() {
    sim::scenario::Scenario s = AllDiffer();
    support::SetDword(s, 0, 16, 0, 0xF8, 0x11111164);
    support::SetDword(s, 0, 17, 0, 0xF8, 0x11111164);
    support::SetDword(s, 0, 13, 0, 0xFE4, kBit23);
    support::SetDword(s, 0, 13, 1, 0xFE4, kBit23);
    support::SetDword(s, kS0, 2, 0, 0x48, 0x00300000);
    support::SetDword(s, 0, 16, 0, 0xC4, 0x00100000);
    return s;
}

sim::core::RunResult RunPhase(const sim::scenario::Scenario& s, const Topology& t = {}) {
    return Call(s, t, [](TopologyContext* ctx) { linkinit::SetupLinkLayer(ctx); });
}

TEST(LinkLayerPhase, AllThreeChecksDifferRaiseKinds4And6And5) {
    const sim::core::RunResult r = RunPhase(AllDiffer());
    EXPECT_EQ(r.ResetRequest(), 0x276u);  // bits 1, 2, 5, 6, 9, and 4 with the topology complete
    EXPECT_EQ(r.ResetKind(), 1);
    EXPECT_EQ(support::CfgWriteValues(r, 0, 16, 0, 0xF8), (std::vector<std::uint32_t>{0x11111164}));
    EXPECT_EQ(support::CfgWriteValues(r, 0, 13, 0, 0xFE4), (std::vector<std::uint32_t>{kBit23}));
    EXPECT_EQ(support::CfgWriteValues(r, kS0, 2, 0, 0x48), (std::vector<std::uint32_t>{0x00300000}));
    // Steps 1, 2, 3 with the port parameters' codes (standard set) and the feature setup's sub-steps between.
    EXPECT_EQ(support::StatusWrites(r), (std::vector<std::uint32_t>{0x10000, 0x10001, 0x10002, 0x10202, 0x20000,
                                                                    0x20100, 0x20200, 0x20500, 0x30000}));
}

TEST(LinkLayerPhase, WithoutTheTopologyCompleteBit4StaysClear) {
    Topology t;
    t.hubPortActive[1] = false;  // one link end short
    const sim::core::RunResult r = RunPhase(AllDiffer(), t);
    EXPECT_EQ(r.ResetRequest(), 0x266u);
    EXPECT_EQ(r.ResetKind(), 1);
}

TEST(LinkLayerPhase, AfterTheResetEverythingIsInPlaceAndNothingIsRaised) {
    const sim::core::RunResult r = RunPhase(AllInPlace());
    EXPECT_EQ(r.ResetRequest(), 0u);
    EXPECT_EQ(r.ResetKind(), 0);
    EXPECT_TRUE(support::CfgWriteValues(r, 0, 16, 0, 0xF8).empty());
    EXPECT_TRUE(support::CfgWriteValues(r, 0, 13, 0, 0xFE4).empty());
    EXPECT_TRUE(support::CfgWriteValues(r, kS0, 2, 0, 0x48).empty());
    EXPECT_TRUE(support::CfgWriteValues(r, 0, 16, 0, 0xC4).empty());
    EXPECT_EQ(support::StatusWrites(r),
              (std::vector<std::uint32_t>{0x10000, 0x20000, 0x20100, 0x20200, 0x20500, 0x30000}));
}

struct SingleCase {
    const char* name;
    std::function<void(sim::scenario::Scenario&)> differ;
    std::uint32_t request;
};

TEST(LinkLayerPhase, EachCheckRaisesItsOwnKind) {
    const SingleCase cases[] = {
        {"port parameters", [](sim::scenario::Scenario& s) { support::SetDword(s, 0, 17, 0, 0xF8, 0x11111165); }, 0x36},
        {"hub physical layer mode", [](sim::scenario::Scenario& s) { support::SetDword(s, 0, 13, 1, 0xFE4, 0); },
         0x216},
        {"capability 2", [](sim::scenario::Scenario& s) { support::SetDword(s, 0, 16, 0, 0xC4, 0); }, 0x56},
    };
    for (const SingleCase& c : cases) {
        sim::scenario::Scenario s = AllInPlace();
        c.differ(s);
        const sim::core::RunResult r = RunPhase(s);
        EXPECT_EQ(r.ResetRequest(), c.request) << c.name;
        EXPECT_EQ(r.ResetKind(), 1) << c.name;
    }
}

TEST(LinkLayerPhase, AlternateSetProgressCodes) {
    sim::scenario::Scenario s = AllInPlace();
    support::Block(s).coherenceMode = 1;
    const sim::core::RunResult r = RunPhase(s);
    EXPECT_EQ(support::CfgWriteValues(r, 0, 16, 0, 0xF8), (std::vector<std::uint32_t>{0x11134141}));
    EXPECT_EQ(support::CfgWriteValues(r, 0, 17, 0, 0xF8), (std::vector<std::uint32_t>{0x11134141}));
    EXPECT_EQ(support::StatusWrites(r), (std::vector<std::uint32_t>{0x10000, 0x10002, 0x10102, 0x10102, 0x10102,
                                                                    0x20000, 0x20100, 0x20200, 0x20500, 0x30000}));
    EXPECT_EQ(r.ResetRequest(), 0x36u);
}

// The whole phase in trace order on a revision 0x13 hub with the alternate physical layer mode,
// the boot socket's link to hub port 0 alone and every register at 0: the parameter check and
// rewrite of hub port 0 only, the mode registers before step 2, the revision 0x13 fix after
// sub-step 1, the two passes, the hub port steps after sub-step 5, then the physical layer values
// and the late revision fix, and step 3 last.
TEST(LinkLayerPhase, TraceOrderOnARevision13Hub) {
    sim::scenario::Scenario s = support::BaseScenario();
    support::Block(s).hubPhyAltMode = 1;
    Topology t;
    t.hubRevision = 0x13;
    t.socketPresent[1] = false;
    t.hubPortActive[1] = false;
    t.crossLink = false;
    const sim::core::RunResult r = RunPhase(s, t);
    const std::vector<std::vector<Access>> expected = {
        {},
        {R(32, 0, 16, 0, 0xF8, 0)},                                                               // step 1
        {W(32, 0, 16, 0, 0xF8, 0x11111164)},                                                      // detail 1
        {},                                                                                       // detail 2
        {R(32, 0, 13, 0, 0xFE4, 0), R(32, 0, 13, 0, 0xF9C, 0), W(32, 0, 13, 0, 0xF9C, 0x40000)},  // sub-step 2
        {},                                                                                       // step 2
        {R(32, 0, 13, 0, 0xF8C, 0), W(32, 0, 13, 0, 0xF8C, 0x280000), R(32, kS0, 2, 0, 0x48, 0),
         R(32, 0, 16, 0, 0xC4, 0)},                             // sub-step 1
        {R(32, kS0, 2, 0, 0x48, 0), R(32, 0, 16, 0, 0xC4, 0)},  // sub-step 2
        {R(32, 0, 13, 0, 0xD54, 0), W(32, 0, 16, 0, 0xD54, 0x1FA), R(8, 0, 16, 0, 0x80, 0), W(8, 0, 16, 0, 0x80, 7),
         R(8, 0, 16, 0, 0x81, 0), W(8, 0, 16, 0, 0x81, 2), R(16, 0, 16, 0, 0x82, 0), W(16, 0, 16, 0, 0x82, 0x200),
         R(8, 0, 16, 0, 0x85, 0), W(8, 0, 16, 0, 0x85, 0x20), R(8, 0, 16, 0, 0x84, 0), W(8, 0, 16, 0, 0x84, 0),
         W(32, 0, 13, 0, 0xB34, 0xA4000660), W(32, 0, 13, 0, 0xB40, 0x00000008), W(32, 0, 13, 0, 0xB30, 0x0555438C),
         R(32, 0, 13, 0, 0xF8C, 0x280000), W(32, 0, 13, 0, 0xF8C, 0x284000)},  // sub-step 5
        {},                                                                    // step 3
    };
    EXPECT_EQ(Sections(r), expected);
    EXPECT_EQ(r.ResetRequest(), 0x26u);  // kind 4 alone; two links are missing, so no bit 4
    EXPECT_EQ(r.ResetKind(), 1);
}

// On a revision 0x10 hub with the early fixes, the fixes follow the hub link parameter bytes
// and come before the physical layer values: the fixed 0x8E word is the one that remains.
TEST(LinkLayerPhase, Revision10FixesFollowTheLinkParameterBytes) {
    sim::scenario::Scenario s = support::BaseScenario();
    support::Block(s).groups[2].node.hubEarlyFixes = 1;
    support::Block(s).groups[2].port[0].hubParamsProfile = 1;
    Topology t;
    t.hubRevision = 0x10;
    t.hubPortActive[1] = false;
    const sim::core::RunResult r = RunPhase(s, t);
    const std::vector<Access> last = Sections(r).at(8);
    const auto at = [&](const Access& a) {
        const auto it = std::find(last.begin(), last.end(), a);
        EXPECT_NE(it, last.end()) << a;
        return it - last.begin();
    };
    const auto params8E = at(W(16, 0, 16, 0, 0x8E, 0x1000));
    const auto params84 = at(W(8, 0, 16, 0, 0x84, 0x04));
    const auto firstFix = at(W(32, 0, 13, 0, 0xBE4, 0xC));
    const auto fix8E = at(W(16, 0, 16, 0, 0x8E, 0x802F));
    const auto reapply = at(W(32, 0, 13, 0, 0xB34, 0xA4000660));
    EXPECT_LT(params8E, params84);
    EXPECT_LT(params84, firstFix);
    EXPECT_LT(firstFix, fix8E);
    EXPECT_LT(fix8E, reapply);
    EXPECT_EQ(last.back(), W(32, 0, 13, 0, 0xB30, 0x0555438C));
}

// ---- whole boots ----

sim::scenario::Scenario Bundled(const char* name) {
    std::optional<sim::scenario::Scenario> s = sim::scenario::LoadBundled(name);
    if (!s) ADD_FAILURE() << "no bundled scenario " << name;
    return s.value_or(support::BaseScenario());
}

std::vector<std::uint8_t> PhasesFrom(const sim::core::RunResult& r, std::uint8_t first) {
    const auto codes = support::ProgressCodes(r);
    const auto at = std::find(codes.begin(), codes.end(), first);
    return {at, codes.end()};
}

TEST(LinkLayerBoot, DifferencesEndTheRunAfterThePhase) {
    const sim::core::RunResult r = support::Run(Bundled("link-layer-resets"));
    EXPECT_EQ(PhasesFrom(r, 0xAA), (std::vector<std::uint8_t>{0xAA, 0xE9}));
    EXPECT_EQ(r.ResetRequest(), 0x76u);
    EXPECT_EQ(r.ResetKind(), 1);
}

// The same boot with the alternate hub physical layer mode: bit 23 is set on both hub ports, so kind 6 joins.
TEST(LinkLayerBoot, ThreeRequestsInOneBoot) {
    sim::scenario::Scenario s = Bundled("link-layer-resets");
    support::Block(s).hubPhyAltMode = 1;
    const sim::core::RunResult r = support::Run(s);
    EXPECT_EQ(PhasesFrom(r, 0xAA), (std::vector<std::uint8_t>{0xAA, 0xE9}));
    EXPECT_EQ(r.ResetRequest(), 0x276u);
    EXPECT_EQ(r.ResetKind(), 1);
    // The port mask setup sets bit 22 before the speed phase; the link layer phase then clears bit 23.
    EXPECT_EQ(support::CfgWriteValues(r, 0, 13, 0, 0xFE4), (std::vector<std::uint32_t>{0x00C00000, 0x00400000}));
}

// The boot after: nothing raised, the run goes on through the node mask to completion.
TEST(LinkLayerBoot, SettledRunGoesOnPastThePhase) {
    const sim::scenario::Scenario s = Bundled("link-layer-settled");
    const sim::core::RunResult r = support::Run(s);
    EXPECT_EQ(PhasesFrom(r, 0xAA), (std::vector<std::uint8_t>{0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0xEA}));
    EXPECT_EQ(r.ResetRequest(), 0x11u);
    EXPECT_EQ(r.ResetKind(), 0);
    // Hub port 1 leads to socket 1, whose node id is 1.
    EXPECT_EQ(support::CfgWriteValues(r, 0, 16, 1, 0x44), (std::vector<std::uint32_t>{0x2}));
    EXPECT_EQ(support::CfgWriteValues(r, 0, 16, 1, 0x48), (std::vector<std::uint32_t>{0}));
    // Every feature register read in place: no write to any of them.
    for (const unsigned fn : {0u, 4u}) {
        EXPECT_TRUE(support::CfgWriteValues(r, kS0, 2, fn, 0x48).empty());
        EXPECT_TRUE(support::CfgWriteValues(r, kS1, 2, fn, 0x48).empty());
    }
}

TEST(LinkLayerBoot, StopAfterTheLinkLayerPhase) {
    for (const char* name : {"link-layer-resets", "link-layer-settled"}) {
        sim::scenario::Scenario s = Bundled(name);
        support::Block(s).exitControl = 1;
        const sim::core::RunResult r = support::Run(s);
        EXPECT_EQ(PhasesFrom(r, 0xAA), (std::vector<std::uint8_t>{0xAA, 0xEC})) << name;
    }
}

}  // namespace
