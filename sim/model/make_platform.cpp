#include "sim/model/make_platform.h"

#include "sim/core/host_engine.h"
#include "sim/model/model_platform.h"

namespace sim::model {

std::unique_ptr<core::Platform> MakePlatform(const scenario::Scenario& scenario) {
    if (scenario.platform) return std::make_unique<ModelPlatform>(scenario);
    return std::make_unique<core::RegisterFile>(scenario);
}

core::RunResult RunHostEngine(const scenario::Scenario& scenario) {
    const std::unique_ptr<core::Platform> platform = MakePlatform(scenario);
    return RunHostEngine(scenario, *platform);
}

ScenarioPlatform::ScenarioPlatform(const scenario::Scenario& scenario)
    : scenario_(scenario), platform_(MakePlatform(scenario)) {
    file_ = dynamic_cast<core::RegisterFile*>(platform_.get());
    if (file_ != nullptr) file_->Checkpoint();
}

core::Platform& ScenarioPlatform::Fresh() {
    if (used_) {
        if (file_ != nullptr)
            file_->Rollback();
        else
            platform_ = MakePlatform(scenario_);
    }
    used_ = true;
    return *platform_;
}

HostEngine::HostEngine(scenario::Scenario scenario) : scenario_(std::move(scenario)), platform_(scenario_) {}

void HostEngine::Run() {
    core::RunHostEngineInto(result_, trace_, scenario_, platform_.Fresh());
    converted_ = false;
}

const core::RunResult& HostEngine::Result() {
    if (!converted_) {
        result_.events.clear();
        trace_.AppendEvents(result_.events);
        converted_ = true;
    }
    return result_;
}

}  // namespace sim::model
