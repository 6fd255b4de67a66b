// The phase sequence and its exits. The platform is the hub alone, reporting a
// reduced topology, so discovery passes without any link and the later phases
// have nothing to program: what ends the run is the results preset in the block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "sim/scenario/bundled.h"
#include "tests/support/run.h"

namespace {

using support::Block;

sim::scenario::Scenario HubOnly() {
    sim::scenario::Scenario s = support::BaseScenario();
    support::SetDword(s, 0, 20, 2, 0xD4, 0x01000000);  // the hub reports a reduced topology
    return s;
}

struct ExitCase {
    const char* name;
    std::uint8_t exitControl;
    std::uint32_t presetRequest;
    std::uint8_t presetKind;
    bool phaseReport;  // the exit code is a phase (port + whole StatusRegister), else a step
    std::uint8_t exitCode;
    bool linkLayerRuns;  // 0xAA is reported
};

void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }

class SequenceExit : public testing::TestWithParam<ExitCase> {};

TEST_P(SequenceExit, EndsWithTheRightCode) {
    const ExitCase& c = GetParam();
    sim::scenario::Scenario s = HubOnly();
    Block(s).exitControl = c.exitControl;
    Block(s).ResetRequest = c.presetRequest;
    Block(s).resetKind = c.presetKind;
    const sim::core::RunResult r = support::Run(s);
    ASSERT_EQ(r.how, sim::core::EndHow::kReturn);

    const auto codes = support::ProgressCodes(r);
    const auto status = support::StatusWrites(r);
    ASSERT_FALSE(codes.empty());
    ASSERT_FALSE(status.empty());
    const bool sawLinkLayer = std::find(codes.begin(), codes.end(), 0xAA) != codes.end();
    EXPECT_EQ(sawLinkLayer, c.linkLayerRuns);
    if (c.phaseReport) {
        EXPECT_EQ(codes.back(), c.exitCode);
        EXPECT_EQ(status.back(), static_cast<std::uint32_t>(c.exitCode) << 24);
    } else {
        // The port keeps the speed phase's last code; the step byte carries the exit, bits 15:0 cleared.
        EXPECT_EQ(codes.back(), 0xA5);
        EXPECT_EQ(status.back(), 0xA5000000u | static_cast<std::uint32_t>(c.exitCode) << 16);
    }
    // The module only ever ORs the results.
    EXPECT_EQ(r.ResetRequest() & c.presetRequest, c.presetRequest);
}

