// The hub protocol settings: step codes, node masks, node configuration fields,
// the link-control overrides and the revision fixes.
#include <gtest/gtest.h>

#include <sstream>

#include "hub_protocol/hub_protocol.h"
#include "tests/support/link_fixture.h"
#include "tests/support/run.h"

namespace {

using hubtest::Access;
using hubtest::R;
using hubtest::W;
using support::Block;

sim::core::RunResult Protocol(const sim::scenario::Scenario& s, const hubtest::Topology& t) {
    return hubtest::Call(s, t, linkinit::ProgramHubProtocol);
}

// Drops the reads and keeps the writes in trace order, so that the order tests compare the
// sequence of changes only.
std::vector<Access> Writes(const std::vector<Access>& accesses) {
    std::vector<Access> out;
    for (const Access& a : accesses)
        if (a.dir == 'w') out.push_back(a);
    return out;
}

TEST(HubProtocol, StepCodesSkip15) {
    const sim::core::RunResult r = Protocol(support::BaseScenario(), hubtest::Topology{});
    const std::vector<std::uint8_t> expected = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 18, 19, 20};
    EXPECT_EQ(hubtest::Steps(r), expected);
    // Bits 15:0 are cleared with every step.
    for (std::uint32_t v : support::StatusWrites(r)) EXPECT_EQ(v & 0xFFFF, 0u);
}

TEST(HubProtocol, ReducedTopologyStillReportsStep7AndKeepsBit12) {
    sim::scenario::Scenario s = support::BaseScenario();
    support::SetDword(s, 0, 16, 1, 0x4C, 0x00001000);
    hubtest::Topology t;
    t.reducedTopology = 1;
    t.socketPresent[1] = false;
    const sim::core::RunResult r = Protocol(s, t);
    EXPECT_EQ(hubtest::Steps(r),
              (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 18, 19, 20}));
    EXPECT_EQ(support::FinalDword(s, r, 0, 16, 1, 0x4C) & 0x1000, 0x1000u);
}

TEST(HubProtocol, WithoutHubOnlySocketEntryRegisters) {
    sim::scenario::Scenario s = support::BaseScenario();
    hubtest::Topology t;
    t.hubPresent = false;
    const sim::core::RunResult r = Protocol(s, t);
    EXPECT_EQ(hubtest::Steps(r), (std::vector<std::uint8_t>{1, 2, 20}));
    const std::vector<Access> accesses = hubtest::Accesses(r);
    ASSERT_FALSE(accesses.empty());
    for (const Access& a : accesses) {
        EXPECT_TRUE(a.bus == 0xFF || a.bus == 0xFE) << a;
        EXPECT_TRUE(a.dev == 0 && a.fn == 0) << a;
    }
}

// HubNodeConfig from one initial value: every field write is its own read and write, in step order.
struct NodeConfigCase {
    const char* name;
    // With 1 the write that clears bit 12 is left out, so the list of writes is one shorter and
    // bit 12 keeps its initial value in all later ones.
    std::uint8_t reduced;
    std::uint32_t initial;
    // Whole register values, each built on the one before: an entry shows the effect of its own
    // field plus that of all earlier fields.
    std::vector<std::uint32_t> writes;
};

class HubNodeConfig : public testing::TestWithParam<NodeConfigCase> {};

