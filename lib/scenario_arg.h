// How a scenario is named: a file, or a bundled scenario by name; and the
// options set on it before it runs (boot --set, the API's set).
#pragma once

#include <string>
#include <vector>

#include "sim/scenario/scenario.h"

namespace linksim {

// What run, boot and sweep take without a scenario: the bundled default model platform.
constexpr const char* kDefaultScenario = "platform-default";

// A path to a TOML file ("-": standard input); when no such file exists and a
// bundled scenario has that name, the bundled one. Throws sim::scenario::InputError.
sim::scenario::Scenario ResolveScenario(const std::string& arg);
std::string BundledNamesHelp();

// Sets each KEY=VALUE (a HostBlock field or a platform-model parameter, as a
// sweep varies them) in turn, then checks the scenario again. Throws
// sim::scenario::ScenarioError whose message starts with prefix and the setting; an
// unknown key names the nearest keys.
void ApplySettings(sim::scenario::Scenario& scenario, const std::vector<std::string>& settings,
                   const std::string& prefix);

}  // namespace linksim
