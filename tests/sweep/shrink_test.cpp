// Each class's example shrunk to the fewest changed keys that keep it: the
// search itself on properties of the values, and the summary of a sweep.
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <set>

#include "sim/scenario/bundled.h"
#include "sim/sweep/report.h"
#include "sim/sweep/sweep.h"
#include "tests/cli/linksim_cli.h"

namespace {

using Values = std::vector<std::uint64_t>;

struct ShrinkCase {
    const char* what;
    Values base, values;
    std::function<bool(const Values&)> keeps;
    Values expected;
};

TEST(SweepShrink, FindsTheFewestChangedKeysThatKeepTheProperty) {
    const Values zeros3(3, 0), zeros12(12, 0);
    Values twelve(12);
    for (std::size_t i = 0; i < 12; ++i) twelve[i] = i + 1;
    const ShrinkCase cases[] = {
        {"nothing changed: nothing to try", zeros3, zeros3, [](const Values&) { return true; }, zeros3},
        {"the platform's own values keep it", zeros3, {1, 2, 3}, [](const Values&) { return true; }, zeros3},
        {"only the whole combination keeps it",
         zeros3,
         {1, 2, 3},
         [](const Values& v) { return v[0] == 1 && v[1] == 2 && v[2] == 3; },
         {1, 2, 3}},
        {"one key matters", zeros3, {1, 2, 3}, [](const Values& v) { return v[1] == 2; }, {0, 2, 0}},
        {"either of two keys: the earlier one",
         zeros3,
         {1, 2, 3},
         [](const Values& v) { return v[1] == 2 || v[2] == 3; },
         {0, 2, 0}},
        {"a pair beats a single key dropped",
         zeros3,
         {1, 2, 3},
         [](const Values& v) { return (v[0] == 1 && v[2] == 3) || (v[0] == 1 && v[1] == 2 && v[2] == 3); },
         {1, 0, 3}},
        {"an axis already at its own value stays",
         {0, 5, 0},
         {1, 5, 3},
         [](const Values& v) { return v[2] == 3; },
         {0, 5, 3}},
        {"many keys (ddmin): two that matter",
         zeros12,
         twelve,
         [](const Values& v) { return v[3] == 4 && v[9] == 10; },
         {0, 0, 0, 4, 0, 0, 0, 0, 0, 10, 0, 0}},
        {"many keys (ddmin): one that matters",
         zeros12,
         twelve,
         [](const Values& v) { return v[11] == 12; },
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 12}},
    };
    for (const ShrinkCase& c : cases) {
        std::set<Values> tried;
        const auto keeps = [&](const Values& v) {
            EXPECT_NE(v, c.values) << c.what << ": the combination itself is never tried again";
            EXPECT_TRUE(tried.insert(v).second) << c.what << ": each candidate is booted once";
            return c.keeps(v);
        };
        EXPECT_EQ(sim::sweep::Shrink(c.base, c.values, keeps), c.expected) << c.what;
    }
}

TEST(SweepShrink, TheSummaryShowsTheShrunkCombinationAndItBootsToItsClass) {
    // requestedSpeed is 0 on the default platform, a value the sweep does not take.
    const emutest::Finished f =
        clitest::Linksim({"sweep", "platform-default", "--vary", "platform.socket1.port0.max_ratio=16..26", "--vary",
                          "platform.hub.strap_speed=1..3", "--vary", "requestedSpeed=1..3"});
    EXPECT_EQ(f.status, 3) << f.err;
    EXPECT_TRUE(clitest::Has(f.out,
                             "  complete after 4 boots\n    linksim boot platform-default\n"
                             "    (shrunk: 1 key dropped, requestedSpeed=2; the outcome is the same at the "
                             "platform's own value)\n"))
        << f.out;
    EXPECT_TRUE(clitest::Has(f.out,
                             "  invalid: scenarios/platform-default.toml:34: platform.socket1.port0: min_ratio "
                             "is above max_ratio\n    linksim boot platform-default --set "
                             "platform.socket1.port0.max_ratio=16\n    (shrunk: 1 key dropped, requestedSpeed=1;"))
        << f.out;
    // The shrunk command boots to the class it stands for.
    const emutest::Finished boot = clitest::Linksim({"boot", "platform-default"});
    EXPECT_TRUE(clitest::Has(boot.out, "summary: complete after 4 boots\n")) << boot.out;
}

TEST(SweepShrink, AnInterruptedOrSingleKeySweepWithTheOwnValueIsNotShrunk) {
    // The platform's own value is among the values: the simplest combination needs no shrinking.
    const emutest::Finished f = clitest::Linksim({"sweep", "--vary", "requestedSpeed=0..3"});
    EXPECT_FALSE(clitest::Has(f.out, "shrunk")) << f.out;
    EXPECT_TRUE(clitest::Has(f.out, "  complete after 4 boots\n    linksim boot platform-default\n")) << f.out;
}

}  // namespace
