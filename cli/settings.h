// --set KEY=VALUE on the commands that take a scenario: the keys and values
// of `linksim sweep --vary`, one value each; the library's ApplySettings
// (lib/scenario_arg.h) applies them before anything runs.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "lib/scenario_arg.h"

namespace linksim {

// Adds --set (repeatable, one KEY=VALUE each, so that positionals may follow) as option_name.
void AddSetOption(CLI::App* cmd, std::vector<std::string>& settings, const std::string& option_name = "--set",
                  const std::string& what = "before running");

}  // namespace linksim
