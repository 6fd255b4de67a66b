// Link status (phase 0xA4), node identifiers and peers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/report.h"
#include "discovery/discovery.h"
#include "tests/support/discovery_platform.h"
#include "tests/support/run.h"

namespace {

using namespace discovery_test;
using support::Block;
using support::SetDword;

// Runs discovery on a simulated two-socket platform with a hub and checks how link state turns
// into active ports, node identifiers and peer pointers. Tests either run the discovery phases and
// inspect the resulting context, or stop after the first four, when the port tables exist, and
// call a single link routine to see its exact register accesses. Each test starts from a working
// platform and changes the few registers it is about. Nodes 0 and 1 are the sockets and node 2 is
// the hub. Identifiers and peers come after the link check, because they depend on which ports it
// left active.
constexpr std::uint32_t kHubReducedBothPorts = 0x01000C00;
// Bit 24 selects the reduced topology, bit 11 marks hub port 0 as in use and bit 10 hub port 1. So
// 0x01000800 names port 0 alone, and 0x01000C00 both.
constexpr std::uint32_t kHubReducedPort0 = 0x01000800;

// ---- the outcome of the link check ----

struct OutcomeCase {
    const char* name;
    void (*modify)(sim::scenario::Scenario&);
    std::uint8_t fatalMinor;  // 0: the phase completes; else (0xE1, minor)
    std::vector<std::uint8_t> steps;
};

class LinkOutcome : public testing::TestWithParam<OutcomeCase> {};

TEST_P(LinkOutcome, StopsOnABrokenTopology) {
    const OutcomeCase& c = GetParam();
    sim::scenario::Scenario s = FullPlatform();
    SetDword(s, 0, 20, 1, 0xA0, 0xE0000000);  // an earlier stop's code, kept across a reset
    c.modify(s);
    const sim::core::RunResult r = Discover(s);
    EXPECT_EQ(StepsOf(r, 0xA4), c.steps);
    if (c.fatalMinor == 0) {
        EXPECT_EQ(r.how, sim::core::EndHow::kReturn);
        EXPECT_TRUE(support::CfgWriteValues(r, 0, 20, 1, 0xA0).empty());
        return;
    }
    EXPECT_EQ(r.how, sim::core::EndHow::kFatal);
    const std::uint32_t error = 0xE1000000u | static_cast<std::uint32_t>(c.fatalMinor) << 16 | 0xE000;
    EXPECT_EQ(support::CfgWriteValues(r, 0, 20, 1, 0xA0), std::vector<std::uint32_t>{error});
    EXPECT_EQ(support::ProgressCodes(r).back(), 0xE1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinkOutcome,
    testing::Values(
        OutcomeCase{"AllUp", [](sim::scenario::Scenario&) {}, 0, {1, 2, 3, 4, 5, 6}},
        OutcomeCase{
            "SocketLinkDown", [](sim::scenario::Scenario& s) { SetLink(s, SocketPhy(1, 1), false, true); }, 2, {1}},
        OutcomeCase{
            "SocketPhyAbsent", [](sim::scenario::Scenario& s) { SetDword(s, kBus0, 2, 5, 0x000, 0xFFFFFFFF); }, 2, {1}},
        OutcomeCase{"HubLinkDownAfterTheSocketChecks",
                    [](sim::scenario::Scenario& s) { SetLink(s, HubPhy(1), false, true); },
                    3,
                    {1, 2, 3}},
        OutcomeCase{"HubPortWithoutRxBytes",
                    [](sim::scenario::Scenario& s) { SetDword(s, 0, 16, 0, 0xD4, 0); },
                    5,
                    {1, 2, 3, 4, 5}},
        OutcomeCase{"ReducedTopologyToleratesDownPorts",
                    [](sim::scenario::Scenario& s) {
                        SetDword(s, 0, 20, 2, 0xD4, kHubReducedPort0);
                        SetLink(s, SocketPhy(0, 1), false, false);
                        SetLink(s, SocketPhy(1, 1), false, false);
                        SetLink(s, HubPhy(1), false, false);
                    },
                    0,
                    {1, 2, 3, 4, 5, 6}},
        // The hub names port 1 in use, so it stays active, but its link is down: nothing was
        // received on it, and no node id can be formed for socket 1.
        OutcomeCase{"HubPortInUseButDown",
                    [](sim::scenario::Scenario& s) {
                        SetDword(s, 0, 20, 2, 0xD4, kHubReducedBothPorts);
                        SetLink(s, HubPhy(1), false, false);
                    },
                    5,
                    {1, 2, 3, 4, 5}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LinkStatus, AbsentPhyIsDownWithoutReadingItsStatus) {
    sim::scenario::Scenario s = FullPlatform();
    SetDword(s, 0, 20, 2, 0xD4, kHubReducedBothPorts);
    SetDword(s, kBus0, 2, 5, 0x000, 0x0000FFFF);
    const sim::core::RunResult r = Discover(s);
    ASSERT_EQ(r.how, sim::core::EndHow::kReturn);
    EXPECT_EQ(support::Cfg(r, 'r', kBus0, 2, 5, 0x000).size(), 1u);
    EXPECT_TRUE(support::Cfg(r, 'r', kBus0, 2, 5, 0x080).empty());
    EXPECT_EQ(Block(r).context.nodes[0].ports[1].active, 0);
}

TEST(LinkStatus, SubStepsOfANodeWithOneDownPort) {
    // Socket 0 port 1 down: detail 0x10 stays in the low byte for the rest of the node.
    const std::vector<std::uint32_t> walk = {0xA4011000, 0xA4011100, 0xA4011200, 0xA4011300, 0xA4011400,
                                             0xA4011500, 0xA4011600, 0xA4011700, 0xA4011100, 0xA4011200,
                                             0xA4011210, 0xA4011710, 0xA4011810};
    struct Case {
        std::uint32_t straps;
        int result;
        bool good;  // sub-step 0x19
    } cases[] = {{kHubReducedBothPorts, 0, true}, {0, -1, false}};
    for (const Case& c : cases) {
        sim::scenario::Scenario s = FullPlatform();
        SetDword(s, 0, 20, 2, 0xD4, c.straps);
        SetLink(s, SocketPhy(0, 1), false, true);
        int result = 1;
        const auto status = StatusAfter(s, 4, [&](TopologyContext* ctx) {
            linkinit::ReportPhase(ctx, 0xA4);
            linkinit::ReportStep(ctx, 1);
            result = linkinit::CheckNodeLinks(&ctx->nodes[0]);
        });
        std::vector<std::uint32_t> expected = {0xA4000000, 0xA4010000};
        expected.insert(expected.end(), walk.begin(), walk.end());
        if (c.good) expected.push_back(0xA4011910);
        EXPECT_EQ(status, expected) << std::hex << c.straps;
        EXPECT_EQ(result, c.result);
    }
}

// ---- what each link end reports ----

TEST(LinkStatus, SocketPortCaptureInOrder) {
    sim::scenario::Scenario s = FullPlatform();
    SetDword(s, kBus0, 2, 1, 0x068, 0xFFFFF5FF);  // link state 5 among other bits
    SetDword(s, kBus0, 2, 1, 0x050, 0x98A3B4C5);  // bit 7 of each byte is not part of the ratios
    PortRecord port{};
    const auto accesses = AccessesAfter(s, 4, [&](TopologyContext* ctx) {
        EXPECT_EQ(linkinit::CheckPort(&ctx->nodes[0].ports[0]), 0);
        port = ctx->nodes[0].ports[0];
    });
    const std::vector<std::string> expected = {
        "r16 ff:02.1 000 = 0x1f0c",     "r32 ff:02.1 080 = 0x04000001", "r32 ff:02.1 068 = 0xfffff5ff",
        "r32 ff:02.1 080 = 0x04000001", "r32 ff:02.0 050 = 0x80000000", "r32 ff:02.1 050 = 0x98a3b4c5",
    };
    EXPECT_EQ(accesses, expected);
    EXPECT_EQ(port.active, 1);
    EXPECT_EQ(port.linkReady, 1);
    EXPECT_EQ(port.linkState, 5);
    EXPECT_EQ(port.towardHub, 1);
    EXPECT_EQ(port.curRatio, 0x45);
    EXPECT_EQ(port.ratioField1, 0x34);
    EXPECT_EQ(port.minRatio, 0x23);
    EXPECT_EQ(port.maxRatio, 0x18);
}

TEST(LinkStatus, HubPortCaptureAndErrorClearInOrder) {
    sim::scenario::Scenario s = FullPlatform();
    SetDword(s, 0, 13, 1, 0x828, 0x00000300);
    SetDword(s, 0, 17, 0, 0x0CC, 0x11223344);
    SetDword(s, 0, 17, 0, 0x0D0, 0x55667788);
    SetDword(s, 0, 17, 0, 0x0D4, 0x0102A3B4);
    SetDword(s, 0, 17, 0, 0x0D8, 0xC5D6E7F8);
    SetDword(s, 0, 20, 2, 0x280, 0xFFFFFFDF);  // bit 5 clear, bit 4 set
    SetDword(s, 0, 13, 1, 0x820, 0x12345678);
    PortRecord port{};
    const auto accesses = AccessesAfter(s, 4, [&](TopologyContext* ctx) {
        EXPECT_EQ(linkinit::CheckPort(&ctx->nodes[2].ports[1]), 0);
        port = ctx->nodes[2].ports[1];
    });
    const std::vector<std::string> expected = {
        "r16 00:0d.1 000 = 0x1f0c",     "r32 00:0d.1 840 = 0x04000001", "r32 00:0d.1 828 = 0x00000300",
        "r32 00:0d.1 840 = 0x04000001", "r32 00:11.0 0cc = 0x11223344", "r32 00:11.0 0d0 = 0x55667788",
        "r32 00:11.0 0d4 = 0x0102a3b4", "r32 00:11.0 0d8 = 0xc5d6e7f8", "r32 00:14.2 280 = 0xffffffdf",
        "r32 00:0d.1 820 = 0x12345678", "w32 00:0d.1 820 = 0x12340000",
    };
    EXPECT_EQ(accesses, expected);
    EXPECT_EQ(port.active, 1);
    EXPECT_EQ(port.linkState, 3);
    EXPECT_EQ(support::Value(port.rxParam0), 0x11223344u);
    EXPECT_EQ(support::Value(port.rxParam1), 0x55667788u);
    const std::uint8_t bytes[8] = {0x01, 0x02, 0xA3, 0xB4, 0xC5, 0xD6, 0xE7, 0xF8};
    for (unsigned i = 0; i < 8; ++i) EXPECT_EQ(port.rxParamBytes[i], bytes[i]) << i;
    EXPECT_EQ(port.hubPortBit4, 1);
    EXPECT_EQ(port.hubPortBit5, 0);
    EXPECT_EQ(support::Value(port.phyErrors), 0x5678);
    EXPECT_EQ(port.towardHub, 0);  // set by the node-level check, not by the port
}

struct ReadyCase {
    const char* name;
    std::uint16_t device;
    std::uint8_t revision;
    bool bit26;
    std::uint8_t linkReady;
};

TEST(LinkStatus, InvertedReadyBitOfTheEarlySocketStepping) {
    const ReadyCase cases[] = {
        {"0x2C40 revision 0, bit set", 0x2C40, 0, true, 0}, {"0x2C40 revision 0, bit clear", 0x2C40, 0, false, 1},
        {"0x2C40 revision 1", 0x2C40, 1, true, 1},          {"0x2C45 revision 0 masks to 0x2C40", 0x2C45, 0, true, 0},
        {"0x2C70 revision 0", 0x2C70, 0, true, 1},
    };
    for (const ReadyCase& c : cases) {
        sim::scenario::Scenario s = FullPlatform();
        SetDword(s, 0, 20, 2, 0xD4, kHubReducedBothPorts);
        SetDword(s, kBus0, 0, 0, 0x000, static_cast<std::uint32_t>(c.device) << 16 | 0x1F0C);
        SetDword(s, kBus0, 0, 0, 0x008, c.revision);
        SetLink(s, SocketPhy(0, 0), true, c.bit26);
        const sim::core::RunResult r = Discover(s);
        ASSERT_EQ(r.how, sim::core::EndHow::kReturn) << c.name;
        EXPECT_EQ(Block(r).context.nodes[0].ports[0].linkReady, c.linkReady) << c.name;
        EXPECT_EQ(Block(r).context.nodes[1].ports[0].linkReady, 1) << c.name;  // socket 1 is revision 5
    }
}

TEST(LinkStatus, HubReadyBitIsNeverInverted) {
    sim::scenario::Scenario s = FullPlatform();
    SetDword(s, 0, 20, 0, 0x000, 0x2C401F0C);  // a hub that happens to carry the same identity
    SetDword(s, 0, 20, 0, 0x008, 0x00000000);
    const sim::core::RunResult r = Discover(s);
    ASSERT_EQ(r.how, sim::core::EndHow::kReturn);
    EXPECT_EQ(Block(r).context.nodes[2].ports[0].linkReady, 1);
    EXPECT_EQ(Block(r).context.nodes[2].ports[1].linkReady, 1);
}

TEST(LinkStatus, HubTowardHubFromBit28EvenOnADownPort) {
    sim::scenario::Scenario s = FullPlatform();
    SetDword(s, 0, 20, 2, 0xD4, kHubReducedPort0);
    SetDword(s, 0, 20, 0, 0x09C, 0x10000000);
    SetLink(s, HubPhy(1), false, true);
    SetDword(s, 0, 17, 0, 0x0D4, 0);  // nothing received on the down port: no node id, no stop
    const sim::core::RunResult r = Discover(s);
    ASSERT_EQ(r.how, sim::core::EndHow::kReturn);
    const NodeRecord& hub = Block(r).context.nodes[2];
    EXPECT_EQ(hub.ports[1].towardHub, 1);
    EXPECT_EQ(hub.ports[1].active, 0);
    EXPECT_EQ(hub.ports[1].linkState, 0);  // nothing recorded for a down port
    EXPECT_EQ(hub.ports[0].towardHub, 0);
    EXPECT_EQ(Block(r).context.nodes[1].nodeId, 0);  // hub port 1 inactive: socket 1 keeps 0
    EXPECT_EQ(Block(r).context.nodes[0].nodeId, 0);
}

// ---- node identifiers ----

struct NodeIdCase {
    const char* name;
    // rxParam0 supplies the upper part of the identifier in its bits 14 to 8. rx0 and rx1 hold the
    // eight received bytes, of which the index of the non-zero one is the lower part.
    std::uint32_t rxParam0, rx0, rx1;  // hub port 0: link 0xCC, 0xD4, 0xD8
    std::uint32_t hubConfig;           // D16:F1 0x4C
    std::uint8_t socketNodeId, hubNodeId;
};

class NodeId : public testing::TestWithParam<NodeIdCase> {};

TEST_P(NodeId, FromWhatTheHubReceived) {
    const NodeIdCase& c = GetParam();
    sim::scenario::Scenario s = FullPlatform();
    SetDword(s, 0, 16, 0, 0x0CC, c.rxParam0);
    SetDword(s, 0, 16, 0, 0x0D4, c.rx0);
    SetDword(s, 0, 16, 0, 0x0D8, c.rx1);
    SetDword(s, 0, 16, 1, 0x04C, c.hubConfig);
    const sim::core::RunResult r = Discover(s);
    ASSERT_EQ(r.how, sim::core::EndHow::kReturn);
    EXPECT_EQ(Block(r).context.nodes[0].nodeId, c.socketNodeId);
    EXPECT_EQ(Block(r).context.nodes[1].nodeId, 1);
    EXPECT_EQ(Block(r).context.nodes[2].nodeId, c.hubNodeId);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NodeId,
    testing::Values(NodeIdCase{"High5Byte5", 0x00000500, 0x00000000, 0x00400000, 0x00020000, 0x2D, 2},
                    NodeIdCase{"HighBitsFallOff", 0x00002500, 0x00000001, 0x00000000, 0x00000000, 0x2B, 0},
                    NodeIdCase{"All7BitsOfHigh", 0x00007F00, 0x80000000, 0x00000000, 0xFFFFFFFF, 0xF8, 0x3F},
                    NodeIdCase{"OnlyBits14To8CountAndLastByte", 0xFFFF80FF, 0x00000000, 0x00000001, 0x00C00000, 0x07,
                               0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- peers ----

struct PeerCase {
    const char* name;
    void (*modify)(sim::scenario::Scenario&);
    // Expected peer of each port as (node, port), or (-1, -1) for none.
    int peers[3][2][2];
};

class Peers : public testing::TestWithParam<PeerCase> {};

TEST_P(Peers, PairsEachActivePortWithTheOtherEnd) {
    const PeerCase& c = GetParam();
    sim::scenario::Scenario s = FullPlatform();
    c.modify(s);
    const sim::core::RunResult r = Discover(s);
    ASSERT_EQ(r.how, sim::core::EndHow::kReturn);
    const TopologyContext& ctx = Block(r).context;
    for (unsigned n = 0; n < 3; ++n) {
        for (unsigned p = 0; p < 2; ++p) {
            const int* want = c.peers[n][p];
            const std::uint32_t expected = want[0] < 0 ? 0 : AddressIn(r, &ctx.nodes[want[0]].ports[want[1]]);
            EXPECT_EQ(support::Value(ctx.nodes[n].ports[p].peer), expected) << "node " << n << " port " << p;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Peers,
                         testing::Values(PeerCase{"FullyLinked",
                                                  [](sim::scenario::Scenario&) {},
                                                  {{{2, 0}, {1, 1}}, {{2, 1}, {0, 1}}, {{0, 0}, {1, 0}}}},
                                         PeerCase{"Socket1ReachesTheHubOnPort1",
                                                  [](sim::scenario::Scenario& s) {
                                                      SetDword(s, kBus1, 2, 0, 0x050, 0);
                                                      SetDword(s, kBus1, 2, 4, 0x050, 0x80000000);
                                                  },
                                                  {{{2, 0}, {1, 0}}, {{0, 1}, {2, 1}}, {{0, 0}, {1, 1}}}},
                                         PeerCase{"ReducedTopologyLeavesSocketLinksUnpaired",
                                                  [](sim::scenario::Scenario& s) {
                                                      SetDword(s, 0, 20, 2, 0xD4, kHubReducedBothPorts);
                                                  },
                                                  {{{2, 0}, {-1, -1}}, {{2, 1}, {-1, -1}}, {{0, 0}, {1, 0}}}},
                                         PeerCase{"OneSocketReduced",
                                                  [](sim::scenario::Scenario& s) { RemoveSocket(s, 1); },
                                                  {{{2, 0}, {-1, -1}}, {{-1, -1}, {-1, -1}}, {{0, 0}, {-1, -1}}}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PortTables, FixedSlotsOfEveryPresentNode) {
    sim::scenario::Scenario s = FullPlatform();
    RemoveSocket(s, 1);
    const sim::core::RunResult r = Discover(s, 4);
    const TopologyContext& ctx = Block(r).context;
    struct Slots {
        std::uint8_t bus, phyDev, phyFunc, linkDev, linkFunc, protoDev, protoFunc, baseDev, baseFunc, auxDev, auxFunc;
    };
    const Slots expected[3][2] = {
        {{0xFF, 2, 1, 2, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF}, {0xFF, 2, 5, 2, 4, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF}},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // absent: untouched
        {{0, 13, 0, 16, 0, 16, 1, 16, 1, 17, 1}, {0, 13, 1, 17, 0, 16, 1, 16, 1, 17, 1}},
    };
    const std::uint8_t portCount[3] = {2, 0, 2};
    for (unsigned n = 0; n < 3; ++n) {
        EXPECT_EQ(ctx.nodes[n].portCount, portCount[n]) << n;
        for (unsigned p = 0; p < 2; ++p) {
            const PortRecord& port = ctx.nodes[n].ports[p];
            const Slots& e = expected[n][p];
            const Slots got = {port.bus,       port.phyDev,  port.phyFunc,  port.linkDev, port.linkFunc, port.protoDev,
                               port.protoFunc, port.baseDev, port.baseFunc, port.auxDev,  port.auxFunc};
            EXPECT_EQ(0, std::memcmp(&got, &e, sizeof got)) << "node " << n << " port " << p;
            EXPECT_EQ(port.portIndex, portCount[n] != 0 ? p : 0) << n << p;
            EXPECT_EQ(support::Value(port.marker), 0xDDDDDDDDu);  // markers and owners are left alone
            EXPECT_EQ(support::Value(port.owner), AddressIn(r, &ctx.nodes[n]));
            EXPECT_EQ(port.active, 0);
        }
    }
    EXPECT_TRUE(support::CfgWrites(r).size() == support::StatusWrites(r).size() + 1 + 4)
        << "the port tables touch no register";
}

}  // namespace

namespace {

TEST(LinkStatus, PhyRegistersFollowTheBusNotTheFunction) {
    // The hub's offsets are chosen by the bus alone: a socket function on bus 0 is read there too.
    struct Case {
        std::uint8_t bus, dev, fn;
        const char* status;
        const char* state;
    } cases[] = {{0x00, 2, 1, "840", "828"}, {0xFF, 13, 0, "080", "068"}};
    for (const Case& c : cases) {
        sim::scenario::Scenario s = support::BaseScenario();
        SetDword(s, c.bus, c.dev, c.fn, 0x000, 0x00011F0C);
        const auto accesses = AccessesAfter(s, 0, [&](TopologyContext* ctx) {
            linkinit::PhyLinkUp(ctx, c.bus, c.dev, c.fn);
            linkinit::PhyLinkState(ctx, c.bus, c.dev, c.fn);
            linkinit::PhyReadyBit(ctx, c.bus, c.dev, c.fn);
        });
        char where[16];
        std::snprintf(where, sizeof where, "%02x:%02x.%x ", c.bus, c.dev, c.fn);
        const std::vector<std::string> expected = {std::string("r16 ") + where + "000 = 0x1f0c",
                                                   std::string("r32 ") + where + c.status + " = 0x00000000",
                                                   std::string("r32 ") + where + c.state + " = 0x00000000",
                                                   std::string("r32 ") + where + c.status + " = 0x00000000"};
        EXPECT_EQ(accesses, expected);
    }
}

}  // namespace

namespace {

TEST(LinkStatus, PhaseVisitsSocketsThenTheHubAndEndsWithTheHubRegisters) {
    const sim::scenario::Scenario s = discovery_test::FullPlatform();
    const auto accesses = discovery_test::AccessesAfter(s, 4, [](TopologyContext* ctx) { linkinit::CheckLinks(ctx); });
    std::vector<std::string> probes;
    for (const std::string& a : accesses)
        if (a.rfind("r16 ", 0) == 0) probes.push_back(a.substr(4, 11));
    const std::vector<std::string> order = {"ff:02.1 000", "ff:02.5 000", "fe:02.1 000",
                                            "fe:02.5 000", "00:0d.0 000", "00:0d.1 000"};
    EXPECT_EQ(probes, order);
    // Hub port 0's status bits come from 0x200, port 1's from 0x280.
    EXPECT_EQ(std::count(accesses.begin(), accesses.end(), "r32 00:14.2 200 = 0x00000000"), 1);
    EXPECT_EQ(std::count(accesses.begin(), accesses.end(), "r32 00:14.2 280 = 0x00000000"), 1);
    // After the hub's ports: the port naming bit, then the hub's node id; node ids and peers
    // of the sockets touch no register.
    ASSERT_GE(accesses.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(accesses.end() - 2, accesses.end()),
              (std::vector<std::string>{"r32 00:14.0 09c = 0x00000000", "r32 00:10.1 04c = 0x00020000"}));
}

}  // namespace

namespace {

TEST(LinkStatus, OnlyBit28NamesTheHubPort) {
    struct Case {
        std::uint32_t reg;  // D20:F0 0x9C
        std::uint8_t port0, port1;
    } cases[] = {{0xEFFFFFFF, 1, 0}, {0x10000000, 0, 1}, {0x00000000, 1, 0}};
    for (const Case& c : cases) {
        sim::scenario::Scenario s = discovery_test::FullPlatform();
        support::SetDword(s, 0, 20, 0, 0x09C, c.reg);
        const sim::core::RunResult r = discovery_test::Discover(s);
        ASSERT_EQ(r.how, sim::core::EndHow::kReturn);
        const NodeRecord& hub = support::Block(r).context.nodes[2];
        EXPECT_EQ(hub.ports[0].towardHub, c.port0) << std::hex << c.reg;
        EXPECT_EQ(hub.ports[1].towardHub, c.port1) << std::hex << c.reg;
    }
}

}  // namespace
