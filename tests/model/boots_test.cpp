// Boot after boot on the model: convergence of the bundled platforms, the
// reset rules as the module sees them, request attribution, the ends of a
// sequence, and the setting the calibration sweep leaves.
#include "sim/model/boots.h"

#include <gtest/gtest.h>

#include <sstream>

#include "sim/reports/boot_report.h"
#include "sim/reports/topology.h"
#include "sim/scenario/bundled.h"
#include "tests/model/support.h"
#include "tests/support/run.h"

namespace {

using model_test::kBus0;
using model_test::ModelScenario;
using sim::model::BootLog;
using sim::model::BootsEnd;
using sim::model::ResetAction;
using sim::model::RunBoots;

std::vector<ResetAction> Resets(const BootLog& log) {
    std::vector<ResetAction> out;
    for (const auto& b : log.boots)
        if (b.reset != ResetAction::kNone) out.push_back(b.reset);
    return out;
}

// The value of the first read of a register in a run.
std::optional<std::uint32_t> FirstRead(const sim::core::RunResult& r, std::uint8_t bus, std::uint8_t dev,
                                       std::uint8_t fn, std::uint16_t off) {
    const auto reads = support::Cfg(r, 'r', bus, dev, fn, off);
    if (reads.empty()) return std::nullopt;
    return static_cast<std::uint32_t>(reads.front().value);
}

struct Convergence {
    const char* scenario;
    BootsEnd end;
    std::vector<ResetAction> resets;
};

class BundledPlatform : public testing::TestWithParam<Convergence> {};

TEST_P(BundledPlatform, EndsTheDocumentedWay) {
    const Convergence& c = GetParam();
    const std::optional<sim::scenario::Scenario> s = sim::scenario::LoadBundled(c.scenario);
    ASSERT_TRUE(s.has_value());
    const BootLog log = RunBoots(*s, {});
    EXPECT_EQ(log.end, c.end) << sim::reports::OutcomeText(log);
    EXPECT_EQ(Resets(log), c.resets);
    // Every boot but the last was followed by a reset; the boots end at the last, a loop's too.
    EXPECT_EQ(log.boots.size(), c.resets.size() + 1);
}

INSTANTIATE_TEST_SUITE_P(
    All, BundledPlatform,
    testing::Values(Convergence{"platform-default",
                                BootsEnd::kComplete,
                                {ResetAction::kWarm, ResetAction::kSpeedChange, ResetAction::kPlatform}},
                    Convergence{
                        "platform-one-socket", BootsEnd::kComplete, {ResetAction::kWarm, ResetAction::kPlatform}},
                    Convergence{"platform-untrained", BootsEnd::kFatal, {}},
                    Convergence{"platform-never-ready",
                                BootsEnd::kResetLoop,
                                {ResetAction::kWarm, ResetAction::kSpeedChange, ResetAction::kPlatform}}),
    [](const auto& info) {
        std::string n = info.param.scenario;
        for (char& ch : n)
            if (ch == '-') ch = '_';
        return n;
    });

class DefaultPlatform : public testing::Test {
protected:
    void SetUp() override { log_ = RunBoots(*sim::scenario::LoadBundled("platform-default"), {}); }
    BootLog log_;
};

TEST_F(DefaultPlatform, WarmResetKeepsWhatItWroteIntoTheSockets) {
    ASSERT_GE(log_.boots.size(), 2u);
    EXPECT_EQ(log_.boots[0].run.how, sim::core::EndHow::kHalt);
    EXPECT_EQ(FirstRead(log_.boots[0].run, kBus0, 0, 0, 0xC0), 0x03u);
    // The warm reset wrote 0x03 << 8 | 0x8000; the next boot finds it and does not warm-reset again.
    EXPECT_EQ(FirstRead(log_.boots[1].run, kBus0, 0, 0, 0xC0), 0x8300u);
    EXPECT_TRUE(support::CfgWriteValues(log_.boots[1].run, 0, 20, 2, 0xCC).empty());
    EXPECT_EQ(log_.boots[0].trigger_status >> 24, 0xA4u);
}

TEST_F(DefaultPlatform, SpeedChangeMovesStrapsAndRatiosToTheTarget) {
    ASSERT_GE(log_.boots.size(), 3u);
    const sim::model::Boot& speed = log_.boots[1];
    EXPECT_EQ(speed.run.ResetKind(), 2);
    EXPECT_EQ(speed.run.TargetSpeed(), 3);
    EXPECT_EQ(speed.speed, 3);
    EXPECT_EQ(FirstRead(speed.run, 0, 20, 2, 0xD0).value_or(0xFF) & 3, 0u);
    EXPECT_EQ(FirstRead(log_.boots[2].run, 0, 20, 2, 0xD0).value_or(0xFF) & 3, 2u);
    EXPECT_EQ(FirstRead(log_.boots[2].run, kBus0, 2, 1, 0x50).value_or(0) & 0x7F, 24u);
}

TEST_F(DefaultPlatform, EachBootStartsWithZeroedResultsAndTheRequestsAreAttributed) {
    ASSERT_EQ(log_.boots.size(), 4u);
    struct Want {
        unsigned kind;
        std::uint8_t phase, step;
    };
    const std::vector<std::vector<Want>> want = {
        {}, {{1, 0xA5, 9}}, {{2, 0xA9, 0}, {4, 0xAA, 1}, {6, 0xAA, 1}}, {{3, 0xAF, 0}}};
    for (std::size_t i = 0; i < want.size(); ++i) {
        const auto& got = log_.boots[i].requests;
        ASSERT_EQ(got.size(), want[i].size()) << "boot " << i + 1;
        for (std::size_t k = 0; k < got.size(); ++k) {
            EXPECT_EQ(got[k].kind, want[i][k].kind) << "boot " << i + 1;
            EXPECT_EQ(got[k].status >> 24, want[i][k].phase) << "boot " << i + 1 << " kind " << got[k].kind;
            EXPECT_EQ(got[k].status >> 16 & 0xFF, want[i][k].step) << "boot " << i + 1 << " kind " << got[k].kind;
        }
    }
    // Boot 3 does not carry boot 2's speed-change bit: the caller zeroed the results.
    EXPECT_EQ(log_.boots[2].run.ResetRequest(), 0x2A6u);
    EXPECT_EQ(log_.boots[3].run.ResetRequest(), 0x11u);
    EXPECT_EQ(log_.boots[3].run.CurrentSpeed(), 3);
    EXPECT_EQ(support::ProgressCodes(log_.boots[3].run).back(), 0xEA);
}

TEST_F(DefaultPlatform, SummaryNamesSpeedNodeIdsAndLinks) {
    const sim::reports::Topology t = sim::reports::BuildTopology(log_);
    EXPECT_EQ(t.speed, 3);
    EXPECT_EQ(t.nodes[0].node_id, std::optional<std::uint8_t>(0));
    EXPECT_EQ(t.nodes[1].node_id, std::optional<std::uint8_t>(1));
    EXPECT_EQ(t.nodes[2].node_id, std::optional<std::uint8_t>(2));
    ASSERT_EQ(t.links.size(), 3u);
    for (const auto& l : t.links) {
        EXPECT_EQ(l.state, "ready") << sim::reports::EndText(l.a);
        EXPECT_EQ(l.speed, 3);
    }
    std::ostringstream text;
    sim::reports::WriteBootLog(text, log_);
    for (const char* line :
         {"summary: complete after 4 boots", "request: kind 1 (link speed change), raised in phase A5",
          "reset: speed change (resetKind 2) to targetSpeed 3 (ratio 24)", "final link speed: 3 (ratio 24)",
          "socket0 port 1 -- socket1 port 1   ready, speed 3 (ratio 24)", "boots: 4"})
        EXPECT_NE(text.str().find(line), std::string::npos) << line << "\n" << text.str();
    const std::string dot = sim::reports::TopologyDot(t, "t");
    EXPECT_NE(dot.find("socket0:p1 -- socket1:p1 [label=\"ready\\nspeed 3 (ratio 24)\""), std::string::npos) << dot;
}

struct WindowCase {
    const char* window;  // the socket0-hub link's table
    std::uint8_t setting;
};

class CalibrationWindow : public testing::TestWithParam<WindowCase> {};

TEST_P(CalibrationWindow, GivesTheExpectedFinalSetting) {
    const BootLog log = RunBoots(ModelScenario(std::string("[platform.links]\nsocket0-hub = ") + GetParam().window +
                                               "\nsocket1-hub = {}\nsocket0-socket1 = {}\n"),
                                 {});
    ASSERT_EQ(log.end, BootsEnd::kComplete) << sim::reports::OutcomeText(log);
    const sim::reports::Topology t = sim::reports::BuildTopology(log);
    ASSERT_TRUE(t.links[0].calibration.has_value());
    EXPECT_EQ(*t.links[0].calibration, GetParam().setting);
    EXPECT_EQ(*t.links[1].calibration, 0xF0) << "a link without a window passes at the first setting";
}

INSTANTIATE_TEST_SUITE_P(
    Windows, CalibrationWindow,
    testing::Values(WindowCase{"{ calibration_window = [0x98, 0xC4] }", 0xC0},  // first pass from 0xF0 down
                    WindowCase{"{ calibration_window = [0x83, 0x87] }", 0x92},  // just above, no errors: +2
                    WindowCase{"{ calibration_window = [0x83, 0x87], edge_errors = [1, 0] }", 0x94},  // +4
                    WindowCase{"{ calibration_window = [0xFA, 0xFF] }", 0xF5},  // just below, no errors: +5
                    WindowCase{"{ calibration_window = [0xFA, 0xFF], edge_errors = [0, 3] }", 0xF3},  // +3
                    WindowCase{"{ calibration_window = [0x33, 0x3F] }", 0x42},    // 0x40 above comes first
                    WindowCase{"{ calibration_window = [0x09, 0x0C] }", 0x12}));  // 0x10 above, before 0x00

TEST(ResetLoop, WarmResetThatNeverFillsTheFieldIsDetected) {
    // With bits 7:0 of 0xC0 zero the warm reset moves zeros into bits 14:8, so it is needed again and again;
    // from the fourth boot on the register no longer changes.
    const BootLog log = RunBoots(
        ModelScenario("[platform.socket0]\nwarm_reset_seed = 0\n[platform.socket1]\nwarm_reset_seed = 0\n"), {});
    EXPECT_EQ(log.end, BootsEnd::kResetLoop);
    EXPECT_EQ(log.loop_boot, 4u);
    ASSERT_EQ(log.boots.size(), 4u);
    for (const auto& b : log.boots) EXPECT_EQ(b.asked, ResetAction::kWarm);
    EXPECT_EQ(log.boots.back().reset, ResetAction::kNone) << "the boots end before the reset that repeats";
    EXPECT_EQ(FirstRead(log.boots[3].run, kBus0, 0, 0, 0xC0), 0x80808000u);
    EXPECT_NE(sim::reports::OutcomeText(log).find("boot 5 would start from the state boot 4 started from"),
              std::string::npos);
}

TEST(ResetLoop, StuckProgrammingBitKeepsALinkFromBecomingReady) {
    const BootLog log = RunBoots(
        ModelScenario("[[platform.faults]]\ntype = \"stuck_bit\"\nregister = [0xFF, 2, 1, 0x6C]\nbit = 7\nvalue = 0\n"),
        {});
    EXPECT_EQ(log.end, BootsEnd::kResetLoop);
    // The fault that decides it is named, not the programming the module did write.
    EXPECT_EQ(log.links[0].why,
              "fault: ff:02.1 06c bit 7 stuck at 0 (socket0 port 0 cannot hold the programming for speed 3)");
}

TEST(ResetLoop, NotBeforeAScheduledFaultHasHappened) {
    // The never-ready platform loops from boot 4; a device that stops later makes those boots differ.
    sim::scenario::Scenario s = ModelScenario(
        "[[platform.faults]]\ntype = \"link_never_ready\"\nlink = \"socket1-hub\"\n"
        "[[platform.faults]]\ntype = \"stops_answering\"\nnode = \"socket1\"\nafter_boot = 5\n");
    const BootLog log = RunBoots(s, {12});
    ASSERT_GE(log.boots.size(), 6u) << sim::reports::OutcomeText(log);
    EXPECT_EQ(FirstRead(log.boots[5].run, model_test::kBus1, 0, 0, 0).value_or(0) & 0xFFFF, 0xFFFFu);
}

TEST(BootLimit, StopsAfterMaxBoots) {
    const BootLog log = RunBoots(*sim::scenario::LoadBundled("platform-default"), {2});
    EXPECT_EQ(log.end, BootsEnd::kBootLimit);
    EXPECT_EQ(log.boots.size(), 2u);
}

TEST(Stopped, ExitControlEndsTheBootsWithoutAReset) {
    // exitControl bit 1: the speed-change boot still asks for its reset; the next commits the speed and stops.
    const BootLog log = RunBoots(ModelScenario("", "exitControl = 2\n"), {});
    EXPECT_EQ(log.end, BootsEnd::kStopped);
    ASSERT_EQ(log.boots.size(), 3u);
    EXPECT_EQ(log.boots[2].final_status >> 16 & 0xFF, 0xEBu);
    EXPECT_EQ(log.boots[2].run.ResetKind(), 0);
}

TEST(Fatal, ExplainsTheNodeAndTheLink) {
    const BootLog log = RunBoots(*sim::scenario::LoadBundled("platform-untrained"), {});
    ASSERT_EQ(log.end, BootsEnd::kFatal);
    EXPECT_EQ(sim::reports::FatalText(log, log.boots.back()),
              "fatal stop E1/02 (event #72): a present socket fails its link check [socket0 port 1 is down (link "
              "socket0-socket1: never trains (injected fault))]");
}

TEST(Fatal, UncabledSocketPortInAFullTopology) {
    const BootLog log = RunBoots(ModelScenario("[platform.links]\nsocket0-hub = {}\nsocket0-socket1 = {}\n"), {});
    ASSERT_EQ(log.end, BootsEnd::kFatal) << sim::reports::OutcomeText(log);
    // Socket 1's port 0 has no cable: the socket's own check fails first.
    EXPECT_NE(sim::reports::FatalText(log, log.boots.back()).find("E1/02"), std::string::npos);
    EXPECT_NE(sim::reports::FatalText(log, log.boots.back()).find("socket1 port 0 is down (not cabled)"),
              std::string::npos)
        << sim::reports::FatalText(log, log.boots.back());
}

}  // namespace

