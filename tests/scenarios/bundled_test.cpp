// Every bundled scenario runs (a [platform] scenario boots, boot after boot) and ends the way its [expect] table says.
#include "sim/scenario/bundled.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "sim/model/boots.h"
#include "sim/reports/boot_report.h"
#include "tests/support/run.h"

namespace {

// The parameter is the name of a bundled scenario, so a newly bundled one is tested without a
// change here.
class Bundled : public testing::TestWithParam<std::string> {};

TEST_P(Bundled, EndsAsItsHeaderSays) {
    const std::optional<sim::scenario::Scenario> s = sim::scenario::LoadBundled(GetParam());
    ASSERT_TRUE(s.has_value());
    ASSERT_TRUE(s->expect.has_value()) << "every bundled scenario states how it ends in [expect]";
    const sim::scenario::Expectation& e = *s->expect;
    sim::core::RunResult r;
    if (s->platform) {
        // A model platform is booted boot after boot; the run keys describe the last boot.
        ASSERT_TRUE(e.boots_end.has_value()) << "a model platform states how its boots end in [expect] boots_end";
        const sim::model::BootLog log = sim::model::RunBoots(*s, {std::max(8u, e.boots.value_or(0))});
        EXPECT_EQ(sim::model::BootsEndName(log.end), *e.boots_end) << sim::reports::OutcomeText(log);
        if (e.boots) {
            EXPECT_EQ(log.boots.size(), *e.boots) << sim::reports::OutcomeText(log);
        }
        ASSERT_FALSE(log.boots.empty());
        r = log.boots.back().run;
    } else {
        ASSERT_FALSE(e.boots_end.has_value() || e.boots.has_value()) << "only a [platform] scenario is booted";
        r = support::Run(*s);
    }
    if (e.end) {
        EXPECT_EQ(sim::core::EndHowName(r.how), *e.end);
    }
    if (e.last_progress) {
        const auto codes =
            support::ProgressCodes(r, support::Block(r).useOwnPort ? support::Block(r).progressPort : 0x80);
        ASSERT_FALSE(codes.empty());
        EXPECT_EQ(codes.back(), *e.last_progress);
    }
    if (e.reset_request) {
        EXPECT_EQ(r.ResetRequest(), *e.reset_request);
    }
    if (e.reset_kind) {
        EXPECT_EQ(r.ResetKind(), *e.reset_kind);
    }
}

std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const auto& b : sim::scenario::BundledScenarios()) names.push_back(b.name);
    return names;
}

// Test names may hold only letters, digits and underscores, so platform-default becomes
// platform_default. Names that differ only in punctuation would collide. The cast matters because
// isalnum is undefined for negative char values.
INSTANTIATE_TEST_SUITE_P(All, Bundled, testing::ValuesIn(Names()), [](const auto& info) {
    std::string n = info.param;
    for (char& c : n)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
});

}  // namespace
