#include "sim/model/make_platform.h"

#include "sim/core/host_engine.h"
#include "sim/model/model_platform.h"

namespace sim {

std::unique_ptr<Platform> MakePlatform(const Scenario& scenario) {
    if (scenario.platform) return std::make_unique<model::ModelPlatform>(scenario);
    return std::make_unique<RegisterFile>(scenario);
}

RunResult RunHostEngine(const Scenario& scenario) {
    const std::unique_ptr<Platform> platform = MakePlatform(scenario);
    return RunHostEngine(scenario, *platform);
}

ScenarioPlatform::ScenarioPlatform(const Scenario& scenario) : scenario_(scenario), platform_(MakePlatform(scenario)) {
    file_ = dynamic_cast<RegisterFile*>(platform_.get());
    if (file_ != nullptr) file_->Checkpoint();
}

Platform& ScenarioPlatform::Fresh() {
    if (used_) {
        if (file_ != nullptr)
            file_->Rollback();
        else
            platform_ = MakePlatform(scenario_);
    }
    used_ = true;
    return *platform_;
}

HostEngine::HostEngine(Scenario scenario) : scenario_(std::move(scenario)), platform_(scenario_) {}

void HostEngine::Run() {
    RunHostEngineInto(result_, trace_, scenario_, platform_.Fresh());
    converted_ = false;
}

const RunResult& HostEngine::Result() {
    if (!converted_) {
        result_.events.clear();
        trace_.AppendEvents(result_.events);
        converted_ = true;
    }
    return result_;
}

}  // namespace sim
