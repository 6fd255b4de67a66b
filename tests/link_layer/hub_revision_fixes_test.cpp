// The hub physical layer mode and the revision-gated hub settings of the
// link layer phase.
#include <gtest/gtest.h>

#include "link_layer/link_layer.h"
#include "link_layer/link_layer_ops.h"
#include "tests/support/link_fixture.h"
#include "tests/support/run.h"

namespace {

using namespace linklayer_test;

// Checks which registers the revision-gated hub operations touch, in exact order, for revisions
// 0x0F to 0x14. ApplyHubPhyAltMode is tested alone together with the change it reports; the other
// four run in sequence through Fixes. Its result is compared with lists that the small helpers
// build and Join strings together. Reads carry the value the simulated register holds at that
// moment, so a later step's read proves what an earlier step wrote. The last test runs all of
// SetupLinkLayer and looks only at the values that remain.
constexpr std::uint32_t kBit23 = 1u << 23;

// The revision decides whether anything is touched at all, and altMode picks the direction: 1
// wants bit 23 of offset 0xFE4 clear, 0 wants it set.
struct AltModeCase {
    const char* name;
    std::uint8_t revision, altMode;
    std::uint32_t fe4[2];  // physical layer offset 0xFE4 of hub port 0, 1
    std::vector<Access> expected;
    // One port whose bit 23 had to be rewritten is enough to make this true.
    bool changed;
};

void PrintTo(const AltModeCase& c, std::ostream* os) { *os << c.name; }

class HubPhyAltMode : public testing::TestWithParam<AltModeCase> {};

TEST_P(HubPhyAltMode, ChangesBit23OnlyWhereItDiffers) {
    const AltModeCase& c = GetParam();
    sim::scenario::Scenario s = support::BaseScenario();
    support::Block(s).hubPhyAltMode = c.altMode;
    support::SetDword(s, 0, 13, 0, 0xFE4, c.fe4[0]);
    support::SetDword(s, 0, 13, 1, 0xFE4, c.fe4[1]);
    Topology t;
    t.hubRevision = c.revision;
    std::uint8_t changed = 0xFF;
    const sim::core::RunResult r =
        Call(s, t, [&](TopologyContext* ctx) { changed = linkinit::ApplyHubPhyAltMode(ctx); });
    EXPECT_EQ(Accesses(r), c.expected);
    EXPECT_EQ(changed, c.changed ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, HubPhyAltMode,
    testing::Values(
        // Offset 0xF9C gets bit 18 on every run in the alternate mode, and that is no change.
        AltModeCase{"AltBit23AlreadyClear",
                    0x13,
                    1,
                    {0, 0x40000},
                    {R(32, 0, 13, 0, 0xFE4, 0), R(32, 0, 13, 0, 0xF9C, 0), W(32, 0, 13, 0, 0xF9C, 0x40000),
                     R(32, 0, 13, 1, 0xFE4, 0x40000), R(32, 0, 13, 1, 0xF9C, 0), W(32, 0, 13, 1, 0xF9C, 0x40000)},
                    false},
        AltModeCase{"AltBit23Set",
                    0x14,
                    1,
                    {0xFFFFFFFF, 0},
                    {R(32, 0, 13, 0, 0xFE4, 0xFFFFFFFF), W(32, 0, 13, 0, 0xFE4, 0xFF7FFFFF), R(32, 0, 13, 0, 0xF9C, 0),
                     W(32, 0, 13, 0, 0xF9C, 0x40000), R(32, 0, 13, 1, 0xFE4, 0), R(32, 0, 13, 1, 0xF9C, 0),
                     W(32, 0, 13, 1, 0xF9C, 0x40000)},
                    true},
        AltModeCase{"StandardSetsBit23WhereClear",
                    0x14,
                    0,
                    {0x1, kBit23},
                    {R(32, 0, 13, 0, 0xFE4, 0x1), W(32, 0, 13, 0, 0xFE4, 0x800001), R(32, 0, 13, 1, 0xFE4, kBit23)},
                    true},
        AltModeCase{"StandardInPlace",
                    0x13,
                    0,
                    {kBit23, kBit23},
                    {R(32, 0, 13, 0, 0xFE4, kBit23), R(32, 0, 13, 1, 0xFE4, kBit23)},
                    false},
        AltModeCase{"BelowRevision13", 0x12, 1, {kBit23, kBit23}, {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The hub fix-ups in the phase's order, over both hub ports or port 0 alone.
std::vector<Access> Fixes(std::uint8_t revision, std::uint8_t earlyFixes, bool port1Active) {
    sim::scenario::Scenario s = support::BaseScenario();
    support::Block(s).groups[2].node.hubEarlyFixes = earlyFixes;
    Topology t;
    t.hubRevision = revision;
    t.hubPortActive[1] = port1Active;
    const sim::core::RunResult r = Call(s, t, [](TopologyContext* ctx) {
        linkinit::ApplyHubRevision13Fix(ctx);
        linkinit::ApplyHubRevision10Fixes(ctx);
        linkinit::ReapplyHubPhyValues(ctx);
        linkinit::ApplyHubLateRevisionFix(ctx);
    });
    return Accesses(r);
}

// Three plain writes without a read, so whatever these registers held before is replaced. One such
// group is expected for each active hub port.
std::vector<Access> Reapply(unsigned phyFn) {
    return {W(32, 0, 13, phyFn, 0xB34, 0xA4000660), W(32, 0, 13, phyFn, 0xB40, 0x00000008),
            W(32, 0, 13, phyFn, 0xB30, 0x0555438C)};
}
std::vector<Access> Join(std::initializer_list<std::vector<Access>> parts) {
    std::vector<Access> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// One read-modify-write that only adds bits: F8C(0, 0x280000, 0x4000) expects a read of 0x280000
// and a write of 0x284000.
std::vector<Access> F8C(unsigned phyFn, std::uint32_t old, std::uint32_t set) {
    return {R(32, 0, 13, phyFn, 0xF8C, old), W(32, 0, 13, phyFn, 0xF8C, old | set)};
}

// The early fixes need both the option and revision 0x10 exactly: the option has no effect on
// 0x0F, 0x11 and 0x12, and revision 0x10 without it gets no more than they do.
TEST(HubRevisionFixes, OnlyThePhysicalLayerValuesBelowRevision13WithoutEarlyFixes) {
    const std::vector<Access> reapply = Join({Reapply(0), Reapply(1)});
    EXPECT_EQ(Fixes(0x12, 1, true), reapply);
    EXPECT_EQ(Fixes(0x10, 0, true), reapply);
    EXPECT_EQ(Fixes(0x11, 1, true), reapply);
    EXPECT_EQ(Fixes(0x0F, 1, true), reapply);
}

// 0x280000 is bit 21 (0x200000) plus bit 19 (0x80000). Each step covers both ports before the next
// step starts. Revision 0x14 skips the early step, so its late step reads 0 and not 0x280000.
TEST(HubRevisionFixes, Revision13SetsBits21And19EarlyAndBit14Late) {
    EXPECT_EQ(Fixes(0x13, 1, true), Join({F8C(0, 0, 0x280000), F8C(1, 0, 0x280000), Reapply(0), Reapply(1),
                                          F8C(0, 0x280000, 0x4000), F8C(1, 0x280000, 0x4000)}));
    EXPECT_EQ(Fixes(0x14, 1, true), Join({Reapply(0), Reapply(1), F8C(0, 0, 0x4000), F8C(1, 0, 0x4000)}));
}

std::vector<Access> EarlyHubWrites() {
    return {W(32, 0, 13, 3, 0x280, 0),          W(32, 0, 13, 0, 0x280, 0),          W(32, 0, 14, 0, 0x280, 0),
            W(32, 0, 13, 7, 0x1D4, 0x00000003), W(32, 0, 13, 7, 0x110, 0x00008000), W(32, 0, 13, 7, 0x118, 0x00008000),
            W(32, 0, 13, 7, 0x194, 0x00800000), W(32, 0, 13, 7, 0x19C, 0x00800000), W(32, 0, 13, 7, 0x134, 0x0000002F),
            W(32, 0, 13, 7, 0x130, 0x0000002F), W(32, 0, 13, 7, 0x128, 0x00003233), W(32, 0, 13, 7, 0x140, 0x0000007F),
            W(32, 0, 13, 7, 0x144, 0x00000077)};
}
std::vector<Access> EarlyLinkWrites(unsigned linkDev) {
    return {W(8, 0, linkDev, 0, 0x84, 0x0C),    W(16, 0, linkDev, 0, 0x82, 0x0080), W(8, 0, linkDev, 0, 0x81, 0x0F),
            W(16, 0, linkDev, 0, 0x8E, 0x802F), W(8, 0, linkDev, 0, 0x85, 0x20),    W(8, 0, linkDev, 0, 0x84, 0x04)};
}

// The ports differ in two values: port 1 gets 0x001C0000 at 0xBE0 where port 0 gets 0x18, and bit
// 8 as well at 0xD58, giving 0xC100 against 0xC000. The link function writes of a port directly
// follow its own 0xD58 update.
TEST(HubRevisionFixes, Revision10EarlyFixesOnBothPorts) {
    EXPECT_EQ(Fixes(0x10, 1, true),
              Join({{W(32, 0, 13, 0, 0xBE4, 0xC), W(32, 0, 13, 0, 0xBE0, 0x18), W(32, 0, 13, 0, 0xF00, 0),
                     W(32, 0, 13, 1, 0xBE4, 0xC), W(32, 0, 13, 1, 0xBE0, 0x001C0000), W(32, 0, 13, 1, 0xF00, 0)},
                    EarlyHubWrites(),
                    {R(32, 0, 13, 0, 0xD58, 0), W(32, 0, 13, 0, 0xD58, 0xC000)},
                    EarlyLinkWrites(16),
                    {R(32, 0, 13, 1, 0xD58, 0), W(32, 0, 13, 1, 0xD58, 0xC100)},
                    EarlyLinkWrites(17),
                    Reapply(0),
                    Reapply(1)}));
}

// Port 0 alone: 0xBE0 = 0x18 and 0xD58 without bit 8; the thirteen fixed writes still happen.
TEST(HubRevisionFixes, Revision10EarlyFixesWithPort0Only) {
    EXPECT_EQ(Fixes(0x10, 1, false),
              Join({{W(32, 0, 13, 0, 0xBE4, 0xC), W(32, 0, 13, 0, 0xBE0, 0x18), W(32, 0, 13, 0, 0xF00, 0)},
                    EarlyHubWrites(),
                    {R(32, 0, 13, 0, 0xD58, 0), W(32, 0, 13, 0, 0xD58, 0xC000)},
                    EarlyLinkWrites(16),
                    Reapply(0)}));
}

// Bits 13:8 of 0xD58 are cleared before bits 15:14 (and bit 8 on port 1) are set; the rest is kept.
TEST(HubRevisionFixes, Revision10PhyTuneKeepsTheOtherBits) {
    sim::scenario::Scenario s = support::BaseScenario();
    support::Block(s).groups[2].node.hubEarlyFixes = 1;
    support::SetDword(s, 0, 13, 0, 0xD58, 0xFFFF3FFF);
    support::SetDword(s, 0, 13, 1, 0xD58, 0x00003F00);
    Topology t;
    t.hubRevision = 0x10;
    const sim::core::RunResult r = Call(s, t, [](TopologyContext* ctx) { linkinit::ApplyHubRevision10Fixes(ctx); });
    EXPECT_EQ(support::CfgWriteValues(r, 0, 13, 0, 0xD58), (std::vector<std::uint32_t>{0xFFFFC0FF}));
    EXPECT_EQ(support::CfgWriteValues(r, 0, 13, 1, 0xD58), (std::vector<std::uint32_t>{0x0000C100}));
}

// Without a present hub record none of the five operations touches a register, the fixed
// revision 0x10 writes to the hub functions included, and the mode reports no change.
TEST(HubRevisionFixes, NothingWithoutAPresentHub) {
    for (const std::uint8_t revision : {0x10, 0x13}) {
        sim::scenario::Scenario s = support::BaseScenario();
        support::Block(s).groups[2].node.hubEarlyFixes = 1;
        support::Block(s).hubPhyAltMode = 1;
        Topology t;
        t.hubRevision = revision;
        std::uint8_t changed = 0xFF;
        const sim::core::RunResult r = Call(s, t, [&](TopologyContext* ctx) {
            ctx->nodes[LINKINIT_HUB].present = 0;
            changed = linkinit::ApplyHubPhyAltMode(ctx);
            linkinit::ApplyHubRevision13Fix(ctx);
            linkinit::ApplyHubRevision10Fixes(ctx);
            linkinit::ReapplyHubPhyValues(ctx);
            linkinit::ApplyHubLateRevisionFix(ctx);
        });
        EXPECT_TRUE(Accesses(r).empty()) << std::hex << int(revision);
        EXPECT_EQ(changed, 0);
    }
}

// Over the whole phase: 0xF8C ends with bits 21, 19 and 14 on revision 0x13, bit 14 alone on 0x14;
// on a revision 0x10 hub with the early fixes the fixed link parameter bytes are the ones that remain.
TEST(HubRevisionFixes, WhatThePhaseLeaves) {
    for (const std::uint8_t revision : {0x13, 0x14}) {
        sim::scenario::Scenario s = support::BaseScenario();
        Topology t;
        t.hubRevision = revision;
        const sim::core::RunResult r = Call(s, t, [](TopologyContext* ctx) { linkinit::SetupLinkLayer(ctx); });
        const std::uint32_t expected = revision == 0x13 ? 0x284000 : 0x4000;
        EXPECT_EQ(support::FinalDword(s, r, 0, 13, 0, 0xF8C), expected);
        EXPECT_EQ(support::FinalDword(s, r, 0, 13, 1, 0xF8C), expected);
    }
    sim::scenario::Scenario s = support::BaseScenario();
    support::Block(s).groups[2].node.hubEarlyFixes = 1;
    support::Block(s).groups[2].port[0].hubParamsProfile = 1;
    Topology t;
    t.hubRevision = 0x10;
    const sim::core::RunResult r = Call(s, t, [](TopologyContext* ctx) { linkinit::SetupLinkLayer(ctx); });
    EXPECT_EQ(support::FinalDword(s, r, 0, 16, 0, 0x80), 0x00800F07u);
    EXPECT_EQ(support::FinalDword(s, r, 0, 16, 0, 0x84), 0x00002004u);
    EXPECT_EQ(support::FinalDword(s, r, 0, 16, 0, 0x8C), 0x802F0000u);
}

}  // namespace
