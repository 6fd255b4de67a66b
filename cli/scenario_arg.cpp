#include "cli/scenario_arg.h"

#include <algorithm>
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

std::vector<std::string> ExpandScenarios(const std::vector<std::string>& args, bool& any_directory) {
    std::vector<std::string> out;
    any_directory = false;
    for (const std::string& arg : args) {
        std::error_code ec;
        if (!std::filesystem::is_directory(arg, ec)) {
            out.push_back(arg);
            continue;
        }
        any_directory = true;
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(arg, ec))
            if (entry.path().extension() == ".toml" && entry.is_regular_file(ec)) files.push_back(entry.path().string());
        if (ec) throw sim::ScenarioError(arg + ": cannot list the directory: " + ec.message());
        if (files.empty()) throw sim::ScenarioError(arg + ": no scenario files (*.toml) in this directory");
        std::sort(files.begin(), files.end());
        out.insert(out.end(), files.begin(), files.end());
    }
    return out;
}

}  // namespace linksim