TEST_P(HubNodeConfig, WritesEachFieldSeparately) {
    const NodeConfigCase& c = GetParam();
    sim::scenario::Scenario s = support::BaseScenario();
    support::SetDword(s, 0, 16, 1, 0x4C, c.initial);
    hubtest::Topology t;
    t.reducedTopology = c.reduced;
    const sim::core::RunResult r = Protocol(s, t);
    const std::vector<Access> accesses = hubtest::AccessesTo(r, 0, 16, 1, 0x4C);
    EXPECT_EQ(support::CfgWriteValues(r, 0, 16, 1, 0x4C), c.writes);
    // One read before each write, plus the read of a skipped 7:6 write.
    const std::size_t reads = accesses.size() - c.writes.size();
    EXPECT_EQ(reads, c.writes.size() + ((c.initial & 0xC0) != 0 ? 1 : 0));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HubNodeConfig,
    testing::Values(
        // 7:6 set, 14:13 = 1, 9 set, 12 cleared, 11:10 = 0, 8, 4, 3 cleared, 2 set, 1 set.
        NodeConfigCase{
            "Full", 0, 0x00001D1C, {0x1DDC, 0x3DDC, 0x3FDC, 0x2FDC, 0x23DC, 0x22DC, 0x22CC, 0x22C4, 0x22C4, 0x22C6}},
        NodeConfigCase{"ReducedKeepsBit12",
                       1,
                       0x00001D1C,
                       {0x1DDC, 0x3DDC, 0x3FDC, 0x33DC, 0x32DC, 0x32CC, 0x32C4, 0x32C4, 0x32C6}},
        NodeConfigCase{"Bits7_6Read1",
                       0,
                       0xFFFF7F7F,
                       {0xFFFF3F7F, 0xFFFF3F7F, 0xFFFF2F7F, 0xFFFF237F, 0xFFFF227F, 0xFFFF226F, 0xFFFF2267, 0xFFFF2267,
                        0xFFFF2267}},
        NodeConfigCase{
            "Bits7_6Read2", 0, 0x00000080, {0x2080, 0x2280, 0x2280, 0x2280, 0x2280, 0x2280, 0x2280, 0x2284, 0x2286}},
        NodeConfigCase{"Bits7_6Read3",
                       0,
                       0xC00000C0,
                       {0xC00020C0, 0xC00022C0, 0xC00022C0, 0xC00022C0, 0xC00022C0, 0xC00022C0, 0xC00022C0, 0xC00022C4,
                        0xC00022C6}}),
    [](const auto& info) { return std::string(info.param.name); });

// The node masks: one bit per node id, 64 bits as two dwords, low first.
struct MaskCase {
    const char* name;
    // Both sockets contribute to masks A, B and C, the hub to mask D. Ids 0 to 31 select a bit of
    // the low dword and 32 to 63 one of the high dword.
    std::uint8_t socket0Id, socket1Id, hubId;
    // Expected accesses at offsets 0x58, 0xC4, 0xD0 and 0xD8 in this order. An empty list means
    // that the mask is not even read.
    std::vector<Access> maskA, maskB, maskC, maskD;
};

class NodeMasks : public testing::TestWithParam<MaskCase> {};

// Both halves of one node mask, in the order they were accessed.
std::vector<Access> MaskAccesses(const sim::core::RunResult& r, std::uint16_t off) {
    std::vector<Access> out;
    for (const Access& a : hubtest::Accesses(r))
        if (a.dev == 16 && a.fn == 1 && (a.off == off || a.off == off + 4)) out.push_back(a);
    return out;
}

std::vector<Access> SetBit(std::uint16_t off, std::uint32_t loBefore, std::uint32_t hiBefore, std::uint32_t lo,
                           std::uint32_t hi) {
    // One update reads both halves before it writes either, and it writes both even though only
    // one changes. For id 40, the low half is written back as 0 and the high half becomes 0x100.
    return {R(0, 16, 1, off, loBefore), R(0, 16, 1, off + 4, hiBefore), W(0, 16, 1, off, lo), W(0, 16, 1, off + 4, hi)};
}