INSTANTIATE_TEST_SUITE_P(Exits, SequenceExit,
                         testing::Values(ExitCase{"SpeedChangePending", 0, 0x106, 2, false, 0xE8, false},
                                         ExitCase{"SpeedChangePendingAndStopAfterSpeed", 2, 0x106, 2, false, 0xEB,
                                                  false},
                                         ExitCase{"StopAfterSpeed", 2, 0, 0, false, 0xEB, false},
                                         ExitCase{"StopAfterSpeedIgnoresBit0", 3, 0, 0, false, 0xEB, false},
                                         ExitCase{"SpeedBitWithoutResetKindGoesOn", 0, 0x100, 0, true, 0xEA, true},
                                         ExitCase{"PortParametersPending", 0, 0x26, 1, true, 0xE9, true},
                                         ExitCase{"LinkFeaturesPending", 0, 0x46, 1, true, 0xE9, true},
                                         ExitCase{"PendingAndStopAfterLinkLayer", 1, 0x26, 1, true, 0xEC, true},
                                         ExitCase{"StopAfterLinkLayer", 1, 0, 0, true, 0xEC, true},
                                         ExitCase{"FeatureEnablesAloneGoOn", 0, 0x206, 1, true, 0xEA, true},
                                         ExitCase{"ElectricalWithoutLinkSetupGoesOn", 0, 0x86, 1, true, 0xEA, true},
                                         ExitCase{"Complete", 0, 0, 0, true, 0xEA, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Sequence, PhaseCodesOfACompleteRunInOrder) {
    const sim::core::RunResult r = support::Run(HubOnly());
    const std::vector<std::uint8_t> expected = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA6, 0xA5,
                                                0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0xEA};
    EXPECT_EQ(support::ProgressCodes(r), expected);
}

TEST(Sequence, CompleteRunRecordsCompletionAndKeepsResetKind) {
    sim::scenario::Scenario s = HubOnly();
    Block(s).ResetRequest = 0x206;  // a feature-enable reset left for the caller
    Block(s).resetKind = 1;
    const sim::core::RunResult r = support::Run(s);
    EXPECT_EQ(support::ProgressCodes(r).back(), 0xEA);
    EXPECT_EQ(r.ResetRequest(), 0x207u);
    EXPECT_EQ(r.ResetKind(), 1);
    EXPECT_EQ(r.CurrentSpeed(), 0xFF);  // no active socket port
}

TEST(Sequence, RevisionStampIsTheFirstAccess) {
    const sim::core::RunResult r = support::Run(HubOnly());
    ASSERT_GE(r.events.size(), 2u);
    const sim::core::Event& read = r.events[0];
    const sim::core::Event& write = r.events[1];
    EXPECT_EQ(read.kind, sim::core::EventKind::kCfg);
    EXPECT_EQ(read.dir, 'r');
    EXPECT_EQ(std::make_tuple(read.bus, read.dev, read.fn, read.off), std::make_tuple(0, 20, 1, 0xA8));
    EXPECT_EQ(write.dir, 'w');
    EXPECT_EQ(std::make_tuple(write.bus, write.dev, write.fn, write.off), std::make_tuple(0, 20, 1, 0xA8));
    EXPECT_EQ(write.value, 0x01530000u);
}

TEST(Sequence, ContextIsClearedAndInitialised) {
    sim::scenario::Scenario s = HubOnly();
    // Garbage where the context lives, and a profile to copy.
    std::fill(s.host_block.begin() + 0x267, s.host_block.begin() + 0x440, 0x5A);
    Block(s).electricalProfile = 2;
    const sim::core::RunResult r = support::Run(s);
    const TopologyContext& ctx = Block(r).context;
    const std::uint32_t ctxAddress = r.block_address + 0x267;
    EXPECT_EQ(support::Value(ctx.hostBlock), r.block_address);
    EXPECT_EQ(support::Value(ctx.configBase), support::kConfigBase);
    EXPECT_EQ(ctx.electricalProfile, 2);
    for (unsigned n = 0; n < 3; ++n) {
        const NodeRecord& node = ctx.nodes[n];
        EXPECT_EQ(support::Value(node.marker), 0xCCCCCCCCu);
        EXPECT_EQ(support::Value(node.context), ctxAddress);
        for (const PortRecord& port : node.ports) {
            EXPECT_EQ(support::Value(port.marker), 0xDDDDDDDDu);
            EXPECT_EQ(support::Value(port.owner), ctxAddress + n * sizeof(NodeRecord));
        }
    }
    // Spare bytes are cleared, not left as they were.
    EXPECT_EQ(ctx.nodes[0].spare, 0);
    EXPECT_EQ(ctx.nodes[2].ports[1].spare[15], 0);
}

TEST(Sequence, ClearedContextHoldsOnlyMarkersAndBackPointersBeforeDiscovery) {
    // Garbage where the context lives; the run stops in phase 0xA2 (no socket answers, the hub
    // names port 0 in use), before discovery writes anything beyond numbering and presence.
    sim::scenario::Scenario s = support::BaseScenario();
    support::SetDword(s, 0, 20, 2, 0xD4, 0x01000800);
    std::fill(s.host_block.begin() + 0x267, s.host_block.begin() + 0x440, 0xA5);
    Block(s).electricalProfile = 2;
    const sim::core::RunResult r = support::Run(s);
    ASSERT_EQ(r.how, sim::core::EndHow::kFatal);

    TopologyContext want;
    std::memset(&want, 0, sizeof want);
    const std::uint32_t ctxAddress = r.block_address + 0x267;
    for (unsigned n = 0; n < 3; ++n) {
        want.nodes[n].marker = 0xCCCCCCCC;
        want.nodes[n].context = ctxAddress;
        for (PortRecord& port : want.nodes[n].ports) {
            port.marker = 0xDDDDDDDD;
            port.owner = ctxAddress + n * static_cast<std::uint32_t>(sizeof(NodeRecord));
        }
    }
    want.hostBlock = r.block_address;
    want.configBase = support::kConfigBase;
    want.electricalProfile = 2;
    // What phases 0xA0 and 0xA2 wrote before the stop.
    want.nodes[0].bus = support::kSocket0Bus;
    want.nodes[1].bus = support::kSocket1Bus;
    want.nodes[1].nodeIndex = 1;
    want.nodes[0].bootSocket = 1;
    want.nodes[2].present = 1;

    const auto* got = reinterpret_cast<const std::uint8_t*>(&Block(r).context);
    const auto* expected = reinterpret_cast<const std::uint8_t*>(&want);
    for (std::size_t i = 0; i < sizeof want; ++i) EXPECT_EQ(got[i], expected[i]) << "context byte " << i;
}

TEST(Sequence, AnElectricalRequestAlwaysEndsTheRunAfterTheLinkLayer) {
    // The boot at the strap speed programs the electrical settings (kind 2, linkSetupEnable 1).
    struct Case {
        std::uint8_t exitControl;
        std::uint8_t last;
    } cases[] = {{0, 0xE9}, {1, 0xEC}};
    for (const Case& c : cases) {
        std::optional<sim::scenario::Scenario> s = sim::scenario::LoadBundled("electricals");
        ASSERT_TRUE(s.has_value());
        ASSERT_EQ(Block(*s).linkSetupEnable, 1);
        Block(*s).exitControl = c.exitControl;
        const sim::core::RunResult r = support::Run(*s);
        ASSERT_EQ(r.how, sim::core::EndHow::kReturn);
        const auto codes = support::ProgressCodes(r);
        ASSERT_GE(codes.size(), 2u);
        EXPECT_EQ(codes[codes.size() - 2], 0xAA) << int(c.exitControl);
        EXPECT_EQ(codes.back(), c.last) << int(c.exitControl);
        EXPECT_EQ(support::StatusWrites(r).back(), static_cast<std::uint32_t>(c.last) << 24);
        EXPECT_EQ(std::count(codes.begin(), codes.end(), 0xAB), 0) << "no hub phase";
        EXPECT_EQ(r.ResetRequest() & 0x87u, 0x86u);
        EXPECT_EQ(r.ResetKind(), 1);
    }
}

TEST(Sequence, StopAfterSpeedLeavesOnlyWhatTheSpeedPhaseDid) {
    // Bit 1 on the boot that would program the electrical settings: the speed phase commits the
    // frequency and stops there, and the run ends with step 0xEB and no request at all.
    std::optional<sim::scenario::Scenario> s = sim::scenario::LoadBundled("electricals");
    ASSERT_TRUE(s.has_value());
    Block(*s).exitControl = 2;
    const sim::core::RunResult r = support::Run(*s);
    ASSERT_EQ(r.how, sim::core::EndHow::kReturn);
    const auto codes = support::ProgressCodes(r);
    ASSERT_GE(codes.size(), 2u);
    EXPECT_EQ(std::vector<std::uint8_t>(codes.end() - 2, codes.end()), (std::vector<std::uint8_t>{0xA6, 0xA5}));
    EXPECT_EQ(support::StatusWrites(r).back(), 0xA5EB0000u);
    EXPECT_EQ(support::CfgWriteValues(r, 0xFF, 2, 1, 0x54), std::vector<std::uint32_t>{0x18});
    EXPECT_EQ(r.ResetRequest(), 0u);
    EXPECT_EQ(r.ResetKind(), 0);
}

TEST(Sequence, OwnProgressPortTakesEveryCode) {
    sim::scenario::Scenario s = HubOnly();
    Block(s).useOwnPort = 1;
    Block(s).progressPort = 0x84;
    const sim::core::RunResult r = support::Run(s);
    EXPECT_TRUE(support::ProgressCodes(r, 0x80).empty());
    EXPECT_EQ(support::ProgressCodes(r, 0x84).back(), 0xEA);
}

}  // namespace
