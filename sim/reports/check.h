// Holds a scenario to its [expect] table: what linksim check and the tests
// of the bundled scenarios compare.
#pragma once

#include <string>
#include <vector>

#include "sim/model/boots.h"
#include "sim/scenario/scenario.h"

namespace sim::reports {

struct ExpectCheck {
    std::string outcome;                   // how the run or the boots ended, in words
    std::vector<std::string> differences;  // "expect.resetKind: 0 expected, the last boot gave 1"
};

// A raw scenario runs once, a [platform] scenario boots boot after boot (up to
// 8 boots, or expect.boots if more), as linksim boot does; the run keys then
// describe the last boot. Throws ScenarioError when the table asks what the
// form cannot give (boots of a raw scenario) or there is no table, and
// whatever the run throws.
ExpectCheck CheckExpectation(const scenario::Scenario& scenario, const model::BootRunner& run = {});

}  // namespace sim::reports
