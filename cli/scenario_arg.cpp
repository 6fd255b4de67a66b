/*
 * Turns a scenario argument into a loaded scenario, trying the file system before the bundled
 * names, which it also lists for error messages and help.
 */
#include "cli/scenario_arg.h"

#include <filesystem>

#include "sim/bundled.h"

namespace linksim {

sim::Scenario ResolveScenario(const std::string& arg) {
    // With an error code, exists does not throw: a path that cannot be examined counts as missing.
    std::error_code ec;
    if (arg != "-" && !std::filesystem::exists(arg, ec)) {
        if (auto bundled = sim::LoadBundled(arg)) return *bundled;
        throw sim::ScenarioError(arg + ": no such scenario file, and no bundled scenario of that name (" +
                                 BundledNamesHelp() + ")");
    }
    return sim::LoadScenario(arg);
}

std::string BundledNamesHelp() {
    std::string names = "bundled:";
    for (const auto& b : sim::BundledScenarios()) names += std::string(" ") + b.name;
    return names;
}

}  // namespace linksim
