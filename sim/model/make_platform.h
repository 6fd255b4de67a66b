// The platform a scenario describes, and one host-build run over it.
#pragma once

#include <memory>

#include "sim/platform.h"
#include "sim/scenario.h"
#include "sim/trace.h"

namespace sim {

// The plain register file for the raw form; the platform model when the
// scenario has a [platform] table.
std::unique_ptr<Platform> MakePlatform(const Scenario& scenario);

// RunHostEngine over the platform the scenario describes.
RunResult RunHostEngine(const Scenario& scenario);

}  // namespace sim
