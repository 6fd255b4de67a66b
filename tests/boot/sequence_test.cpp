// The phase sequence and its exits, over a platform where nothing answers.
#include <gtest/gtest.h>

#include "tests/support/run.h"

namespace {

using support::BaseScenario;
using support::Block;

TEST(Sequence, PlaceholderRuns) {
    sim::Scenario s = BaseScenario();
    const sim::RunResult r = support::Run(s);
    EXPECT_EQ(r.how, sim::EndHow::kReturn);
}

}  // namespace
