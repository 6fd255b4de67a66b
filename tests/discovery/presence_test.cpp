// Socket numbering, the boot socket, the published context address, node
// presence and the reduced topology decision (phases 0xA0 to 0xA2).
#include <gtest/gtest.h>

#include "discovery/discovery.h"
#include "tests/support/discovery_platform.h"
#include "tests/support/run.h"

namespace {

using discovery_test::Discover;
using discovery_test::kBus0;
using discovery_test::kBus1;
using discovery_test::StepsOf;
using support::Block;
using support::SetDword;

// Runs the first one to three discovery phases on a simulated platform and checks which nodes are
// recorded and how the topology is chosen. The first phase numbers the nodes and marks the boot
// socket, the second writes the context's address to the sockets' link functions, and the third
// probes for the sockets and, when their answers do not settle it, asks the hub's strap register.
// The phase count given to Discover decides how far a test goes, so each test sees the state right
// after the phase it is about. Two tests stop one phase early and call the detection routines
// themselves.
constexpr int kUpToPresence = 3;  // phases 0xA0, 0xA1, 0xA2

struct BootCase {
    const char* name;
    // The identifier sits in the top byte, as in the APIC ID register. Shifting it right by the
    // topology shift gives the package number.
    std::uint32_t apicId;
    std::uint8_t shift;
    std::uint8_t socket0Bus;
    unsigned bootSocket;
    // Socket 1's bus is one below socket 0's, in 8-bit arithmetic: 0x80 gives 0x7F, and 0x00 wraps
    // to 0xFF.
    std::uint8_t bus1;
};

class Numbering : public testing::TestWithParam<BootCase> {};

TEST_P(Numbering, BusesAndBootSocket) {
    const BootCase& c = GetParam();
    sim::scenario::Scenario s = discovery_test::FullPlatform();
    s.cpu.apic_id_register = c.apicId;
    s.cpu.topology_shift = c.shift;
    Block(s).socket0Bus = c.socket0Bus;
    const sim::core::RunResult r = Discover(s, 1);
    ASSERT_EQ(r.how, sim::core::EndHow::kReturn);
    const TopologyContext& ctx = Block(r).context;
    EXPECT_EQ(ctx.nodes[0].bus, c.socket0Bus);
    EXPECT_EQ(ctx.nodes[1].bus, c.bus1);
    EXPECT_EQ(ctx.nodes[2].bus, 0);
    EXPECT_EQ(ctx.nodes[0].nodeIndex, 0);
    EXPECT_EQ(ctx.nodes[1].nodeIndex, 1);
    EXPECT_EQ(ctx.nodes[2].nodeIndex, 0);
    for (unsigned i = 0; i < 2; ++i) {
        // Only the boot socket is marked, present before any probing.
        EXPECT_EQ(ctx.nodes[i].bootSocket, i == c.bootSocket ? 1 : 0) << i;
        EXPECT_EQ(ctx.nodes[i].present, i == c.bootSocket ? 1 : 0) << i;
    }
    EXPECT_EQ(ctx.nodes[2].present, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, Numbering,
                         testing::Values(BootCase{"Package0", 0x00000000, 1, 0xFF, 0, 0xFE},
                                         BootCase{"Id21Shift1IsPackage16", 0x21000000, 1, 0xFF, 0, 0xFE},
                                         BootCase{"Id02Shift1IsPackage1", 0x02000000, 1, 0xFF, 1, 0xFE},
                                         BootCase{"Id01NoShift", 0x01000000, 0, 0x80, 1, 0x7F},
                                         BootCase{"Socket0OnBus0WrapsSocket1", 0x00000000, 1, 0x00, 0, 0xFF}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Numbering, ContextAddressGoesToBothLinkFunctionsOfBothSockets) {
    sim::scenario::Scenario s = discovery_test::FullPlatform();
    discovery_test::RemoveSocket(s, 1);  // written whether or not the socket is populated
    const sim::core::RunResult r = Discover(s, 2);
    const std::uint32_t address = r.block_address + 0x267;
    const std::vector<std::string> expected = {
        "w32 ff:02.0 080 = 0x00100267",
        "w32 ff:02.4 080 = 0x00100267",
        "w32 fe:02.0 080 = 0x00100267",
        "w32 fe:02.4 080 = 0x00100267",
    };
    ASSERT_EQ(address, 0x00100267u);
    EXPECT_EQ(discovery_test::Accesses(r), expected);
}

struct PresenceCase {
    const char* name;
    std::uint32_t vendor0, vendor1;  // D0:F0 offset 0 of each socket
    std::uint32_t hubStraps;         // D20:F2 0xD4
    // The straps are read only when the sockets' answers agree, both or neither. A single answer
    // already means the reduced topology.
    bool strapsRead;
    std::vector<std::uint8_t> steps;
    std::uint8_t present0, present1, reduced;
    std::uint8_t hubActive0, hubActive1;
    bool fatal;  // (0xE0, 0)
};

class Presence : public testing::TestWithParam<PresenceCase> {};

TEST_P(Presence, DecidesPresenceAndTopology) {
    const PresenceCase& c = GetParam();
    sim::scenario::Scenario s = discovery_test::FullPlatform();
    SetDword(s, kBus0, 0, 0, 0, c.vendor0);
    SetDword(s, kBus1, 0, 0, 0, c.vendor1);
    SetDword(s, 0, 20, 2, 0xD4, c.hubStraps);
    SetDword(s, 0, 20, 1, 0xA0, 0xE1020000);  // an earlier fatal stop kept across a reset
    const sim::core::RunResult r = Discover(s, kUpToPresence);

    EXPECT_EQ(StepsOf(r, 0xA2), c.steps);
    EXPECT_EQ(support::Cfg(r, 'r', 0, 20, 2, 0xD4).size(), c.strapsRead ? 1u : 0u);
    if (c.fatal) {
        EXPECT_EQ(r.how, sim::core::EndHow::kFatal);
        EXPECT_EQ(support::CfgWriteValues(r, 0, 20, 1, 0xA0), std::vector<std::uint32_t>{0xE000E102});
        EXPECT_EQ(support::ProgressCodes(r).back(), 0xE0);
        return;
    }
    ASSERT_EQ(r.how, sim::core::EndHow::kReturn);
    const TopologyContext& ctx = Block(r).context;
    EXPECT_EQ(ctx.nodes[0].present, c.present0);
    EXPECT_EQ(ctx.nodes[1].present, c.present1);
    EXPECT_EQ(ctx.reducedTopology, c.reduced);
    EXPECT_EQ(ctx.nodes[2].ports[0].active, c.hubActive0);
    EXPECT_EQ(ctx.nodes[2].ports[1].active, c.hubActive1);
    // The hub is recorded without a probe.
    EXPECT_EQ(ctx.nodes[2].present, 1);
    EXPECT_EQ(support::Value(ctx.nodes[2].deviceId), 0x3C00);
    EXPECT_EQ(ctx.nodes[2].revision, 0x13);
    // A present socket's identity is read; an absent one's is not.
    for (unsigned i = 0; i < 2; ++i) {
        const std::uint8_t bus = i == 0 ? kBus0 : kBus1;
        const bool present = ctx.nodes[i].present != 0;
        EXPECT_EQ(support::Cfg(r, 'r', bus, 0, 0, 2).size(), present ? 1u : 0u) << i;
        EXPECT_EQ(support::Cfg(r, 'r', bus, 0, 0, 8).size(), present ? 1u : 0u) << i;
        EXPECT_EQ(support::Value(ctx.nodes[i].deviceId), present ? 0x2C40 : 0) << i;
        EXPECT_EQ(ctx.nodes[i].revision, present ? 5 : 0) << i;
    }
}

constexpr std::uint32_t kAnswers = 0x2C401F0C;

INSTANTIATE_TEST_SUITE_P(
    Cases, Presence,
    testing::Values(
        PresenceCase{"OnlySocket1Answers", 0xFFFFFFFF, kAnswers, 0x01000C00, false, {1, 2, 7}, 0, 1, 1, 0, 0, false},
        PresenceCase{"OnlySocket0Answers", kAnswers, 0xFFFFFFFF, 0, false, {1, 2, 7}, 1, 0, 1, 0, 0, false},
        PresenceCase{"VendorZeroCountsAsAbsent", 0x2C400000, kAnswers, 0, false, {1, 2, 7}, 0, 1, 1, 0, 0, false},
        PresenceCase{"BothAnswerHubReportsReducedWithBothPorts",
                     kAnswers,
                     kAnswers,
                     0x01000C00,
                     true,
                     {1, 3, 5, 7},
                     1,
                     1,
                     1,
                     1,
                     1,
                     false},
        PresenceCase{"BothAnswerHubReportsReducedPort1",
                     kAnswers,
                     kAnswers,
                     0x01000400,
                     true,
                     {1, 3, 5, 7},
                     1,
                     1,
                     1,
                     0,
                     1,
                     false},
        PresenceCase{"BothAnswerFullTopology", kAnswers, kAnswers, 0x00000C00, true, {1, 6, 7}, 1, 1, 0, 0, 0, false},
        PresenceCase{"NoneAnswerFullTopology", 0xFFFFFFFF, 0x0000FFFF, 0, true, {1, 6, 7}, 0, 0, 0, 0, 0, false},
        PresenceCase{"NoneAnswerHubReducedNoPorts",
                     0xFFFFFFFF,
                     0xFFFFFFFF,
                     0x01000000,
                     true,
                     {1, 3, 5, 7},
                     0,
                     0,
                     1,
                     0,
                     0,
                     false},
        PresenceCase{"NoneAnswerHubPort0InUse", 0xFFFFFFFF, 0xFFFFFFFF, 0x01000800, true, {1, 3}, 0, 0, 0, 0, 0, true},
        PresenceCase{"NoneAnswerHubPort1InUse", 0xFFFFFFFF, 0xFFFFFFFF, 0x01000400, true, {1, 3}, 0, 0, 0, 0, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Presence, AbsentSocketKeepsTheIdentityItHeld) {
    // ProbeSocket on its own, over a record that already holds an identity.
    sim::scenario::Scenario s = discovery_test::FullPlatform();
    discovery_test::RemoveSocket(s, 1);
    const sim::core::RunResult r = Discover(s, 2, [](TopologyContext* ctx) {
        ctx->nodes[1].deviceId = 0x2C70;
        ctx->nodes[1].revision = 3;
        ctx->nodes[1].present = 1;
        linkinit::ProbeSocket(&ctx->nodes[1]);
    });
    const NodeRecord& node = Block(r).context.nodes[1];
    EXPECT_EQ(node.present, 0);
    EXPECT_EQ(support::Value(node.deviceId), 0x2C70);
    EXPECT_EQ(node.revision, 3);
}

}  // namespace

namespace {

TEST(Presence, HubThenSocket0ThenSocket1ThenTheStraps) {
    // Both sockets answer, so the hub's strap register is read last.
    const sim::scenario::Scenario s = discovery_test::FullPlatform();
    const auto accesses = discovery_test::AccessesAfter(s, 2, [](TopologyContext* ctx) { linkinit::DetectNodes(ctx); });
    const std::vector<std::string> expected = {
        "r16 00:14.0 002 = 0x3c00", "r8 00:14.0 008 = 0x13", "r16 ff:00.0 000 = 0x1f0c",
        "r16 ff:00.0 002 = 0x2c40", "r8 ff:00.0 008 = 0x05", "r16 fe:00.0 000 = 0x1f0c",
        "r16 fe:00.0 002 = 0x2c40", "r8 fe:00.0 008 = 0x05", "r32 00:14.2 0d4 = 0x00000000",
    };
    EXPECT_EQ(accesses, expected);
}

}  // namespace
