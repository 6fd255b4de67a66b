// Runs the module's host build once over a simulated platform.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>

#include "common/host_block.h"
#include "sim/core/initial_state.h"
#include "sim/core/machine.h"
#include "sim/core/platform.h"
#include "sim/core/trace.h"

namespace sim::core {

// The block cannot be placed at its address in this process.
class PlacementError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One call of LinkInitEntry with entry's HostBlock, mapped at its
// 32-bit address, against platform; the block's final bytes are in the
// result. The block's pages are mapped the first time a run needs them and
// stay mapped for the life of the process (each run copies the block in).
// sim/model/make_platform.h runs it over the platform a scenario describes.
RunResult RunHostEngine(const EntryBlock& entry, Platform& platform);

// Like RunHostEngine, but calls body with the mapped block instead of the
// entry point: for tests that drive single operations on prepared records.
RunResult RunHostCall(const EntryBlock& entry, Platform& platform, const std::function<void(HostBlock*)>& body);

// RunHostEngine with its trace left in trace as the machine records it, and
// its end and block in out (out.events is not touched): both are reused, so
// that once a run has sized them, a run allocates nothing.
void RunHostEngineInto(RunResult& out, TraceBuffer& trace, const EntryBlock& entry, Platform& platform);

}  // namespace sim::core
