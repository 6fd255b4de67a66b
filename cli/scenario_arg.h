// How a command finds its scenario: a file, or a bundled scenario by name.
#pragma once

#include <string>
#include <vector>

#include "sim/scenario.h"

namespace linksim {

// What run, boot and sweep take without a scenario: the bundled default model platform.
constexpr const char* kDefaultScenario = "platform-default";

// A path to a TOML file ("-": standard input); when no such file exists and a
// bundled scenario has that name, the bundled one. Throws sim::InputError.
sim::Scenario ResolveScenario(const std::string& arg);
std::string BundledNamesHelp();

// The scenarios the arguments name: a directory stands for every *.toml file
// directly in it, by name; any_directory tells whether one did. Throws
// sim::ScenarioError for a directory that cannot be listed or holds none.
std::vector<std::string> ExpandScenarios(const std::vector<std::string>& args, bool& any_directory);

}  // namespace linksim
