// The warm reset of a platform whose sockets are not yet configured.
#include <gtest/gtest.h>

#include "link_speed/link_speed.h"
#include "tests/support/discovery_platform.h"
#include "tests/support/run.h"

namespace {

using namespace discovery_test;
using support::Block;
using support::SetDword;

struct WarmCase {
    const char* name;
    void (*modify)(sim::scenario::Scenario&);
    std::vector<std::string> accesses;  // those of the warm reset check, after discovery
    bool halts;
};

class WarmReset : public testing::TestWithParam<WarmCase> {};

TEST_P(WarmReset, ChecksAndRewritesTheSocketField) {
    const WarmCase& c = GetParam();
    sim::scenario::Scenario s = FullPlatform();
    SetDword(s, 0, 20, 2, 0x0CC, 0x00A00400);
    c.modify(s);
    bool returned = false;
    const sim::core::RunResult r = Discover(s);
    ASSERT_EQ(r.how, sim::core::EndHow::kReturn) << "discovery itself passes";
    const auto accesses = AccessesAfter(s, 5, [&](TopologyContext* ctx) {
        linkinit::WarmResetIfUnconfigured(ctx);
        returned = true;
    });
    EXPECT_EQ(accesses, c.accesses);
    EXPECT_EQ(returned, !c.halts);
}

void NotReady(sim::scenario::Scenario& s) { SetLink(s, SocketPhy(1, 1), true, false); }

INSTANTIATE_TEST_SUITE_P(
    Cases, WarmReset,
    testing::Values(
        // All six link ends ready: the field is not even read, though it is zero.
        WarmCase{"TopologyCompleteReadsNothing",
                 [](sim::scenario::Scenario& s) {
                     SetDword(s, kBus0, 0, 0, 0x0C0, 0);
                     SetDword(s, kBus1, 0, 0, 0x0C0, 0);
                 },
                 {},
                 false},
        WarmCase{"BothConfigured", NotReady, {"r32 ff:00.0 0c0 = 0x00008100", "r32 fe:00.0 0c0 = 0x00008100"}, false},
        WarmCase{"Socket1UnconfiguredRewritesBoth",
                 [](sim::scenario::Scenario& s) {
                     NotReady(s);
                     SetDword(s, kBus0, 0, 0, 0x0C0, 0x00001234);
                     SetDword(s, kBus1, 0, 0, 0x0C0, 0xAB0080FF);  // bits 14:8 zero; bits 31:24 fall off
                 },
                 {"r32 ff:00.0 0c0 = 0x00001234", "r32 fe:00.0 0c0 = 0xab0080ff", "r32 ff:00.0 0c0 = 0x00001234",
                  "w32 ff:00.0 0c0 = 0x0012b400", "r32 fe:00.0 0c0 = 0xab0080ff", "w32 fe:00.0 0c0 = 0x0080ff00",
                  "r32 00:14.2 0cc = 0x00a00400", "w32 00:14.2 0cc = 0x00a00000", "w32 00:14.2 0cc = 0x00a00400"},
                 true},
        WarmCase{"AbsentSocketIsNeitherReadNorWritten",
                 [](sim::scenario::Scenario& s) {
                     RemoveSocket(s, 1);
                     SetDword(s, kBus0, 0, 0, 0x0C0, 0x00000012);
                     SetDword(s, kBus1, 0, 0, 0x0C0, 0);
                 },
                 {"r32 ff:00.0 0c0 = 0x00000012", "r32 ff:00.0 0c0 = 0x00000012", "w32 ff:00.0 0c0 = 0x00009200",
                  "r32 00:14.2 0cc = 0x00a00400", "w32 00:14.2 0cc = 0x00a00000", "w32 00:14.2 0cc = 0x00a00400"},
                 true},
        WarmCase{"AbsentSocketCannotTriggerIt",
                 [](sim::scenario::Scenario& s) {
                     RemoveSocket(s, 1);
                     SetDword(s, kBus1, 0, 0, 0x0C0, 0);
                 },
                 {"r32 ff:00.0 0c0 = 0x00008100"},
                 false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WarmReset, RunEndsInTheHaltRightAfterTheTrigger) {
    sim::scenario::Scenario s = FullPlatform();
    NotReady(s);
    SetDword(s, kBus1, 0, 0, 0x0C0, 0x00000001);
    const sim::core::RunResult r = support::Run(s);
    EXPECT_EQ(r.how, sim::core::EndHow::kHalt);
    ASSERT_FALSE(r.events.empty());
    const sim::core::Event& last = r.events.back();
    EXPECT_EQ(last.kind, sim::core::EventKind::kCfg);
    EXPECT_EQ(std::make_tuple(last.dir, last.bus, last.dev, last.fn, last.off), std::make_tuple('w', 0, 20, 2, 0xCC));
    EXPECT_EQ(last.value, 0x00000400u);
    // No progress is reported after the link status phase, and nothing goes to the caller.
    EXPECT_EQ(support::ProgressCodes(r).back(), 0xA4);
    EXPECT_EQ(r.ResetRequest(), 0u);
    EXPECT_EQ(r.ResetKind(), 0);
    EXPECT_EQ(support::CfgWriteValues(r, kBus0, 0, 0, 0x0C0), std::vector<std::uint32_t>{0x00818000});
    EXPECT_EQ(support::CfgWriteValues(r, kBus1, 0, 0, 0x0C0), std::vector<std::uint32_t>{0x00008100});
}

}  // namespace
