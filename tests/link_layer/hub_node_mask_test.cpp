// Phase 0xAB: the hub node mask and its control, and the late clean-up on
// hub revision 0x13 and later.
#include <gtest/gtest.h>

#include "common/records.h"
#include "link_layer/link_layer.h"
#include "tests/support/link_fixture.h"
#include "tests/support/run.h"

namespace {

using namespace linklayer_test;
using linkinit::Hub;

// Runs the hub node mask operations on a simulated platform and compares the recorded register
// accesses with exact lists, so order, width and value all count. The NodeMask cases call
// WriteHubNodeMask alone, while the FinishNodeMask cases call prepare, write and finish in one
// run, where each step reads what the one before it left. The hub revision and the node ids come
// from the Topology, the register contents from the Scenario.
struct MaskCase {
    const char* name;
    std::uint8_t socket1NodeId;
    bool hubPort1Active;
    bool unpaired;  // hub port 1 active but without a peer
    std::uint32_t low, high;
};

// GoogleTest finds this overload and prints the case name on a failure instead of the raw bytes of
// the struct.
void PrintTo(const MaskCase& c, std::ostream* os) { *os << c.name; }

class NodeMask : public testing::TestWithParam<MaskCase> {};

// The whole write sequence: the mask low dword then high dword, then the control, all plain writes.
TEST_P(NodeMask, WritesTheBitOfTheNodeBehindHubPort1) {
    const MaskCase& c = GetParam();
    Topology t;
    t.socketNodeId[1] = c.socket1NodeId;
    t.hubPortActive[1] = c.hubPort1Active;
    const sim::core::RunResult r = Call(support::BaseScenario(), t, [&](TopologyContext* ctx) {
        if (c.unpaired) Hub(ctx)->ports[1].peer = 0;
        linkinit::WriteHubNodeMask(ctx, Hub(ctx));
    });
    const std::vector<std::vector<Access>> expected = {
        {}, {}, {W(32, 0, 16, 1, 0x44, c.low), W(32, 0, 16, 1, 0x48, c.high)}, {W(32, 0, 16, 1, 0x40, 1)}, {}};
    EXPECT_EQ(Sections(r), expected);
    EXPECT_EQ(support::StatusWrites(r), (std::vector<std::uint32_t>{0x10000, 0x20000, 0x30000, 0x40000}));
}

// Ids 0 to 31 pick a bit of the low dword and 32 to 63 one of the high dword: 35 - 32 = 3 gives
// 0x8. Ids 64 and 200 catch a shift that wraps round, which would mark bit 0 or bit 8 of some
// dword.
INSTANTIATE_TEST_SUITE_P(
    Ids, NodeMask,
    testing::Values(MaskCase{"NodeId2", 2, true, false, 0x00000004, 0},
                    MaskCase{"NodeId31", 31, true, false, 0x80000000, 0},
                    MaskCase{"NodeId35", 35, true, false, 0, 0x00000008},
                    MaskCase{"NodeId63", 63, true, false, 0, 0x80000000},
                    MaskCase{"HubPort1Inactive", 2, false, false, 0, 0},
                    // An id without a bit in the 64-bit mask, and a port without a peer, mark no node.
                    MaskCase{"NodeId64", 64, true, false, 0, 0}, MaskCase{"NodeId200", 200, true, false, 0, 0},
                    MaskCase{"HubPort1Unpaired", 2, true, true, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NodeMask, PrepareClearsBit4OfTheByteAt0x30E) {
    sim::scenario::Scenario s = support::BaseScenario();
    support::SetDword(s, 0, 13, 7, 0x30C, 0xA5FFA5A5);
    const sim::core::RunResult r =
        Call(s, Topology{}, [](TopologyContext* ctx) { linkinit::PrepareHubNodeMask(Hub(ctx)); });
    EXPECT_EQ(Accesses(r), (std::vector<Access>{R(8, 0, 13, 7, 0x30E, 0xFF), W(8, 0, 13, 7, 0x30E, 0xEF)}));
}

struct FinishCase {
    const char* name;
    std::uint8_t revision;
    // Read from D20:F2 offset 0xD4; with bit 31 set the finish step stops after this read.
    std::uint32_t hubD4;
    // Only what FinishHubNodeMask adds after the five accesses of the two earlier steps.
    std::vector<Access> expected;
};

void PrintTo(const FinishCase& c, std::ostream* os) { *os << c.name; }

class FinishNodeMask : public testing::TestWithParam<FinishCase> {};

TEST_P(FinishNodeMask, ClearsTheGateAndControlUnlessKept) {
    const FinishCase& c = GetParam();
    sim::scenario::Scenario s = support::BaseScenario();
    support::SetDword(s, 0, 20, 2, 0xD4, c.hubD4);
    support::SetDword(s, 0, 13, 7, 0x30C, 0xFFFFFFFF);
    Topology t;
    t.hubRevision = c.revision;
    // The whole phase step: the control is written with 1 and then, unless kept, cleared again.
    const sim::core::RunResult r = Call(s, t, [](TopologyContext* ctx) {
        linkinit::PrepareHubNodeMask(Hub(ctx));
        linkinit::WriteHubNodeMask(ctx, Hub(ctx));
        linkinit::FinishHubNodeMask(ctx);
    });
    std::vector<Access> expected = {R(8, 0, 13, 7, 0x30E, 0xFF), W(8, 0, 13, 7, 0x30E, 0xEF),
                                    W(32, 0, 16, 1, 0x44, 0x00010000), W(32, 0, 16, 1, 0x48, 0),
                                    W(32, 0, 16, 1, 0x40, 1)};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(Accesses(r), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Revisions, FinishNodeMask,
    testing::Values(
        FinishCase{"Revision13Bit31Clear",
                   0x13,
                   0x7FFFFFFF,
                   {R(32, 0, 20, 2, 0xD4, 0x7FFFFFFF), R(32, 0, 13, 7, 0x30C, 0xFFEFFFFF),
                    W(32, 0, 13, 7, 0x30C, 0xFFEFFFFF), R(32, 0, 16, 1, 0x40, 1), W(32, 0, 16, 1, 0x40, 0)}},
        FinishCase{"Revision14Bit31Clear",
                   0x14,
                   0,
                   {R(32, 0, 20, 2, 0xD4, 0), R(32, 0, 13, 7, 0x30C, 0xFFEFFFFF), W(32, 0, 13, 7, 0x30C, 0xFFEFFFFF),
                    R(32, 0, 16, 1, 0x40, 1), W(32, 0, 16, 1, 0x40, 0)}},
        FinishCase{"Revision13Bit31Set", 0x13, 0x80000000, {R(32, 0, 20, 2, 0xD4, 0x80000000)}},
        FinishCase{"Revision12", 0x12, 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
