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
