// Runs the module's host build once over a simulated platform.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>

#include "boot/host_block.h"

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
// 32-bit address, against platform; the block's final bytes are in the
// result. The block's pages are mapped the first time a run needs them and
// stay mapped for the life of the process (each run copies the block in).
RunResult RunHostEngine(const Scenario& scenario, Platform& platform);

// The same over the platform the scenario describes (see MakePlatform).
RunResult RunHostEngine(const Scenario& scenario);

// Like RunHostEngine, but calls body with the mapped block instead of the
// entry point: for tests that drive single operations on prepared records.
RunResult RunHostCall(const Scenario& scenario, Platform& platform, const std::function<void(HostBlock*)>& body);

// The platform a scenario describes: the plain register file for the raw
// form; the platform model when the scenario has a [platform] table.
std::unique_ptr<Platform> MakePlatform(const Scenario& scenario);

// The platform a scenario describes, handed out in its starting state again
// and again: the plain register file is rolled back to it, a platform model
// is built again. Throws ScenarioError as MakePlatform does; the scenario
// must outlive it.
class ScenarioPlatform {
public:
    explicit ScenarioPlatform(const Scenario& scenario);
    // The platform as the scenario starts it; what the last run did is undone.
    Platform& Fresh();

private:
    const Scenario& scenario_;
    std::unique_ptr<Platform> platform_;
    RegisterFile* file_ = nullptr;  // platform_, when it is the plain register file
    bool used_ = false;
};

// Runs the host build over one scenario run after run: the platform comes
// from a ScenarioPlatform and the trace buffer is kept, so that a run
// allocates nothing once the first has sized the buffer.
class HostEngine {
public:
    explicit HostEngine(Scenario scenario);
    HostEngine(const HostEngine&) = delete;
    HostEngine& operator=(const HostEngine&) = delete;

    // One run, exactly as RunHostEngine(scenario) gives it; valid until the next Run.
    const RunResult& Run();

private:
    Scenario scenario_;
    ScenarioPlatform platform_;
    RunResult result_;
};

}  // namespace sim
