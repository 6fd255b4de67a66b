// Runs the module's host build once over a simulated platform.
#pragma once

#include <stdexcept>

#include "sim/platform.h"
#include "sim/scenario.h"
#include "sim/trace.h"

namespace sim {

// The block cannot be placed at the scenario's address in this process.
class PlacementError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One call of LinkInitEntry with the scenario's HostBlock, mapped at its
// 32-bit address, against platform. The block is unmapped afterwards; its
// final bytes are in the result.
RunResult RunHostEngine(const Scenario& scenario, Platform& platform);

// The same over the scenario's plain register file.
RunResult RunHostEngine(const Scenario& scenario);

}  // namespace sim