namespace {

// A raw register file that looks like the full platform with every link up
// and none ready, the warm reset done, the straps at LinkSpeed 1.
sim::scenario::Scenario RawPlatform() {
    sim::scenario::Scenario s = support::BaseScenario();
    support::Block(s).linkSetupEnable = 1;
    support::SetDword(s, 0, 20, 0, 0x00, 0x4A101E1E);
    support::SetDword(s, 0, 20, 0, 0x08, 0x13);
    for (std::uint8_t bus : {support::kSocket0Bus, support::kSocket1Bus}) {
        support::SetDword(s, bus, 0, 0, 0x00, 0x2C401E1E);
        support::SetDword(s, bus, 0, 0, 0x08, 0x05);
        support::SetDword(s, bus, 0, 0, 0xC0, 0x8300);
        for (std::uint8_t fn : {1, 5}) {
            support::SetDword(s, bus, 2, fn, 0x00, 0x2C401E1E);
            support::SetDword(s, bus, 2, fn, 0x80, 0x1);
            support::SetDword(s, bus, 2, fn, 0x50, 0x18120012);
        }
        support::SetDword(s, bus, 2, 0, 0x50, 0x80000000);
    }
    for (std::uint8_t fn : {0, 1}) {
        support::SetDword(s, 0, 13, fn, 0x00, 0x4A101E1E);
        support::SetDword(s, 0, 13, fn, 0x840, 0x1);
    }
    support::SetDword(s, 0, 16, 0, 0xD4, 0x01000000);  // socket 0: node id 0
    support::SetDword(s, 0, 17, 0, 0xD4, 0x00010000);  // socket 1: node id 1
    return s;
}

TEST(RawForm, ResetsChangeNothingButTheCallersSpeedChange) {
    const BootLog log = RunBoots(RawPlatform(), {});
    EXPECT_FALSE(log.model);
    ASSERT_EQ(log.boots.size(), 3u) << sim::reports::OutcomeText(log);
    EXPECT_EQ(Resets(log), (std::vector<ResetAction>{ResetAction::kSpeedChange, ResetAction::kPlatform}));
    EXPECT_EQ(log.boots.back().asked, ResetAction::kPlatform);
    // The speed change moved the straps and bits 6:0 of the sockets' ratio register, nothing else.
    EXPECT_EQ(FirstRead(log.boots[1].run, 0, 20, 2, 0xD0), 2u);
    EXPECT_EQ(FirstRead(log.boots[1].run, support::kSocket1Bus, 2, 5, 0x50), 0x18120018u);
    // Nothing recomputes the link status of a register file: the links never become ready, and the third boot
    // leaves the registers as the second did.
    EXPECT_EQ(log.end, BootsEnd::kResetLoop);
    EXPECT_EQ(log.loop_boot, 3u);
    const sim::reports::Topology t = sim::reports::BuildTopology(log);
    ASSERT_EQ(t.links.size(), 3u);
    for (const auto& l : t.links) EXPECT_EQ(l.state, "up, not ready");
}

}  // namespace

