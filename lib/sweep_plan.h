// A sweep's plan from what its caller asks for: the varied keys and their
// values, the cross product, the sample drawn from it; every refusal before
// anything runs.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sim/scenario/scenario.h"
#include "sim/sweep/sweep.h"

namespace linksim {

constexpr std::uint64_t kDefaultSweepLimit = 1'000'000;

struct SweepRequest {
    std::vector<std::string> vary;             // KEY=VALUES, one per varied key
    std::optional<std::uint64_t> sample;       // draw this many combinations
    std::optional<std::uint64_t> seed;         // of the draw (default 1); only with sample
    std::uint64_t limit = kDefaultSweepLimit;  // the most combinations without a sample
};

struct SweepSetup {
    sim::sweep::Plan plan;
    std::uint64_t seed = 1;
    bool sample_covers_all = false;  // the sample was not below the product: every combination runs
};

// Loads the base scenario through load (after the checks that need none) and
// plans the sweep. Throws sim::scenario::InputError with a message naming the option.
SweepSetup PlanSweep(const SweepRequest& request, const std::function<sim::scenario::Scenario()>& load);

}  // namespace linksim
