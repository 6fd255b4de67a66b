// Many scenarios through one engine in one process, on worker processes,
// each run's trace delivered in input order: the random differential tests
// and other long checks run this way.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "sim/core/parallel.h"
#include "sim/model/boots.h"
#include "sim/scenario/scenario.h"

namespace emu {

struct BatchOptions {
    sim::model::BootRunner run;  // empty: the host build; emu::ImageBootRunner: an image under emulation
    sim::core::ParallelOptions parallel;
};

// Runs scenario(i) once for every i in [0, count) (scenario is called in the worker that runs it) and
// calls deliver(i, trace) in input order with that run's JSON Lines in the trace format's own keys (every
// event, then end and result; none of the names `linksim run` adds); the end of a run the simulator
// stopped also says what it refused ("fault"). Returns how many were delivered; errors as
// sim::core::RunParallel.
std::size_t RunBatch(std::size_t count, const std::function<sim::scenario::Scenario(std::size_t)>& scenario,
                     const std::function<void(std::size_t, std::string&&)>& deliver, const BatchOptions& options);

}  // namespace emu
