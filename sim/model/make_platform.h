// The platform a scenario describes, and one host-build run over it.
#pragma once

#include <memory>

#include "sim/core/machine.h"
#include "sim/core/platform.h"
#include "sim/core/trace.h"
#include "sim/scenario/scenario.h"

namespace sim::model {

// The plain register file for the raw form; the platform model when the
// scenario has a [platform] table.
std::unique_ptr<core::Platform> MakePlatform(const scenario::Scenario& scenario);

// RunHostEngine over the platform the scenario describes.
core::RunResult RunHostEngine(const scenario::Scenario& scenario);

// The platform a scenario describes, handed out in its starting state again
// and again: the plain register file is rolled back to it, a platform model
// is built again. Throws ScenarioError as MakePlatform does; the scenario
// must outlive it.
class ScenarioPlatform {
public:
    explicit ScenarioPlatform(const scenario::Scenario& scenario);
    // The platform as the scenario starts it; what the last run did is undone.
    core::Platform& Fresh();

private:
    const scenario::Scenario& scenario_;
    std::unique_ptr<core::Platform> platform_;
    core::RegisterFile* file_ = nullptr;  // platform_, when it is the plain register file
    bool used_ = false;
};

// Runs the host build over one scenario run after run: the platform comes
// from a ScenarioPlatform and the trace buffer is kept, so that a run
// allocates nothing once the first has sized the buffer. The trace stays in
// the machine's compact form until Result asks for its events.
class HostEngine {
public:
    explicit HostEngine(scenario::Scenario scenario);
    HostEngine(const HostEngine&) = delete;
    HostEngine& operator=(const HostEngine&) = delete;

    // One run; what it did is kept until the next.
    void Run();
    // The last run's trace as recorded.
    const core::TraceBuffer& Trace() const { return trace_; }
    // The last run exactly as RunHostEngine(scenario) gives it, its events
    // converted from the trace on the first call after a run.
    const core::RunResult& Result();

private:
    scenario::Scenario scenario_;
    ScenarioPlatform platform_;
    core::TraceBuffer trace_;
    core::RunResult result_;
    bool converted_ = false;  // result_.events holds the last run's trace
};

}  // namespace sim::model