std::vector<Access> Cat(std::vector<Access> a, const std::vector<Access>& b) {
    // The parameter a is a copy, so extending it leaves the caller's list alone. The second
    // update's "before" values must equal the first one's results, as the bits accumulate.
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_P(NodeMasks, SetOneBitPerNodeId) {
    const MaskCase& c = GetParam();
    hubtest::Topology t;
    t.socketNodeId[0] = c.socket0Id;
    t.socketNodeId[1] = c.socket1Id;
    t.hubNodeId = c.hubId;
    const sim::core::RunResult r = Protocol(support::BaseScenario(), t);
    EXPECT_EQ(MaskAccesses(r, 0x58), c.maskA);
    EXPECT_EQ(MaskAccesses(r, 0xC4), c.maskB);
    EXPECT_EQ(MaskAccesses(r, 0xD0), c.maskC);
    EXPECT_EQ(MaskAccesses(r, 0xD8), c.maskD);
}

INSTANTIATE_TEST_SUITE_P(
    Ids, NodeMasks,
    testing::Values(MaskCase{"Ids0And31",
                             0,
                             31,
                             0,
                             Cat(SetBit(0x58, 0, 0, 1, 0), SetBit(0x58, 1, 0, 0x80000001, 0)),
                             SetBit(0xC4, 0, 0, 0x80000000, 0),
                             SetBit(0xD0, 0, 0, 0x80000000, 0),
                             {}},
                    MaskCase{"Id40SetsBit8OfTheHighDword", 40, 1, 40,
                             Cat(SetBit(0x58, 0, 0, 0, 0x100), SetBit(0x58, 0, 0x100, 2, 0x100)),
                             Cat(SetBit(0xC4, 0, 0, 0, 0x100), SetBit(0xC4, 0, 0x100, 2, 0x100)),
                             Cat(SetBit(0xD0, 0, 0, 0, 0x100), SetBit(0xD0, 0, 0x100, 2, 0x100)),
                             SetBit(0xD8, 0, 0, 0, 0x100)},
                    MaskCase{"Id63IsTheTopBit", 63, 2, 63,
                             Cat(SetBit(0x58, 0, 0, 0, 0x80000000), SetBit(0x58, 0, 0x80000000, 4, 0x80000000)),
                             Cat(SetBit(0xC4, 0, 0, 0, 0x80000000), SetBit(0xC4, 0, 0x80000000, 4, 0x80000000)),
                             Cat(SetBit(0xD0, 0, 0, 0, 0x80000000), SetBit(0xD0, 0, 0x80000000, 4, 0x80000000)),
                             SetBit(0xD8, 0, 0, 0, 0x80000000)},
                    // Ids above 63 have no bit: that socket's masks are not touched at all.
                    MaskCase{"IdsAbove63AreLeftOut", 64, 200, 0xFF, {}, {}, {}, {}},
                    MaskCase{"Id64BesideId3", 3, 64, 5, SetBit(0x58, 0, 0, 8, 0), SetBit(0xC4, 0, 0, 8, 0),
                             SetBit(0xD0, 0, 0, 8, 0), SetBit(0xD8, 0, 0, 0x20, 0)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NodeMasks, OrderIsASocket0BSocket0ASocket1BSocket1) {
    hubtest::Topology t;
    t.socketNodeId[0] = 1;
    t.socketNodeId[1] = 2;
    const sim::core::RunResult r = Protocol(support::BaseScenario(), t);
    std::vector<std::uint16_t> order;
    for (const Access& a : Writes(hubtest::Accesses(r)))
        if (a.dev == 16 && (a.off == 0x58 || a.off == 0xC4)) order.push_back(a.off);
    EXPECT_EQ(order, (std::vector<std::uint16_t>{0x58, 0xC4, 0x58, 0xC4}));
}

// The per-port link-control overrides.
struct LinkControlCase {
    const char* name;
    bool active;
    // Override 0 governs bit 0 and override 1 governs bit 1. A value counts only when its override
    // is set, and it decides just that one bit: value 7 turns 0xF0 into 0xF1.
    std::uint8_t override0, value0, override1, value1;
    std::uint32_t initial;
    std::vector<Access> expected;  // accesses of hub port 0's PortLinkControl (D16:F0 0x5C)
};

class LinkControl : public testing::TestWithParam<LinkControlCase> {};

TEST_P(LinkControl, ForcesTheRequestedBits) {
    const LinkControlCase& c = GetParam();
    sim::scenario::Scenario s = support::BaseScenario();
    LinkOptions& o = Block(s).groups[2].port[0];
    o.linkCtlOverride0 = c.override0;
    o.linkCtlValue0 = c.value0;
    o.linkCtlOverride1 = c.override1;
    o.linkCtlValue1 = c.value1;
    support::SetDword(s, 0, 16, 0, 0x5C, c.initial);
    hubtest::Topology t;
    t.hubPortActive[0] = c.active;
    const sim::core::RunResult r = Protocol(s, t);
    EXPECT_EQ(hubtest::AccessesTo(r, 0, 16, 0, 0x5C), c.expected);
    // Port 1 has no override: never accessed.
    EXPECT_TRUE(hubtest::AccessesTo(r, 0, 17, 0, 0x5C).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinkControl,
    testing::Values(
        LinkControlCase{"NoOverride", true, 0, 1, 0, 1, 0, {}},
        LinkControlCase{
            "Override0ClearsBit0KeepsBit1", true, 1, 0, 0, 0, 0xF3, {R(0, 16, 0, 0x5C, 0xF3), W(0, 16, 0, 0x5C, 0xF2)}},
        LinkControlCase{
            "Override0SetsBit0", true, 1, 7, 0, 0, 0xF0, {R(0, 16, 0, 0x5C, 0xF0), W(0, 16, 0, 0x5C, 0xF1)}},
        LinkControlCase{
            "Override1SetsBit1", true, 0, 0, 1, 1, 0xF0, {R(0, 16, 0, 0x5C, 0xF0), W(0, 16, 0, 0x5C, 0xF2)}},
        LinkControlCase{"BothOverridden", true, 1, 1, 1, 0, 0xF2, {R(0, 16, 0, 0x5C, 0xF2), W(0, 16, 0, 0x5C, 0xF1)}},
        LinkControlCase{"InactivePortSkipped", false, 1, 1, 1, 1, 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HubProtocol, PhysicalLayerBit3OnActivePortsOnly) {
    sim::scenario::Scenario s = support::BaseScenario();
    support::SetDword(s, 0, 13, 0, 0xFF4, 0x80000001);
    Block(s).groups[2].port[1].linkCtlOverride0 = 1;  // ignored: the port is inactive
    hubtest::Topology t;
    t.hubPortActive[1] = false;
    const sim::core::RunResult r = Protocol(s, t);
    EXPECT_EQ(hubtest::AccessesTo(r, 0, 13, 0, 0xFF4),
              (std::vector<Access>{R(0, 13, 0, 0xFF4, 0x80000001), W(0, 13, 0, 0xFF4, 0x80000009)}));
    EXPECT_TRUE(hubtest::AccessesTo(r, 0, 13, 1, 0xFF4).empty());
    EXPECT_TRUE(hubtest::AccessesTo(r, 0, 17, 0, 0x5C).empty());
    // It is the last access of the operation.
    EXPECT_EQ(hubtest::Accesses(r).back(), W(0, 13, 0, 0xFF4, 0x80000009));
}

TEST(HubProtocol, ProtocolAndMiscControlFields) {
    sim::scenario::Scenario s = support::BaseScenario();
    support::SetDword(s, 0, 16, 1, 0x50, 0xFFFFFFFF);
    support::SetDword(s, 0, 16, 1, 0xC0, 0x0000000F);
    const sim::core::RunResult r = Protocol(s, hubtest::Topology{});
    EXPECT_EQ(support::CfgWriteValues(r, 0, 16, 1, 0x50), std::vector<std::uint32_t>{0xFFF2FFFF});
    EXPECT_EQ(hubtest::AccessesTo(r, 0, 16, 1, 0xC0),
              (std::vector<Access>{R(0, 16, 1, 0xC0, 0xF), W(0, 16, 1, 0xC0, 0x1), R(0, 16, 1, 0xC0, 0x1),
                                   W(0, 16, 1, 0xC0, 0x0)}));
}

// The fixes chosen by the hub revision.
struct RevisionCase {
    const char* name;
    std::uint8_t revision;
    // Offset 0x408 is written on each tested revision. From 0x10 on, bits 23:16 become 0x50; on
    // 0x0F the value read is written back unchanged.
    std::uint32_t write408;
    // Empty for revisions below 0x13, where the register is left alone.
    std::vector<Access> at454;
    std::vector<Access> at64;
};

class RevisionFixes : public testing::TestWithParam<RevisionCase> {};

TEST_P(RevisionFixes, ApplyByRevision) {
    const RevisionCase& c = GetParam();
    sim::scenario::Scenario s = support::BaseScenario();
    support::SetDword(s, 0, 13, 7, 0x408, 0x12AB3456);
    support::SetDword(s, 0, 13, 7, 0x454, 0x00000001);
    support::SetDword(s, 0, 16, 1, 0x64, 0xABCDEF12);
    hubtest::Topology t;
    t.hubRevision = c.revision;
    const sim::core::RunResult r = Protocol(s, t);
    EXPECT_EQ(hubtest::AccessesTo(r, 0, 13, 7, 0x408),
              (std::vector<Access>{R(0, 13, 7, 0x408, 0x12AB3456), W(0, 13, 7, 0x408, c.write408)}));
    EXPECT_EQ(hubtest::AccessesTo(r, 0, 13, 7, 0x454), c.at454);
    EXPECT_EQ(hubtest::AccessesTo(r, 0, 16, 1, 0x64), c.at64);
}

// The upper twelve bits, 0xABC, are kept, while the lower twenty go from 0xDEF12 to 0x40800.
const std::vector<Access> kEarlyFix64 = {R(0, 16, 1, 0x64, 0xABCDEF12), W(0, 16, 1, 0x64, 0xABC40800)};

INSTANTIATE_TEST_SUITE_P(
    Revisions, RevisionFixes,
    testing::Values(RevisionCase{"Rev0F", 0x0F, 0x12AB3456, {}, kEarlyFix64},
                    RevisionCase{"Rev10", 0x10, 0x12503456, {}, {}}, RevisionCase{"Rev12", 0x12, 0x12503456, {}, {}},
                    RevisionCase{
                        "Rev13", 0x13, 0x12503456, {R(0, 13, 7, 0x454, 1), W(0, 13, 7, 0x454, 0x40200001)}, {}},
                    RevisionCase{"Rev14", 0x14, 0x12503456, {R(0, 13, 7, 0x454, 1), W(0, 13, 7, 0x454, 1)}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HubProtocol, RegisterOrderOfTheHubSettings) {
    // After the entry split: 0x408, the entry limit, 0x454, masks A and B, the node
    // configuration fields, the protocol control, the misc control, masks C and D, 0xFF4.
    hubtest::Topology t;
    t.socketNodeId[0] = 1;
    t.socketNodeId[1] = 2;
    t.hubNodeId = 3;
    const sim::core::RunResult r = Protocol(support::BaseScenario(), t);
    std::vector<std::string> order;
    for (const Access& a : Writes(hubtest::Accesses(r))) {
        if (a.bus != 0) continue;
        std::ostringstream name;
        name << std::hex << unsigned(a.dev) << "." << unsigned(a.fn) << "+" << a.off;
        if (order.empty() || order.back() != name.str()) order.push_back(name.str());
    }
    const std::vector<std::string> expected = {"10.1+b0", "10.1+b4", "d.7+408", "16.0+60", "d.7+454", "10.1+58",
                                               "10.1+5c", "10.1+c4", "10.1+c8", "10.1+58", "10.1+5c", "10.1+c4",
                                               "10.1+c8", "10.1+4c", "10.1+50", "10.1+c0", "10.1+d0", "10.1+d4",
                                               "10.1+d0", "10.1+d4", "10.1+d8", "10.1+dc", "d.0+ff4", "d.1+ff4"};
    EXPECT_EQ(order, expected);
}

TEST(HubProtocol, PortRegistersThroughThePortSlotsOnThePortBus) {
    // Entry control through the base slots, link control through the link slots, offset
    // 0xFF4 through the physical-layer slots, each on the port's bus; the entry limit reads
    // the entry control back at D16:F1 on the hub's bus; the protocol slots play no part.
    constexpr std::uint8_t kPortBus = 7;
    sim::scenario::Scenario s = support::BaseScenario();
    Block(s).groups[2].port[0].linkCtlOverride0 = 1;
    Block(s).groups[2].port[0].linkCtlValue0 = 1;
    support::SetDword(s, kPortBus, 18, 2, 0xB0, 0x0000F000);
    support::SetDword(s, 0, 16, 1, 0xB0, 0x00000007);  // 8 entries: limit 5
    hubtest::Topology t;
    t.hubPortActive[1] = false;
    const sim::core::RunResult r = hubtest::Call(s, t, [](TopologyContext* ctx) {
        PortRecord& port0 = ctx->nodes[LINKINIT_HUB].ports[0];
        port0.bus = kPortBus;
        port0.baseDev = 18;
        port0.baseFunc = 2;
        port0.linkDev = 19;
        port0.linkFunc = 3;
        port0.phyDev = 21;
        port0.phyFunc = 4;
        port0.protoDev = 30;
        port0.protoFunc = 5;
        linkinit::ProgramHubProtocol(ctx);
    });
    EXPECT_EQ(hubtest::AccessesTo(r, kPortBus, 18, 2, 0xB0),
              (std::vector<Access>{R(kPortBus, 18, 2, 0xB0, 0xF000), W(kPortBus, 18, 2, 0xB0, 0),
                                   R(kPortBus, 18, 2, 0xB0, 0), W(kPortBus, 18, 2, 0xB0, 1)}));
    EXPECT_EQ(hubtest::AccessesTo(r, 0, 16, 1, 0xB0), std::vector<Access>{R(0, 16, 1, 0xB0, 7)});
    EXPECT_EQ(support::CfgWriteValues(r, 0, 22, 0, 0x60), std::vector<std::uint32_t>{5});
    EXPECT_EQ(hubtest::AccessesTo(r, kPortBus, 19, 3, 0x5C),
              (std::vector<Access>{R(kPortBus, 19, 3, 0x5C, 0), W(kPortBus, 19, 3, 0x5C, 1)}));
    EXPECT_EQ(hubtest::AccessesTo(r, kPortBus, 21, 4, 0xFF4),
              (std::vector<Access>{R(kPortBus, 21, 4, 0xFF4, 0), W(kPortBus, 21, 4, 0xFF4, 8)}));
    for (const Access& a : hubtest::Accesses(r)) {
        if (a.bus == kPortBus) {
            EXPECT_TRUE(a.dev == 18 || a.dev == 19 || a.dev == 21) << a;
        }
        EXPECT_FALSE(a.dev == 30 && a.fn == 5) << a;
        EXPECT_FALSE(a.bus == 0 && a.dev == 16 && a.fn == 0) << a;
        EXPECT_FALSE(a.bus == 0 && a.dev == 13 && a.fn == 0) << a;
    }
}

TEST(HubProtocol, PortCountAboveTwoVisitsOnlyTheTwoPortRecords) {
    // The hub record holds two ports; a larger count must not reach past them (the
    // bytes after the last port record would read as an active phantom port here).
    sim::scenario::Scenario s = support::BaseScenario();
    Block(s).resetKind = 1;
    Block(s).groups[2].port[1].linkCtlOverride0 = 1;
    const sim::core::RunResult two = Protocol(s, hubtest::Topology{});
    const sim::core::RunResult three = hubtest::Call(s, hubtest::Topology{}, [](TopologyContext* ctx) {
        ctx->nodes[LINKINIT_HUB].portCount = 3;
        linkinit::ProgramHubProtocol(ctx);
    });
    EXPECT_EQ(hubtest::Accesses(three), hubtest::Accesses(two));
}

}  // namespace
