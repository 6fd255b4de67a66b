// The link speed phase: which operations run on which path, and the phase codes.
#include <gtest/gtest.h>

#include <algorithm>

#include "link_speed/link_speed.h"
#include "tests/support/link_fixture.h"
#include "tests/support/run.h"

namespace speedtest {
namespace {

using linkinit::RunLinkSpeedPhase;

// Both sockets support ratios 18 to 24 (common speed 3); the straps give speed 3 unless told otherwise.
sim::scenario::Scenario Platform(std::uint8_t strap = 2) {
    sim::scenario::Scenario s = support::BaseScenario();
    support::Block(s).linkSetupEnable = 1;
    support::Block(s).inactiveHubPortSetup = 1;
    support::Block(s).groups[0].node = {1, 0, 1, 1, {}, 0};
    support::SetDword(s, 0, 20, 2, 0xD0, strap);
    return s;
}

// Discover copies linkReady 0 into both ends of each link it makes, so the links are up but not
// ready and the phase takes its long path. The inactive hub port 1 gives the inactive-port step
// something to program, seen as the write to 0:13.1 offset 0xB0C.
Topology NotReady() {
    Topology t;
    t.linkReady = 0;
    t.hubPortActive[1] = false;  // socket 1 port 0 has no link: hub port 1 is inactive
    return t;
}

// Position of the first access matching, or the trace's size.
template <typename Match>
std::size_t First(const std::vector<sim::core::Event>& events, Match match) {
    return static_cast<std::size_t>(std::find_if(events.begin(), events.end(), match) - events.begin());
}
auto CfgAt(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn, std::uint16_t off, char dir = 'w') {
    return [=](const sim::core::Event& e) {
        return e.kind == sim::core::EventKind::kCfg && e.dir == dir && e.bus == bus && e.dev == dev && e.fn == fn &&
               e.off == off;
    };
}
auto Io(std::uint8_t code) {
    return [=](const sim::core::Event& e) { return e.kind == sim::core::EventKind::kIo && e.value == code; };
}

TEST(LinkSpeedPhase, IncompleteTopologyRunsEveryStepInOrder) {
    const sim::core::RunResult r = Call(Platform(), NotReady(), RunLinkSpeedPhase);
    EXPECT_EQ(support::ProgressCodes(r), (std::vector<std::uint8_t>{0xA6, 0xA5, 0xA7, 0xA9, 0xA8}));
    const auto& ev = r.events;
    const std::size_t prepare = First(ev, CfgAt(0, 20, 2, 0x1EC));
    const std::size_t strap = First(ev, CfgAt(0, 20, 2, 0xD0, 'r'));
    const std::size_t ratio = First(ev, CfgAt(kBus[0], 2, 1, 0x54));
    const std::size_t electricals = First(ev, CfgAt(kBus[0], 2, 1, 0xE0));
    const std::size_t inactive = First(ev, CfgAt(0, 13, 1, 0xB0C));
    const std::size_t slots = First(ev, CfgAt(kBus[0], 0, 0, 0xD0));
    EXPECT_LT(prepare, First(ev, Io(0xA6)));
    EXPECT_LT(First(ev, Io(0xA5)), strap);
    EXPECT_LT(strap, ratio);
    EXPECT_LT(ratio, First(ev, Io(0xA7)));
    EXPECT_LT(First(ev, Io(0xA7)), electricals);
    EXPECT_LT(electricals, First(ev, Io(0xA9)));
    EXPECT_LT(First(ev, Io(0xA9)), inactive);
    EXPECT_LT(inactive, First(ev, Io(0xA8)));
    EXPECT_LT(First(ev, Io(0xA8)), slots);
    EXPECT_LT(slots, ev.size());
    EXPECT_EQ(support::Block(r).context.selectedSpeed, 3);
    EXPECT_EQ(r.ResetRequest(), 0x86u);
    EXPECT_EQ(r.ResetKind(), 1);
}

TEST(LinkSpeedPhase, LinkSetupDisabledOnlyPreparesTheHub) {
    sim::scenario::Scenario s = Platform();
    support::Block(s).linkSetupEnable = 0;
    const sim::core::RunResult r = Call(s, NotReady(), RunLinkSpeedPhase);
    EXPECT_EQ(support::ProgressCodes(r), (std::vector<std::uint8_t>{0xA6, 0xA5}));
    for (const Access& a : Accesses(r)) {
        EXPECT_TRUE(a.bus == 0 && a.dev == 20 && a.fn == 2) << a;
        EXPECT_NE(a.off, 0xD0) << "no strap read";
    }
    EXPECT_EQ(Accesses(r).size(), 6u);
    EXPECT_EQ(r.ResetRequest(), 0u);
}

TEST(LinkSpeedPhase, SpeedChangeEndsThePhaseBeforeTheElectricals) {
    const sim::core::RunResult r = Call(Platform(1), NotReady(), RunLinkSpeedPhase);
    EXPECT_EQ(support::ProgressCodes(r), (std::vector<std::uint8_t>{0xA6, 0xA5}));
    EXPECT_EQ(r.TargetSpeed(), 3);
    EXPECT_EQ(r.ResetRequest(), 0x106u);
    EXPECT_EQ(r.ResetKind(), 2);
    for (const Access& a : Accesses(r)) EXPECT_TRUE(a.bus == 0 && a.dev == 20 && a.fn == 2) << a;
}

TEST(LinkSpeedPhase, StopAfterSpeedCommitsAndEndsBeforeTheElectricals) {
    sim::scenario::Scenario s = Platform();
    support::Block(s).exitControl = 2;
    const sim::core::RunResult r = Call(s, NotReady(), RunLinkSpeedPhase);
    EXPECT_EQ(support::ProgressCodes(r), (std::vector<std::uint8_t>{0xA6, 0xA5}));
    EXPECT_EQ(Writes(r, SocketPhy(0, 0), 0x54), (std::vector<std::uint32_t>{0x18}));
    EXPECT_TRUE(AccessesTo(r, SocketPhy(0, 0), 0xE0).empty());
    EXPECT_EQ(r.ResetRequest(), 0u);
}

TEST(LinkSpeedPhase, ResetLeftByTheCallerEndsThePhaseAfterSelection) {
    sim::scenario::Scenario s = Platform();
    support::Block(s).ResetRequest = 0x20;
    support::Block(s).resetKind = 1;
    const sim::core::RunResult r = Call(s, NotReady(), RunLinkSpeedPhase);
    EXPECT_EQ(support::ProgressCodes(r), (std::vector<std::uint8_t>{0xA6, 0xA5}));
    EXPECT_EQ(Writes(r, SocketPhy(0, 0), 0x54), (std::vector<std::uint32_t>{0x18}));
    EXPECT_TRUE(AccessesTo(r, SocketPhy(0, 0), 0xE0).empty());
    EXPECT_EQ(r.ResetRequest(), 0x20u);
}

TEST(LinkSpeedPhase, ElectricalRequestDoesNotStopTheSlots) {
    // linkSetupEnable 1 makes the kind-2 request pending; the phase still ends with the slots.
    const sim::core::RunResult r = Call(Platform(), NotReady(), RunLinkSpeedPhase);
    EXPECT_FALSE(AccessesTo(r, kBus[0], 0, 0, 0xE4).empty());
    EXPECT_FALSE(AccessesTo(r, kBus[1], 0, 0, 0xD0).empty());
}

TEST(LinkSpeedPhase, CompleteTopologyAppliesFeatureEnablesAndCalibrates) {
    sim::scenario::Scenario s = Platform(1);  // straps differ: no selection happens all the same
    support::Block(s).groups[0].port[0].linkFeatureEnable = 1;
    const sim::core::RunResult r = Call(s, Topology{}, RunLinkSpeedPhase);
    EXPECT_EQ(support::ProgressCodes(r), (std::vector<std::uint8_t>{0xA6, 0xA5}));
    EXPECT_TRUE(AccessesTo(r, 0, 20, 2, 0xD0).empty());
    EXPECT_TRUE(AccessesTo(r, SocketPhy(0, 0), 0x54).empty());
    EXPECT_TRUE(AccessesTo(r, SocketPhy(0, 0), 0xE0).empty());
    EXPECT_TRUE(AccessesTo(r, kBus[0], 0, 0, 0xD0).empty());
    // Feature enables first (bit 22 of socket 0 port 0), then the sweeps of both socket-to-hub links.
    const auto& ev = r.events;
    const std::size_t feature = First(ev, CfgAt(kBus[0], 2, 1, 0x6C));
    const std::size_t sweep = First(ev, CfgAt(kBus[0], 2, 1, 0x9C));
    EXPECT_LT(feature, sweep);
    EXPECT_LT(sweep, ev.size());
    EXPECT_EQ(Writes(r, SocketPhy(0, 0), 0x6C).front(), 1u << 22);
    EXPECT_EQ(Writes(r, SocketPhy(1, 0), 0x9C).size(), 17u);
    EXPECT_EQ(r.ResetRequest(), 0x216u);
    EXPECT_EQ(r.TargetSpeed(), 0);
}

}  // namespace
}  // namespace speedtest
