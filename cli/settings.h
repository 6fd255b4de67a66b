// --set KEY=VALUE on the commands that take a scenario: the keys and values
// of `linksim sweep --vary`, one value each, applied before anything runs.
#pragma once

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "sim/scenario.h"

namespace linksim {

// Adds --set (repeatable, one KEY=VALUE each, so that positionals may follow) as option_name.
void AddSetOption(CLI::App* cmd, std::vector<std::string>& settings, const std::string& option_name = "--set",
                  const std::string& what = "before running");
// Applies each setting to the scenario, then checks it again. Throws
// sim::ScenarioError naming the option and the setting; an unknown key names the nearest ones.
void ApplySettings(sim::Scenario& scenario, const std::vector<std::string>& settings,
                   const std::string& option_name = "--set");

}  // namespace linksim
