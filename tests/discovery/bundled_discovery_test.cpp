// What discovery finds on the bundled platforms, read from the context bytes.
#include <gtest/gtest.h>

#include "sim/scenario/bundled.h"
#include "tests/support/discovery_platform.h"
#include "tests/support/run.h"

namespace {

using discovery_test::AddressIn;
using discovery_test::Discover;
using support::Block;

// Marks a port with no link partner; 0 can't be used, since it is a valid node and port index.
constexpr int kNone = -1;

// Expected results for one bundled scenario. present covers the two sockets only, because the hub,
// node 2, is expected in each scenario.
struct Found {
    const char* scenario;
    std::uint8_t present[2];
    std::uint8_t reduced;
    std::uint8_t nodeId[3];
    std::uint8_t active[3][2];
    std::uint8_t ready[3][2];
    int peers[3][2][2];  // (node, port) at the other end, or kNone
};

class BundledDiscovery : public testing::TestWithParam<Found> {};

TEST_P(BundledDiscovery, FindsThePlatformItDescribes) {
    const Found& f = GetParam();
    const std::optional<sim::scenario::Scenario> s = sim::scenario::LoadBundled(f.scenario);
    ASSERT_TRUE(s.has_value());
    const sim::core::RunResult r = Discover(*s);
    ASSERT_EQ(r.how, sim::core::EndHow::kReturn);
    const TopologyContext& ctx = Block(r).context;
    EXPECT_EQ(ctx.reducedTopology, f.reduced);
    EXPECT_EQ(ctx.nodes[0].bootSocket, 1);
    EXPECT_EQ(ctx.nodes[1].bootSocket, 0);
    for (unsigned n = 0; n < 3; ++n) {
        EXPECT_EQ(ctx.nodes[n].present, n < 2 ? f.present[n] : 1) << n;
        EXPECT_EQ(ctx.nodes[n].nodeId, f.nodeId[n]) << n;
        for (unsigned p = 0; p < 2; ++p) {
            const PortRecord& port = ctx.nodes[n].ports[p];
            EXPECT_EQ(port.active, f.active[n][p]) << n << p;
            EXPECT_EQ(port.linkReady, f.ready[n][p]) << n << p;
            const int* peer = f.peers[n][p];
            EXPECT_EQ(support::Value(port.peer),
                      peer[0] == kNone ? 0 : AddressIn(r, &ctx.nodes[peer[0]].ports[peer[1]]))
                << n << p;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, BundledDiscovery,
    testing::Values(Found{"default",
                          {1, 1},
                          0,
                          {0, 1, 2},
                          {{1, 1}, {1, 1}, {1, 1}},
                          {{1, 1}, {1, 1}, {1, 1}},
                          {{{2, 0}, {1, 1}}, {{2, 1}, {0, 1}}, {{0, 0}, {1, 0}}}},
                    Found{"one-socket",
                          {1, 0},
                          1,
                          {0, 0, 2},
                          {{1, 0}, {0, 0}, {1, 0}},
                          {{1, 0}, {0, 0}, {1, 0}},
                          {{{2, 0}, {kNone, kNone}}, {{kNone, kNone}, {kNone, kNone}}, {{0, 0}, {kNone, kNone}}}},
                    Found{"reduced-hub",
                          {1, 1},
                          1,
                          {0, 1, 2},
                          {{1, 0}, {1, 0}, {1, 1}},
                          {{1, 0}, {1, 0}, {1, 1}},
                          {{{2, 0}, {kNone, kNone}}, {{2, 1}, {kNone, kNone}}, {{0, 0}, {1, 0}}}},
                    Found{"warm-reset",
                          {1, 1},
                          0,
                          {0, 1, 2},
                          {{1, 1}, {1, 1}, {1, 1}},
                          {{0, 0}, {0, 0}, {0, 0}},
                          {{{2, 0}, {1, 1}}, {{2, 1}, {0, 1}}, {{0, 0}, {1, 0}}}}),
    [](const auto& info) {
        std::string n = info.param.scenario;
        for (char& c : n)
            if (c == '-') c = '_';
        return n;
    });

TEST(BundledDiscovery, SocketLinkDownStopsInTheSocketCheck) {
    const std::optional<sim::scenario::Scenario> s = sim::scenario::LoadBundled("socket-link-down");
    ASSERT_TRUE(s.has_value());
    const sim::core::RunResult r = support::Run(*s);
    EXPECT_EQ(r.how, sim::core::EndHow::kFatal);
    EXPECT_EQ(support::CfgWriteValues(r, 0, 20, 1, 0xA0), std::vector<std::uint32_t>{0xE1020000});
    // Socket 0's port 1 is the port that failed; the hub was never checked.
    EXPECT_TRUE(support::Cfg(r, 'r', 0, 13, 0, 0x000).empty());
}

}  // namespace
