// The scenarios of scenarios/, built into the binaries.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "sim/scenario/scenario.h"

namespace sim::scenario {

struct BundledScenario {
    const char* name;  // file name without .toml
    const char* text;
};

std::span<const BundledScenario> BundledScenarios();
// nullopt when no bundled scenario has that name.
std::optional<Scenario> LoadBundled(const std::string& name);

}  // namespace sim::scenario
