// Running a whole plan on forked worker processes.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "sim/model/boots.h"
#include "sim/sweep/classify.h"
#include "sim/sweep/plan.h"

namespace sim::sweep {

struct RunOptions {
    model::BootOptions boot;
    unsigned workers = 1;
    const std::atomic<bool>* cancel = nullptr;
};

// Boots every combination of the plan, on forked worker processes, and hands
// each row to on_row in the calling process, in plan order. Returns how many
// ran (fewer than plan.Count() only when cancelled). Throws
// std::runtime_error when a boot fails in a way no row describes.
std::uint64_t Run(const Plan& plan, const RunOptions& options, const std::function<void(Row&&)>& on_row);

}  // namespace sim::sweep
