// The hub route table in each of its layouts, the node configuration bits set
// with it, the fixed write of offset 0x8C, and the hub auxiliary control.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "hub_protocol/hub_protocol.h"
#include "tests/support/link_fixture.h"
#include "tests/support/run.h"

namespace {

using hubtest::Access;
using hubtest::kHubBus;
using hubtest::R;
using hubtest::W;
using support::Block;

// The two ids differ from each other and from 0, so each target in an expected value shows whether
// it came from socket 0, socket 1 or neither.
constexpr std::uint8_t kS0 = 3;  // socket 0's node id
constexpr std::uint8_t kS1 = 5;  // socket 1's node id

// Targets 0..7 ORed in at bits 16 + 6t, as the hub lays them out.
std::uint64_t Targets(std::initializer_list<std::uint8_t> ids) {
    std::uint64_t v = 0;
    unsigned t = 0;
    // The eight 6-bit fields fill bits 63:16. Targets({3, 0, 5}) gives 3 << 16 plus 5 << 28, which
    // is 0x50030000. The cast has to come before the shift, since target 7 is shifted by 58.
    for (std::uint8_t id : ids) v |= static_cast<std::uint64_t>(id) << (16 + 6 * t++);
    return v;
}

// One choice of layout with the 64-bit route table before and after. The reduced flag, the two
// options, the hub revision and socket 1's device select the layout; the boot socket then decides
// most of its targets.
struct LayoutCase {
    const char* name;
    std::uint8_t reduced;
    std::uint8_t optionA;
    std::uint8_t optionB;
    std::uint8_t hubRevision;
    std::uint16_t socket1Device;
    std::uint8_t bootSocket;
    bool socket0Present;
    // The low dword is offset 0x80 and the high dword is 0x84.
    std::uint64_t initial;
    // Bit 0 is set in all layouts. B also sets bits 5 and 2, C sets bit 4, and D clears bits 6:4:
    // there 0x74 becomes 0x05, with bit 2 kept.
    std::uint64_t expected;
};

constexpr std::uint64_t kKeptBits = 0xFF8A;  // 15:7, 3 and 1: never changed by any layout

const LayoutCase kLayouts[] = {
    {"SingleTarget", 1, 0, 0, 0x13, 0x2C40, 0, true, kKeptBits | 0x70,
     kKeptBits | 0x70 | 1 | Targets({kS0, kS0, kS0, kS0, kS0, kS0, kS0, kS0})},
    {"SingleTargetWinsOverEveryOption", 1, 1, 1, 0x0F, 0x2C70, 1, true, 0,
     1 | Targets({kS0, kS0, kS0, kS0, kS0, kS0, kS0, kS0})},
    {"SingleTargetWithoutSocket0", 1, 0, 0, 0x13, 0x2C40, 1, false, 0,
     1 | Targets({kS1, kS1, kS1, kS1, kS1, kS1, kS1, kS1})},
    {"ABootSocket0", 0, 1, 0, 0x0F, 0x2C40, 0, true, kKeptBits,
     kKeptBits | 1 | Targets({kS0, kS0, kS1, kS0, kS0, kS0, kS0, kS0})},
    {"ABootSocket1", 0, 1, 0, 0x0F, 0x2C40, 1, true, 0, 1 | Targets({kS1, kS1, kS1, kS1, kS0, kS1, kS1, kS1})},
    {"AWinsOverB", 0, 1, 1, 0x0F, 0x2C70, 0, true, 0, 1 | Targets({kS0, kS0, kS1, kS0, kS0, kS0, kS0, kS0})},
    {"ANotOnRevision10", 0, 1, 0, 0x10, 0x2C40, 0, true, 0x70,
     1 | Targets({kS0, kS0, kS1, kS0, kS0, kS0, kS0, kS0})},  // layout D
    {"BBootSocket1", 0, 0, 1, 0x13, 0x2C40, 1, true, kKeptBits,
     kKeptBits | 0x25 | Targets({kS1, kS1, kS1, kS1, kS0, kS1, kS1, kS1})},
    {"BBootSocket0", 0, 0, 1, 0x13, 0x2C70, 0, true, 0x10, 0x35 | Targets({kS0, kS0, kS0, kS0, kS1, kS0, kS0, kS0})},
    {"C", 0, 0, 0, 0x13, 0x2C70, 0, true, kKeptBits | 0x40,
     kKeptBits | 0x51 | Targets({kS0, kS1, kS0, kS0, kS0, kS0, kS0, kS0})},
    {"CAtAnyRevisionBootSocket1", 0, 0, 0, 0x13, 0x2C7F, 1, true, 0,
     0x11 | Targets({kS0, kS1, kS1, kS1, kS1, kS1, kS1, kS1})},
    {"DClearsControl", 0, 0, 0, 0x13, 0x2C40, 0, true, kKeptBits | 0x74,
     kKeptBits | 0x05 | Targets({kS0, kS0, kS1, kS0, kS0, kS0, kS0, kS0})},
    {"DWithoutBootSocket", 0, 0, 0, 0x13, 0x2C40, 0xFF, true, 0, 1 | Targets({kS0, 0, kS1, 0, 0, 0, 0, 0})},
    // Without a boot socket flag every boot-socket target is 0, in each layout; the other socket is socket 1.
    {"AWithoutBootSocket", 0, 1, 0, 0x0F, 0x2C40, 0xFF, true, 0, 1 | Targets({0, 0, kS1, 0, kS0, 0, 0, 0})},
    {"BWithoutBootSocket", 0, 0, 1, 0x13, 0x2C40, 0xFF, true, 0, 0x25 | Targets({0, 0, 0, 0, kS1, 0, 0, 0})},
    {"CWithoutBootSocket", 0, 0, 0, 0x13, 0x2C70, 0xFF, true, 0, 0x11 | Targets({kS0, kS1, 0, 0, 0, 0, 0, 0})},
    {"TargetsAreOredNeverReplaced", 0, 0, 0, 0x13, 0x2C40, 0, true,
     Targets({0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20}),
     1 | Targets({0x20 | kS0, 0x20 | kS0, 0x20 | kS1, 0x20 | kS0, 0x20 | kS0, 0x20 | kS0, 0x20 | kS0, 0x20 | kS0})},
};

class RouteLayout : public testing::TestWithParam<LayoutCase> {};

TEST_P(RouteLayout, FillsTargetsAndControlBits) {
    const LayoutCase& c = GetParam();
    sim::scenario::Scenario s = support::BaseScenario();
    Block(s).hubRouteOptionA = c.optionA;
    Block(s).hubRouteOptionB = c.optionB;
    support::SetDword(s, kHubBus, 16, 1, 0x80, static_cast<std::uint32_t>(c.initial));
    support::SetDword(s, kHubBus, 16, 1, 0x84, static_cast<std::uint32_t>(c.initial >> 32));
    hubtest::Topology t;
    t.reducedTopology = c.reduced;
    t.hubRevision = c.hubRevision;
    t.socketDevice[1] = c.socket1Device;
    t.socketRevision[1] = 0;
    t.bootSocket = c.bootSocket;
    t.socketPresent[0] = c.socket0Present;
    t.socketNodeId[0] = kS0;
    t.socketNodeId[1] = kS1;
    const sim::core::RunResult r = hubtest::Call(s, t, linkinit::ProgramHubRouteTable);
    ASSERT_EQ(r.how, sim::core::EndHow::kReturn);

    std::vector<Access> table;
    for (const Access& a : hubtest::Accesses(r))
        if (a.dev == 16 && a.fn == 1 && (a.off == 0x80 || a.off == 0x84)) table.push_back(a);
    const std::uint32_t lo = static_cast<std::uint32_t>(c.initial), hi = static_cast<std::uint32_t>(c.initial >> 32);
    const std::vector<Access> expected = {R(kHubBus, 16, 1, 0x80, lo), R(kHubBus, 16, 1, 0x84, hi),
                                          W(kHubBus, 16, 1, 0x80, static_cast<std::uint32_t>(c.expected)),
                                          W(kHubBus, 16, 1, 0x84, static_cast<std::uint32_t>(c.expected >> 32))};
    EXPECT_EQ(table, expected);
}

INSTANTIATE_TEST_SUITE_P(Layouts, RouteLayout, testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RouteTable, WholeNodeIdIsShiftedInAndSpillsIntoTheNextField) {
    // Node id 0x41 has bit 6 set: each field passes it on to the bit above it; target 7's is lost.
    sim::scenario::Scenario s = support::BaseScenario();
    hubtest::Topology t;
    t.reducedTopology = 1;
    t.socketNodeId[0] = 0x41;
    const sim::core::RunResult r = hubtest::Call(s, t, linkinit::ProgramHubRouteTable);
    std::uint64_t expected = 1;
    for (unsigned k = 0; k < 8; ++k) expected |= std::uint64_t{0x41} << (16 + 6 * k);
    const auto writes = support::CfgWriteValues(r, kHubBus, 16, 1, 0x84);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0], static_cast<std::uint32_t>(expected >> 32));
    EXPECT_EQ(support::CfgWriteValues(r, kHubBus, 16, 1, 0x80)[0], static_cast<std::uint32_t>(expected));
}

