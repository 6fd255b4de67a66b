// Frequency selection: the decision table, the strap read and the ratio write.
#include <gtest/gtest.h>

#include "link_speed/link_speed.h"
#include "tests/support/link_fixture.h"
#include "tests/support/run.h"

namespace speedtest {
namespace {

constexpr std::uint16_t kStrap = 0xD0;  // D20:F2 on bus 0
constexpr std::uint16_t kRatio = 0x54;

struct Case {
    const char* name;
    std::uint8_t requested;
    std::uint8_t force;
    std::uint8_t hubRevision;
    std::uint8_t strap;      // D20:F2 0xD0 bits 1:0
    std::uint8_t lowestMax;  // maxRatio of socket 1 port 1 (the others 24)
    bool noActivePort;
    // expected
    std::uint8_t selected;  // selectedSpeed afterwards
    std::uint8_t target;    // targetSpeed afterwards (0: untouched)
    bool strapRead;
    std::vector<std::uint8_t> steps;
    std::uint32_t ratio;  // dword written to every active socket port's 0x54; 0xFFFFFFFF: none
};

std::ostream& operator<<(std::ostream& out, const Case& c) { return out << c.name; }

const Case kCases[] = {
    // requested 1..3, supported: commit when it is the strap speed, else a reset with it
    {"RequestedEqualsStrap", 2, 0, 0x13, 1, 24, false, 2, 0, true, {1, 7, 8}, 0x16},
    {"RequestedDiffersFromStrap", 3, 0, 0x13, 1, 24, false, 0, 3, true, {1, 7, 9}, 0xFFFFFFFF},
    {"RequestedSpeed1", 1, 0, 0x13, 0, 24, false, 1, 0, true, {1, 7, 8}, 0x12},
    // requested but not supported by one port: the common speed
    {"UnsupportedFallsBackToCommon", 3, 0, 0x13, 1, 22, false, 2, 0, true, {1, 7, 8}, 0x16},
    {"UnsupportedCommonNotStrap", 3, 0, 0x13, 2, 22, false, 0, 2, true, {1, 7, 9}, 0xFFFFFFFF},
    // 32: the strap speed when supported, else the common one
    {"TargetCodeCommitsStrap", 32, 0, 0x13, 0, 24, false, 1, 0, true, {1, 7, 8}, 0x12},
    {"TargetCodeUnsupported", 32, 0, 0x13, 2, 22, false, 0, 2, true, {1, 7, 9}, 0xFFFFFFFF},
    // automatic (any other value): the common speed
    {"AutomaticCommits", 0, 0, 0x13, 2, 24, false, 3, 0, true, {1, 7, 8}, 0x18},
    {"AutomaticOtherValue", 7, 0, 0x13, 1, 22, false, 2, 0, true, {1, 7, 8}, 0x16},
    {"AutomaticResets", 0x21, 0, 0x13, 0, 24, false, 0, 3, true, {1, 7, 9}, 0xFFFFFFFF},
    // 6: nothing at all
    {"LeaveAlone", 6, 0, 0x13, 1, 24, false, 0, 0, false, {}, 0xFFFFFFFF},
    {"LeaveAloneForced", 6, 1, 0x0F, 1, 24, true, 0, 0, false, {}, 0xFFFFFFFF},
    // strap 3: no strap speed, so every choice becomes a reset
    {"Strap3Automatic", 0, 0, 0x13, 3, 24, false, 0, 3, true, {1, 7, 9}, 0xFFFFFFFF},
    {"Strap3Requested", 2, 0, 0x13, 3, 24, false, 0, 2, true, {1, 7, 9}, 0xFFFFFFFF},
    // forced on an early hub: the request code is the target; straps not read
    {"ForcedAutomaticResets", 0, 1, 0x0F, 1, 24, false, 0, 3, false, {1, 7, 9}, 0xFFFFFFFF},
    {"ForcedRequestedCommits", 3, 1, 0x0F, 1, 24, false, 3, 0, false, {1, 7, 8}, 0x18},
    {"ForcedUnsupportedResets", 3, 1, 0x0F, 1, 22, false, 0, 2, false, {1, 7, 9}, 0xFFFFFFFF},
    // forced on a hub of revision 0x10 or later: the straps all the same
    {"ForcedLateHubUsesStraps", 3, 1, 0x10, 1, 24, false, 0, 3, true, {1, 7, 9}, 0xFFFFFFFF},
    {"ForcedLateHubCommitsStrap", 2, 1, 0x10, 1, 24, false, 2, 0, true, {1, 7, 8}, 0x16},
    // no active socket port: no common speed
    {"NoPortAutomaticCommitsStrap", 0, 0, 0x13, 1, 24, true, 2, 0, true, {1, 4, 5}, 0xFFFFFFFF},
    {"NoPortTargetCodeCommitsStrap", 32, 0, 0x13, 2, 24, true, 3, 0, true, {1, 4, 5}, 0xFFFFFFFF},
    {"NoPortRequestedDiffers", 3, 0, 0x13, 1, 24, true, 0, 3, true, {1, 4, 6}, 0xFFFFFFFF},
    {"NoPortRequestedEqualsStrap", 2, 0, 0x13, 1, 24, true, 2, 0, true, {1, 4, 5}, 0xFFFFFFFF},
    {"NoPortForcedAutomaticCommitsZero", 0, 1, 0x0F, 1, 24, true, 0, 0, false, {1, 4, 5}, 0xFFFFFFFF},
};

class FrequencyDecision : public testing::TestWithParam<Case> {};

TEST_P(FrequencyDecision, SelectsCommitsOrRequests) {
    const Case& c = GetParam();
    sim::scenario::Scenario s = support::BaseScenario();
    support::Block(s).requestedSpeed = c.requested;
    support::Block(s).forceRequestedSpeed = c.force;
    support::SetDword(s, kHubBus, 20, 2, kStrap, 0xFFFFFFFC | c.strap);
    Topology t;
    t.hubRevision = c.hubRevision;
    t.maxRatio[1][1] = c.lowestMax;
    t.linkReady = 0;  // the path on which the selection runs: links not yet ready
    if (c.noActivePort) {
        t.socketPresent[1] = false;
        t.hubPortActive[0] = false;
        t.crossLink = false;
    }
    for (unsigned sock = 0; sock < 2; ++sock)
        for (unsigned p = 0; p < 2; ++p) SetDword(s, SocketPhy(sock, p), kRatio, 0xFFFFFFFF);
    const sim::core::RunResult r = Call(s, t, [](TopologyContext* ctx) { linkinit::SelectLinkFrequency(ctx); });

    const HostBlock& b = support::Block(r);
    EXPECT_EQ(b.context.selectedSpeed, c.selected);
    EXPECT_EQ(b.targetSpeed, c.target);
    if (c.target != 0) {
        EXPECT_EQ(b.ResetRequest, 0x106u);
        EXPECT_EQ(b.resetKind, 2);
    } else {
        EXPECT_EQ(b.ResetRequest, 0u);
        EXPECT_EQ(b.resetKind, 0);
    }
    EXPECT_EQ(AccessesTo(r, kHubBus, 20, 2, kStrap).size(), c.strapRead ? 1u : 0u);
    EXPECT_EQ(Steps(r), c.steps);

    // The ratio: whole-dword writes with no read, to the active socket ports only.
    std::vector<Access> expected;
    if (c.ratio != 0xFFFFFFFF) {
        for (unsigned sock = 0; sock < 2; ++sock)
            for (unsigned p = 0; p < 2; ++p)
                if (!c.noActivePort) expected.push_back(W(SocketPhy(sock, p), kRatio, c.ratio));
    }
    std::vector<Access> ratio;
    for (const Access& a : Accesses(r))
        if (a.off == kRatio && a.bus != kHubBus) ratio.push_back(a);
    EXPECT_EQ(ratio, expected);
    // The ratio write follows detail 1 of the commit step.
    const bool committed = !c.steps.empty() && (c.steps.back() == 5 || c.steps.back() == 8);
    if (committed) {
        ASSERT_FALSE(Status(r).empty());
        EXPECT_EQ(Status(r).back() & 0xFFFF, 0x0001u);
    }
    if (c.requested == 6) {
        EXPECT_TRUE(Status(r).empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FrequencyDecision, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The support check and the common speed, on their own.
TEST(FrequencySupport, CommonSpeedAndSupportFollowTheActiveSocketPorts) {
    sim::scenario::Scenario s = support::BaseScenario();
    Topology t;
    t.minRatio[0][1] = 22;  // socket 0 port 1 supports 22..24
    t.maxRatio[1][0] = 22;  // socket 1 port 0 supports 18..22
    std::uint8_t common = 0;
    bool s1 = true, s2 = false, s3 = true, s0 = true;
    Call(s, t, [&](TopologyContext* ctx) {
        common = linkinit::CommonLinkSpeed(ctx);
        s0 = linkinit::SpeedSupportedByAllPorts(ctx, 0);
        s1 = linkinit::SpeedSupportedByAllPorts(ctx, 1);
        s2 = linkinit::SpeedSupportedByAllPorts(ctx, 2);
        s3 = linkinit::SpeedSupportedByAllPorts(ctx, 3);
    });
    EXPECT_EQ(common, 2);
    EXPECT_FALSE(s0);
    EXPECT_FALSE(s1);
    EXPECT_TRUE(s2);
    EXPECT_FALSE(s3);
}

TEST(FrequencySupport, InactivePortsAndAbsentSocketsTakeNoPart) {
    sim::scenario::Scenario s = support::BaseScenario();
    Topology t;
    t.socketPresent[1] = false;
    t.crossLink = false;
    t.maxRatio[0][1] = 18;  // inactive: ignored
    t.maxRatio[1][0] = 18;  // absent socket: ignored
    std::uint8_t common = 0;
    bool none = true;
    Call(s, t, [&](TopologyContext* ctx) {
        common = linkinit::CommonLinkSpeed(ctx);
        ctx->nodes[0].ports[0].active = 0;
        none = linkinit::SpeedSupportedByAllPorts(ctx, 1);
        ctx->nodes[0].ports[0].active = 1;
    });
    EXPECT_EQ(common, 3);
    EXPECT_FALSE(none) << "no active socket port supports nothing";
}

TEST(FrequencySupport, UnknownHighestRatioGivesNoCommonSpeed) {
    sim::scenario::Scenario s = support::BaseScenario();
    Topology t;
    t.maxRatio[0][0] = 20;
    std::uint8_t common = 0;
    Call(s, t, [&](TopologyContext* ctx) { common = linkinit::CommonLinkSpeed(ctx); });
    EXPECT_EQ(common, 0xFF);
}

TEST(FrequencySupport, StrapSpeedOfEachStrapAndWithoutHub) {
    const std::uint8_t expected[4] = {1, 2, 3, 0};
    for (std::uint8_t strap = 0; strap < 4; ++strap) {
        sim::scenario::Scenario s = support::BaseScenario();
        support::SetDword(s, kHubBus, 20, 2, kStrap, 0x00000F0C | strap);
        std::uint8_t speed = 0xEE;
        Call(s, Topology{}, [&](TopologyContext* ctx) { speed = linkinit::HubStrapLinkSpeed(ctx); });
        EXPECT_EQ(speed, expected[strap]) << "strap " << unsigned(strap);
    }
    sim::scenario::Scenario s = support::BaseScenario();
    support::SetDword(s, kHubBus, 20, 2, kStrap, 1);
    Topology t;
    t.hubPresent = false;
    std::uint8_t speed = 0xEE;
    const sim::core::RunResult r = Call(s, t, [&](TopologyContext* ctx) { speed = linkinit::HubStrapLinkSpeed(ctx); });
    EXPECT_EQ(speed, 1) << "no hub: strap value 0";
    EXPECT_TRUE(AccessesTo(r, kHubBus, 20, 2, kStrap).empty());
}

}  // namespace
}  // namespace speedtest
