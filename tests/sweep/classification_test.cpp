// Every combination is classified as `linksim boot` classifies it, in
// order, on any number of worker processes, sampled or cancelled.
#include <gtest/gtest.h>

#include <atomic>

#include "sim/scenario/bundled.h"
#include "sim/sweep/report.h"
#include "sim/sweep/sweep.h"
#include "tests/emu/process.h"

namespace {

using sim::sweep::Plan;
using sim::sweep::Row;

Plan MakePlan(const std::string& scenario, const std::vector<std::string>& vary) {
    Plan plan;
    plan.base = *sim::scenario::LoadBundled(scenario);
    for (const std::string& v : vary) plan.axes.push_back(sim::sweep::ParseVary(v));
    plan.product = *sim::sweep::ProductSize(plan.axes);
    return plan;
}

// Rows are appended as the sweep delivers them and are not sorted, so the tests on the result also
// check the order of delivery.
std::vector<Row> RunAll(const Plan& plan, const sim::sweep::RunOptions& options = {}) {
    std::vector<Row> rows;
    sim::sweep::Run(plan, options, [&](Row&& r) { rows.push_back(std::move(r)); });
    return rows;
}

// Comparing rows as JSON text covers all that the report shows of a row in one check, with a
// readable difference on failure.
std::string Json(const Plan& plan, const Row& row) { return sim::sweep::RowJson(plan, row).dump(); }

struct Case {
    const char* scenario;
    std::vector<std::string> settings;
    // Given to both the sweep and the program, since a lower limit changes the outcome: the
    // default platform completes after 4 boots, but with a limit of 2 it ends as boot-limit.
    unsigned max_boots;
    const char* klass;  // the outcome class the sweep gives
};

TEST(SweepClassification, EachCombinationEndsAsLinksimBootEndsIt) {
    const Case cases[] = {
        {"platform-default", {}, 8, "complete after 4 boots"},
        {"platform-default", {"requestedSpeed=1"}, 8, "complete after 3 boots"},
        {"platform-default",
         {"platform.socket1.present=false", "platform.hub.revision=0x10"},
         8,
         "complete after 4 boots"},
        {"platform-default", {"platform.socket1.port0.max_ratio=18", "platform.hub.strap_speed=2"}, 8, "fatal E1/02"},
        {"platform-default", {"exitControl=1"}, 8, "stopped"},
        {"platform-default", {}, 2, "boot-limit"},
        {"platform-default", {"platform.socket1.port0.max_ratio=16"}, 8, "invalid"},
        {"platform-never-ready", {"platform.hub.revision=0x12"}, 8, "reset-loop"},
        {"platform-untrained", {}, 8, "fatal E1/02"},
        {"platform-one-socket", {"platform.hub.strap_speed=1"}, 8, "complete after 4 boots"},
        // Link faults and calibration windows are keys too.
        {"platform-default", {"platform.faults.link_never_ready.socket1-hub=true"}, 8, "reset-loop"},
        {"platform-never-ready", {"platform.faults.link_never_ready.socket1-hub=false"}, 8, "complete after 4 boots"},
        {"platform-default", {"platform.faults.link_never_trains.socket0-socket1=true"}, 8, "fatal E1/02"},
        {"platform-default", {"platform.links.socket0-hub.calibration_window.low=0xF0"}, 8, "invalid"},
        {"platform-default", {"platform.links.socket1-hub.calibration_window.high=0x71"}, 8, "complete after 4 boots"},
        // An absent socket has no link, and so no window, whichever key comes first.
        {"platform-default",
         {"platform.socket1.present=false", "platform.links.socket1-hub.calibration_window.low=0x10"},
         8,
         "complete after 4 boots"},
        {"platform-default",
         {"platform.links.socket1-hub.calibration_window.low=0x10", "platform.socket1.present=false"},
         8,
         "complete after 4 boots"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> vary = c.settings;
        if (vary.empty()) vary.push_back("exitControl=0");  // a sweep varies something; 0 is the platform's own
        const Plan plan = MakePlan(c.scenario, vary);
        sim::sweep::RunOptions options;
        options.boot.max_boots = c.max_boots;
        const std::vector<Row> rows = RunAll(plan, options);
        ASSERT_EQ(rows.size(), 1u);
        const Row& row = rows[0];
        const std::string label = std::string(c.scenario) + " " + testing::PrintToString(c.settings);
        EXPECT_EQ(sim::sweep::ClassOf(row), c.klass) << label;

        std::vector<std::string> argv{LINKSIM_PATH, "boot", c.scenario, "--max-boots", std::to_string(c.max_boots)};
        for (const std::string& s : c.settings) argv.insert(argv.end(), {"--set", s});
        const emutest::Finished boot = emutest::RunProgram(argv);
        if (!row.end) {
            EXPECT_EQ(boot.status, 2) << label;
            EXPECT_NE(boot.err.find(row.outcome), std::string::npos) << label << "\n" << boot.err;
            continue;
        }
        EXPECT_EQ(boot.status, *row.end == sim::model::BootsEnd::kComplete ? 0 : 3) << label << boot.err;
        EXPECT_NE(boot.out.find("summary: " + row.outcome + "\n"), std::string::npos) << label << "\n" << boot.out;
        EXPECT_NE(boot.out.find("\n  boots: " + std::to_string(row.boots) + "\n"), std::string::npos) << label;
    }
}

TEST(SweepClassification, RowsComeInSweepOrderAndAgreeOnAnyNumberOfWorkers) {
    const Plan plan =
        MakePlan("platform-default", {"platform.socket1.port0.max_ratio=16..26", "platform.hub.strap_speed=1..3"});
    const std::vector<Row> alone = RunAll(plan);
    sim::sweep::RunOptions parallel;
    parallel.workers = 3;
    const std::vector<Row> shared = RunAll(plan, parallel);
    ASSERT_EQ(alone.size(), 33u);
    ASSERT_EQ(shared.size(), 33u);
    std::set<std::string> classes;
    for (std::size_t i = 0; i < alone.size(); ++i) {
        EXPECT_EQ(alone[i].index, i);
        EXPECT_EQ(Json(plan, shared[i]), Json(plan, alone[i]));
        // The same as the combination booted on its own.
        EXPECT_EQ(Json(plan, alone[i]), Json(plan, sim::sweep::BootCombination(plan, i, {})));
        classes.insert(sim::sweep::ClassOf(alone[i]));
    }
    EXPECT_EQ(classes,
              (std::set<std::string>{"complete after 3 boots", "complete after 4 boots", "fatal E1/02", "invalid"}));
}

TEST(SweepClassification, RowsCarryTheResetsAndTheRequestsBehindThem) {
    const Plan plan = MakePlan("platform-default", {"requestedSpeed=0"});
    const std::vector<Row> rows = RunAll(plan);
    ASSERT_EQ(rows.size(), 1u);
    const Row& r = rows[0];
    // Three resets separate the four boots of this platform. The count is asserted first because
    // the entries are then read by index.
    ASSERT_EQ(r.resets.size(), 3u);
    EXPECT_EQ(r.resets[0].action, sim::model::ResetAction::kWarm);
    // Only the top byte of the status is compared here, and for the request below the top 16 bits;
    // the lower bits are free to differ.
    EXPECT_EQ(r.resets[0].trigger_status >> 24, 0xA4u);
    EXPECT_EQ(r.resets[1].action, sim::model::ResetAction::kSpeedChange);
    EXPECT_EQ(r.resets[1].speed, 3);
    ASSERT_EQ(r.resets[1].requests.size(), 1u);
    EXPECT_EQ(r.resets[1].requests[0].kind, 1u);
    EXPECT_EQ(r.resets[1].requests[0].status >> 16, 0xA509u);
    EXPECT_EQ(r.resets[2].action, sim::model::ResetAction::kPlatform);
    EXPECT_EQ(r.speed, 3);
    EXPECT_EQ(r.link_speeds, (std::array<std::uint8_t, 3>{3, 3, 3}));
}

TEST(SweepClassification, ASampleBootsExactlyItsCombinations) {
    // exitControl is the last axis and has four values, so the index modulo 4 is its value:
    // combination 6 has exitControl 2.
    Plan plan = MakePlan("platform-default", {"coherenceMode=all", "exitControl=0..3"});
    // The sample is drawn after the plan is made because it needs the product.
    plan.sample = sim::sweep::SampleIndices(plan.product, 12, 5);
    sim::sweep::RunOptions options;
    options.workers = 2;
    const std::vector<Row> rows = RunAll(plan, options);
    ASSERT_EQ(rows.size(), 12u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // A row keeps its index in the full product, not its position in the sample, and rows
        // arrive in the order of the sample.
        EXPECT_EQ(rows[i].index, plan.sample[i]);
        // exitControl 0 completes; any other value stops the boots early.
        const bool completes = plan.sample[i] % 4 == 0;
        // An empty end compares unequal to kComplete, so a row without one counts as not
        // completed.
        EXPECT_EQ(rows[i].end == sim::model::BootsEnd::kComplete, completes) << plan.sample[i];
    }
}

TEST(SweepClassification, CancelledSweepsDeliverTheCombinationsBeforeTheStop) {
    const Plan plan = MakePlan("platform-default", {"coherenceMode=0..63"});
    // The options hold only a pointer to this flag, so it must outlive the call to Run. It is
    // atomic so that it can be set while the sweep is going on.
    std::atomic<bool> cancel{false};
    sim::sweep::RunOptions options;
    options.cancel = &cancel;
    std::vector<Row> rows;
    // The flag is raised from the first row on, but the sweep may deliver more before it sees it.
    // The test therefore asks for at least 1 and fewer than 64 rows, not for an exact count.
    const std::uint64_t ran = sim::sweep::Run(plan, options, [&](Row&& r) {
        rows.push_back(std::move(r));
        cancel = true;
    });
    EXPECT_EQ(ran, rows.size());
    EXPECT_GE(ran, 1u);
    EXPECT_LT(ran, 64u);
    // What was delivered must be an unbroken run from combination 0, with no gap where work was
    // dropped.
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].index, i);
}

}  // namespace

namespace {

TEST(SweepGrid, TextIsEscapedAndCellsNotRunStayWhite) {
    Plan plan = MakePlan("platform-default", {"requestedSpeed=0..3", "exitControl=0,1"});
    plan.sample = {0, 5};
    sim::sweep::Tally tally(plan);
    sim::sweep::RunOptions options;
    sim::sweep::Run(plan, options, [&](Row&& r) { tally.Add(r); });
    const std::string svg = sim::sweep::GridSvg(plan, tally, "a <board> & \"its\" options");
    EXPECT_NE(svg.find(">a &lt;board&gt; &amp; &quot;its&quot; options</text>"), std::string::npos) << svg;
    EXPECT_NE(svg.find("<title>requestedSpeed=0, exitControl=0: complete after 4 boots</title>"), std::string::npos);
    EXPECT_NE(svg.find("<title>requestedSpeed=2, exitControl=1: stopped</title>"), std::string::npos);
    EXPECT_NE(
        svg.find(
            "fill=\"#ffffff\" stroke=\"#ffffff\" stroke-width=\"1\"><title>requestedSpeed=1, exitControl=0: not run"),
        std::string::npos);
    EXPECT_NE(svg.find(">not run (6)</text>"), std::string::npos);
}

}  // namespace