struct NodeConfigCase {
    const char* name;
    std::uint8_t reduced;
    std::uint8_t hubRevision;
    bool socket0Present;
    std::uint32_t initial;
    // All accesses to D16:F1 0x4C, reads included, so an expected second update appears as a
    // second pair.
    std::vector<Access> expected;
};

class RouteNodeConfig : public testing::TestWithParam<NodeConfigCase> {};

TEST_P(RouteNodeConfig, SetsTargetAndBit0) {
    const NodeConfigCase& c = GetParam();
    sim::scenario::Scenario s = support::BaseScenario();
    support::SetDword(s, kHubBus, 16, 1, 0x4C, c.initial);
    hubtest::Topology t;
    t.reducedTopology = c.reduced;
    t.hubRevision = c.hubRevision;
    t.socketPresent[0] = c.socket0Present;
    t.socketNodeId[0] = 0x0D;  // low three bits 5
    t.socketNodeId[1] = 0x0E;  // low three bits 6
    const sim::core::RunResult r = hubtest::Call(s, t, linkinit::ProgramHubRouteTable);
    EXPECT_EQ(hubtest::AccessesTo(r, kHubBus, 16, 1, 0x4C), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RouteNodeConfig,
    testing::Values(
        NodeConfigCase{"ReducedRevision0F",
                       1,
                       0x0F,
                       true,
                       0x01C00000,
                       {R(0, 16, 1, 0x4C, 0x01C00000), W(0, 16, 1, 0x4C, 0x01C00001)}},
        NodeConfigCase{"ReducedRevision10",
                       1,
                       0x10,
                       true,
                       0x01C00001,
                       {R(0, 16, 1, 0x4C, 0x01C00001), W(0, 16, 1, 0x4C, 0x01400001), R(0, 16, 1, 0x4C, 0x01400001),
                        W(0, 16, 1, 0x4C, 0x01400000)}},
        NodeConfigCase{"ReducedRevision10FirstPresentIsSocket1",
                       1,
                       0x13,
                       false,
                       0x00000001,
                       {R(0, 16, 1, 0x4C, 0x00000001), W(0, 16, 1, 0x4C, 0x01800001), R(0, 16, 1, 0x4C, 0x01800001),
                        W(0, 16, 1, 0x4C, 0x01800000)}},
        NodeConfigCase{
            "Full", 0, 0x0F, true, 0x01C00000, {R(0, 16, 1, 0x4C, 0x01C00000), W(0, 16, 1, 0x4C, 0x01C00001)}}),
    [](const auto& info) { return std::string(info.param.name); });

struct StepCase {
    const char* name;
    std::uint8_t reduced;
    bool hubPresent;
    // The first step tells the topology, 1 for reduced and 2 for full. Steps 3 to 8 follow whether
    // or not there is a hub.
    std::vector<std::uint8_t> steps;
};

class RouteSteps : public testing::TestWithParam<StepCase> {};

TEST_P(RouteSteps, ReportsStepsBackToBack) {
    const StepCase& c = GetParam();
    sim::scenario::Scenario s = support::BaseScenario();
    Block(s).hubRouteOptionA = 1;
    hubtest::Topology t;
    t.reducedTopology = c.reduced;
    t.hubPresent = c.hubPresent;
    const sim::core::RunResult r = hubtest::Call(s, t, linkinit::ProgramHubRouteTable);
    EXPECT_EQ(hubtest::Steps(r), c.steps);
    // Without a hub nothing but the StatusRegister is touched.
    if (!c.hubPresent) {
        EXPECT_TRUE(hubtest::Accesses(r).empty());
    }
    if (c.hubPresent) {
        // Steps 3 to 7 follow each other with no access between them: step 3's write, then
        // a read and a write of the StatusRegister for each of steps 4 to 7.
        const std::vector<sim::core::Event>& ev = r.events;
        unsigned firstStep3 = 0;
        while (firstStep3 < ev.size() &&
               !(ev[firstStep3].dir == 'w' && ev[firstStep3].off == 0x9C && ((ev[firstStep3].value >> 16) & 0xFF) == 3))
            ++firstStep3;
        for (unsigned i = firstStep3; i < firstStep3 + 9 && i < ev.size(); ++i)
            EXPECT_TRUE(ev[i].bus == 0 && ev[i].dev == 20 && ev[i].fn == 1 && ev[i].off == 0x9C) << i;
        ASSERT_LT(firstStep3 + 9, ev.size());
        EXPECT_EQ(ev[firstStep3 + 9].off, 0x80);  // then the route table
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RouteSteps,
                         testing::Values(StepCase{"Reduced", 1, true, {1, 3, 4, 5, 6, 7, 8}},
                                         StepCase{"Full", 0, true, {2, 3, 4, 5, 6, 7, 8}},
                                         StepCase{"NoHub", 0, false, {2, 3, 4, 5, 6, 7, 8}},
                                         StepCase{"ReducedNoHub", 1, false, {1, 3, 4, 5, 6, 7, 8}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RouteTable, OptionAWritesFixedValueLastWithoutReadingOnEveryRevision) {
    for (std::uint8_t revision : {0x0F, 0x10, 0x13}) {
        sim::scenario::Scenario s = support::BaseScenario();
        Block(s).hubRouteOptionA = 1;
        hubtest::Topology t;
        t.hubRevision = revision;
        const sim::core::RunResult r = hubtest::Call(s, t, linkinit::ProgramHubRouteTable);
        EXPECT_EQ(hubtest::AccessesTo(r, kHubBus, 16, 1, 0x8C), std::vector<Access>{W(0, 16, 1, 0x8C, 0x8B)});
        ASSERT_FALSE(hubtest::Accesses(r).empty());
        EXPECT_EQ(hubtest::Accesses(r).back(), W(0, 16, 1, 0x8C, 0x8B));
        // It comes after step 8.
        EXPECT_EQ((r.events[r.events.size() - 2].value >> 16) & 0xFF, 8u);
    }
}

TEST(RouteTable, WithoutOptionANoFixedWrite) {
    sim::scenario::Scenario s = support::BaseScenario();
    const sim::core::RunResult r = hubtest::Call(s, hubtest::Topology{}, linkinit::ProgramHubRouteTable);
    EXPECT_TRUE(hubtest::AccessesTo(r, kHubBus, 16, 1, 0x8C).empty());
}

struct AuxCase {
    const char* name;
    std::uint8_t optionB;
    // Only the low dword is listed, as the high one is read and written back unchanged in all
    // cases.
    std::uint32_t expectedLow;
    // The defaults let the first two cases vary option B alone, with option A off and the hub at
    // revision 0x13.
    std::uint8_t optionA = 0;
    std::uint8_t hubRevision = 0x13;
};

class AuxControl : public testing::TestWithParam<AuxCase> {};

TEST_P(AuxControl, SetsLowControlBitsAndKeepsTheRest) {
    const AuxCase& c = GetParam();
    sim::scenario::Scenario s = support::BaseScenario();
    Block(s).hubRouteOptionA = c.optionA;
    Block(s).hubRouteOptionB = c.optionB;
    support::SetDword(s, kHubBus, 17, 1, 0xE0, 0x8000FFD0);
    support::SetDword(s, kHubBus, 17, 1, 0xE4, 0x12345678);
    hubtest::Topology t;
    t.hubRevision = c.hubRevision;
    const sim::core::RunResult r = hubtest::Call(s, t, linkinit::ProgramHubAuxControl);
    const std::vector<Access> expected = {R(0, 17, 1, 0xE0, 0x8000FFD0), R(0, 17, 1, 0xE4, 0x12345678),
                                          W(0, 17, 1, 0xE0, c.expectedLow), W(0, 17, 1, 0xE4, 0x12345678)};
    EXPECT_EQ(hubtest::Accesses(r), expected);
    EXPECT_EQ(hubtest::Steps(r), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}));
}

INSTANTIATE_TEST_SUITE_P(Options, AuxControl,
                         testing::Values(AuxCase{"WithoutOptionB", 0, 0x8000C051},
                                         AuxCase{"WithOptionB", 1, 0x8000C073},
                                         // Layout A takes the route table, yet option B still sets 5 and 1.
                                         AuxCase{"WithOptionsAAndBOnAnEarlyHub", 1, 0x8000C073, 1, 0x0F}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RouteTable, RegistersComeFromHubPort0SlotsExceptTheRouteTable) {
    // Node configuration and offset 0x8C through port 0's protocol slots, the auxiliary
    // control through its auxiliary slots, the route table always at D16:F1.
    sim::scenario::Scenario s = support::BaseScenario();
    Block(s).hubRouteOptionA = 1;
    hubtest::Topology t;
    const sim::core::RunResult r = hubtest::Call(s, t, [](TopologyContext* ctx) {
        PortRecord& port0 = ctx->nodes[LINKINIT_HUB].ports[0];
        port0.protoDev = 30;
        port0.protoFunc = 5;
        port0.auxDev = 31;
        port0.auxFunc = 6;
        linkinit::ProgramHubRouteTable(ctx);
        linkinit::ProgramHubAuxControl(ctx);
    });
    std::vector<std::string> where;
    for (const Access& a : hubtest::Accesses(r)) {
        std::ostringstream name;
        name << a.dir << " " << unsigned(a.dev) << "." << unsigned(a.fn) << "+" << std::hex << a.off;
        where.push_back(name.str());
    }
    const std::vector<std::string> expected = {"r 30.5+4c", "w 30.5+4c", "r 16.1+80", "r 16.1+84",
                                               "w 16.1+80", "w 16.1+84", "w 30.5+8c", "r 31.6+e0",
                                               "r 31.6+e4", "w 31.6+e0", "w 31.6+e4"};
    EXPECT_EQ(where, expected);
}

TEST(AuxControl, NoHubNoAccessNoStep) {
    sim::scenario::Scenario s = support::BaseScenario();
    hubtest::Topology t;
    t.hubPresent = false;
    const sim::core::RunResult r = hubtest::Call(s, t, linkinit::ProgramHubAuxControl);
    EXPECT_TRUE(hubtest::Accesses(r).empty());
    EXPECT_TRUE(hubtest::Steps(r).empty());
}

}  // namespace
