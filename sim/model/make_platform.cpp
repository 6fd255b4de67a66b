#include "sim/model/make_platform.h"

#include "sim/host_engine.h"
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

}  // namespace sim