namespace {

TEST(Fatal, HubReportsAPortInUseWhoseSocketDoesNotAnswer) {
    // Socket 0 runs the module, so it cannot stop answering; its vendor id stuck at all ones makes it look
    // absent instead. With socket 1 absent the hub reports its port 0 in use, and no socket answers.
    std::string faults = "[platform.socket1]\npresent = false\n";
    for (unsigned bit = 0; bit < 16; ++bit)
        if ((0x1E1Eu >> bit & 1) == 0)
            faults +=
                "[[platform.faults]]\ntype = \"stuck_bit\"\nregister = [0xFF, 0, 0, 0]\nbit = " + std::to_string(bit) +
                "\nvalue = 1\n";
    const BootLog log = RunBoots(ModelScenario(faults), {});
    ASSERT_EQ(log.end, BootsEnd::kFatal) << sim::reports::OutcomeText(log);
    ASSERT_EQ(log.boots.size(), 1u);
    EXPECT_EQ(sim::reports::FatalText(log, log.boots.back()),
              "fatal stop E0/00 (event #26): the hub reports a port in use whose socket does not answer [hub port 0 is "
              "in use but socket0 does not answer (ff:00.0 reads 0xffff)]");
}

}  // namespace

namespace {

TEST(Complete, ARunThatCompletesWithAFeatureChangeLeftEndsTheBootsAndSaysSo) {
    // Bit 23 of hub port 0's phy 0xFE4 never sets: every link layer phase changes it again (kind 6), which
    // does not stop a run, so the complete run leaves resetKind 1 for the caller.
    const BootLog log = RunBoots(
        ModelScenario("[[platform.faults]]\ntype = \"stuck_bit\"\nregister = [0, 13, 0, 0xFE4]\nbit = 23\nvalue = 0\n"),
        {});
    ASSERT_EQ(log.end, BootsEnd::kComplete) << sim::reports::OutcomeText(log);
    const sim::model::Boot& last = log.boots.back();
    EXPECT_EQ(last.run.ResetKind(), 1);
    ASSERT_EQ(last.requests.size(), 2u);
    EXPECT_EQ(last.requests[0].kind, 6u);
    EXPECT_EQ(last.requests[0].status >> 24, 0xAAu);
    EXPECT_EQ(last.requests[1].kind, 3u);
    std::ostringstream text;
    sim::reports::WriteBootLog(text, log);
    EXPECT_NE(text.str().find("the complete run left resetKind 1 (ResetRequest 0x00000217)"), std::string::npos)
        << text.str();
}

}  // namespace

