#include "sim/scenario/bundled.h"

namespace sim::scenario {

std::optional<Scenario> LoadBundled(const std::string& name) {
    for (const BundledScenario& b : BundledScenarios()) {
        if (name == b.name) return ParseScenario(b.text, "scenarios/" + name + ".toml");
    }
    return std::nullopt;
}

}  // namespace sim::scenario