namespace {

// How a boot sequence ends under each kind of fault the model offers.
struct FaultEnd {
    const char* name;
    const char* fault;  // the [[platform.faults]] table's keys
    BootsEnd end;
    unsigned boots;
    const char* outcome;  // part of the summary
};

class FaultKind : public testing::TestWithParam<FaultEnd> {};

TEST_P(FaultKind, EndsTheBootsAsTheHardwareWould) {
    const FaultEnd& c = GetParam();
    const BootLog log = RunBoots(ModelScenario(std::string("[[platform.faults]]\n") + c.fault), {});
    const std::string outcome = sim::reports::OutcomeText(log);
    EXPECT_EQ(log.end, c.end) << outcome;
    EXPECT_EQ(log.boots.size(), c.boots) << outcome;
    EXPECT_NE(outcome.find(c.outcome), std::string::npos) << outcome;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultKind,
    testing::Values(
        FaultEnd{"NeverTrains", "type = \"link_never_trains\"\nlink = \"socket0-socket1\"\n", BootsEnd::kFatal, 1,
                 "fatal stop E1/02"},
        FaultEnd{"NeverReady", "type = \"link_never_ready\"\nlink = \"socket1-hub\"\n", BootsEnd::kResetLoop, 4,
                 "boot 5 would start from the state boot 4 started from"},
        // The module carries on with the socket that still answers: a completion without socket1 and its links.
        FaultEnd{"SocketStopsAnswering", "type = \"stops_answering\"\nnode = \"socket1\"\nafter_boot = 2\n",
                 BootsEnd::kDegraded, 4,
                 "degraded after 4 boots: the run completed, but socket1 does not answer (from boot 3 on); link "
                 "socket1-hub is down in boot 4 (socket1 does not answer); link socket0-socket1 is down in boot 4"},
        FaultEnd{"HubStopsAnswering", "type = \"stops_answering\"\nnode = \"hub\"\nafter_boot = 1\n", BootsEnd::kFatal,
                 2, "fatal stop E1/05"},
        // The warm reset trigger as it reads back: a stuck bit never goes from clear to set, so nothing resets.
        FaultEnd{"TriggerStuckAt0", "type = \"stuck_bit\"\nregister = [0, 20, 2, 0xCC]\nbit = 10\nvalue = 0\n",
                 BootsEnd::kHaltWithoutReset, 1,
                 "warm reset trigger (D20:F2 0xCC bit 10, as it reads back) never went"},
        FaultEnd{"TriggerStuckAt1", "type = \"stuck_bit\"\nregister = [0, 20, 2, 0xCC]\nbit = 10\nvalue = 1\n",
                 BootsEnd::kHaltWithoutReset, 1, "never went from clear to set"},
        // The straps cannot reach LinkSpeed 3 (bits 1:0 = 2): the speed change leaves them at speed 1 again.
        FaultEnd{"StrapStuck", "type = \"stuck_bit\"\nregister = [0, 20, 2, 0xD0]\nbit = 1\nvalue = 0\n",
                 BootsEnd::kResetLoop, 3, "boot 4 would start from the state boot 3 started from"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// The calibration a report gives: the setting the register holds after the
// sweep, for a link whose sweep ran, in the boot it ran in; else "not calibrated".
struct CalibrationCase {
    const char* name;
    const char* platform;       // the [platform] table's contents
    const char* link_line;      // the socket0-hub line of the final text summary
    std::vector<int> per_boot;  // the socket0-hub "calibration" of each boot_summary, -1: absent
};

class CalibrationReport : public testing::TestWithParam<CalibrationCase> {};

TEST_P(CalibrationReport, IsTheSettingHeldAfterASweepThatRan) {
    const CalibrationCase& c = GetParam();
    const BootLog log = RunBoots(ModelScenario(c.platform), {});
    std::ostringstream text;
    sim::reports::WriteBootLog(text, log);
    EXPECT_NE(text.str().find(c.link_line), std::string::npos) << text.str();
    ASSERT_EQ(log.boots.size(), c.per_boot.size()) << text.str();
    for (std::size_t i = 0; i < log.boots.size(); ++i) {
        const auto link = sim::reports::BootSummaryJson(log, i)["links"][0];
        EXPECT_EQ(link.contains("calibration") ? link["calibration"].get<int>() : -1, c.per_boot[i])
            << "boot " << i + 1 << ": " << link.dump();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Calibration, CalibrationReport,
    testing::Values(
        CalibrationCase{"Swept",
                        "",
                        "socket0 port 0 -- hub port 0       ready, speed 3 (ratio 24), calibrated to 0xf0 in boot 4 "
                        "(window 0x00..0xff)",
                        {-1, -1, -1, 0xF0}},
        // Bit 19 stuck at 1: the sweep's first write of 0xF0 holds 0xF8, and the hub answers from that.
        CalibrationCase{"StuckSettingBit",
                        "[[platform.faults]]\ntype = \"stuck_bit\"\nregister = [0xFF, 2, 1, 0x9C]\n"
                        "bit = 19\nvalue = 1\n",
                        "socket0 port 0 -- hub port 0       ready, speed 3 (ratio 24), calibrated to 0xf8 in boot 4",
                        {-1, -1, -1, 0xF8}},
        // The boots loop before any sweep: the electrical programming's zero in 0x9C is no calibration.
        CalibrationCase{"NoSweepRan",
                        "[[platform.faults]]\ntype = \"link_never_ready\"\nlink = \"socket1-hub\"\n",
                        "socket0 port 0 -- hub port 0       ready, speed 3 (ratio 24), not calibrated\n",
                        {-1, -1, -1, -1}},
        CalibrationCase{"NeverReadyToSweep",
                        "[[platform.faults]]\ntype = \"stuck_bit\"\nregister = [0xFF, 2, 1, 0x6C]\n"
                        "bit = 7\nvalue = 0\n",
                        "socket0 port 0 -- hub port 0       up, not ready, speed 3 (ratio 24), not calibrated",
                        {-1, -1, -1, -1}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Degraded, TheEndNamesEveryNodeAndLinkOutOfService) {
    const BootLog log = RunBoots(
        ModelScenario("[[platform.faults]]\ntype = \"stops_answering\"\nnode = \"socket1\"\nafter_boot = 2\n"), {});
    ASSERT_EQ(log.end, BootsEnd::kDegraded) << sim::reports::OutcomeText(log);
    const auto end = sim::reports::BootsEndJson(log);
    EXPECT_EQ(end["end"], "degraded");
    EXPECT_EQ(end["lost"],
              nlohmann::ordered_json({"socket1 does not answer (from boot 3 on)",
                                      "link socket1-hub is down in boot 4 (socket1 does not answer)",
                                      "link socket0-socket1 is down in boot 4 (socket1 does not answer)"}));
    EXPECT_EQ(end["final_speed"], 3) << "a degraded completion still reports the speed it runs at";
}

}  // namespace

namespace {

// A register file where nothing answers, as an imported dump without the hub reads: the hub's all ones is named
// as the cause, and no node is said to answer.
TEST(Causes, ADeviceThatReadsAllOnesIsNamed) {
    const BootLog log =
        RunBoots(sim::scenario::ParseScenario("name = \"x\"\n[cpu]\ntopology_shift = 1\n[host_block]\n"
                                              "configBase = 0xE0000000\nsocket0Bus = 0xFF\n[registers]\n"
                                              "default_byte = 0xFF\n",
                                              "ones.toml"),
                 {});
    ASSERT_EQ(log.end, BootsEnd::kFatal);
    EXPECT_NE(sim::reports::OutcomeText(log).find("[hub 00:14.0 reads 0xffff: no such function in the register file; "
                                                  "hub port 0 is in use but socket0 does not answer (ff:00.0 reads "
                                                  "0xffff: no such function in the register file)"),
              std::string::npos)
        << sim::reports::OutcomeText(log);
    const auto nodes = sim::reports::BootsEndJson(log)["nodes"];
    for (const auto& node : nodes) EXPECT_EQ(node["answering"], false) << node.dump();
    std::ostringstream text;
    sim::reports::WriteBootLog(text, log);
    EXPECT_NE(text.str().find("    hub: does not answer (00:14.0 reads 0xffff: no such function in the register file)"),
              std::string::npos)
        << text.str();
}

}  // namespace

namespace {

// How the last boot and the sequence are reported: the last boot_summary
// names how the boots ended, never a reset that did not follow; node ids are
// listed only once the module formed them; final_speed is the speed the
// straps select in the last boot unless the boots completed.
struct LastBootCase {
    const char* name;
    const char* platform;  // [platform] tables after the base
    unsigned max_boots;
    BootsEnd end;
    unsigned boots;
    const char* reset_line;  // the text report's reset line of the last boot ("" for none)
    bool node_ids;           // boots_end lists node ids
    unsigned final_speed;
};

class LastBoot : public testing::TestWithParam<LastBootCase> {};

TEST_P(LastBoot, IsNamedAfterHowTheBootsEnded) {
    const LastBootCase& c = GetParam();
    const BootLog log = RunBoots(ModelScenario(c.platform), {c.max_boots});
    ASSERT_EQ(log.end, c.end) << sim::reports::OutcomeText(log);
    ASSERT_EQ(log.boots.size(), c.boots);
    const nlohmann::ordered_json last = sim::reports::BootSummaryJson(log, log.boots.size() - 1);
    EXPECT_EQ(last["outcome"], sim::model::BootsEndName(c.end)) << last.dump();
    EXPECT_EQ(last["reset"], "none") << last.dump();
    EXPECT_FALSE(last.contains("targetSpeed")) << last.dump();
    const nlohmann::ordered_json end = sim::reports::BootsEndJson(log);
    EXPECT_EQ(end["final_speed"], c.final_speed) << end.dump();
    for (const auto& node : end["nodes"]) EXPECT_EQ(node.contains("node_id"), c.node_ids) << end.dump();
    std::ostringstream text;
    sim::reports::WriteBootLog(text, log);
    const std::string report = text.str();
    const std::string tail = report.substr(report.rfind("boot " + std::to_string(c.boots) + "\n"));
    if (*c.reset_line == 0)
        EXPECT_EQ(tail.find("  reset:"), std::string::npos) << tail;
    else
        EXPECT_NE(tail.find(std::string("  reset: ") + c.reset_line + "\n"), std::string::npos) << tail;
}

INSTANTIATE_TEST_SUITE_P(
    Ends, LastBoot,
    testing::Values(
        LastBootCase{"ResetLoop", "[[platform.faults]]\ntype = \"link_never_ready\"\nlink = \"socket1-hub\"\n", 8,
                     BootsEnd::kResetLoop, 4,
                     "none, the boots end (reset-loop): the platform reset it asks for (resetKind 1) would bring back "
                     "the state boot 4 started from",
                     true, 3},
        // A loop found at the last allowed boot is a loop, not the limit; one boot fewer is the limit.
        LastBootCase{"ResetLoopAtTheLastAllowedBoot",
                     "[[platform.faults]]\ntype = \"link_never_ready\"\nlink = \"socket1-hub\"\n", 4,
                     BootsEnd::kResetLoop, 4,
                     "none, the boots end (reset-loop): the platform reset it asks for (resetKind 1) would bring back "
                     "the state boot 4 started from",
                     true, 3},
        LastBootCase{
            "BootLimitBeforeTheLoop", "[[platform.faults]]\ntype = \"link_never_ready\"\nlink = \"socket1-hub\"\n", 3,
            BootsEnd::kBootLimit, 3,
            "none, the boots end (boot-limit): the platform reset it asks for (resetKind 1) is not performed", true, 3},
        // The speed change the limit cut off never moved the straps: the last boot ran at LinkSpeed 1.
        LastBootCase{"BootLimitOnASpeedChange", "", 2, BootsEnd::kBootLimit, 2,
                     "none, the boots end (boot-limit): the speed change it asks for (resetKind 2) to targetSpeed 3 "
                     "(ratio 24) is not performed",
                     true, 1},
        // A silent hub reads phase 0xFF in its StatusRegister: that is no discovery past its link check. The
        // straps are the board's and still select LinkSpeed 1.
        LastBootCase{"HubStopsAnswering",
                     "[[platform.faults]]\ntype = \"stops_answering\"\nnode = \"hub\"\nafter_boot = 1\n", 8,
                     BootsEnd::kFatal, 2, "", false, 1},
        LastBootCase{"Complete", "", 8, BootsEnd::kComplete, 4, "", true, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BootSummary, StatusIsTheLastValueTheModuleWroteNotWhatASilentHubReadsBack) {
    const BootLog log = RunBoots(
        ModelScenario("[[platform.faults]]\ntype = \"stops_answering\"\nnode = \"hub\"\nafter_boot = 1\n"), {});
    ASSERT_EQ(log.boots.size(), 2u);
    const sim::core::RunResult& r = log.boots[1].run;
    const auto writes = support::CfgWriteValues(r, 0, 20, 1, 0x9C);
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(FirstRead(r, 0, 20, 1, 0x9C), 0xFFFFFFFFu);
    EXPECT_EQ(sim::reports::BootSummaryJson(log, 1)["status"], writes.back());
}

}  // namespace
