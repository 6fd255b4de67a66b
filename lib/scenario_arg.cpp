#include "lib/scenario_arg.h"

#include <filesystem>
#include <set>

#include "sim/core/nearest.h"
#include "sim/scenario/bundled.h"
#include "sim/scenario/host_block_fields.h"
#include "sim/sweep/sweep.h"

namespace linksim {

sim::scenario::Scenario ResolveScenario(const std::string& arg) {
    std::error_code ec;
    if (arg != "-" && !std::filesystem::exists(arg, ec)) {
        if (auto bundled = sim::scenario::LoadBundled(arg)) return *bundled;
        throw sim::scenario::ScenarioError(arg + ": no such scenario file, and no bundled scenario of that name (" +
                                           BundledNamesHelp() + ")");
    }
    return sim::scenario::LoadScenario(arg);
}

std::string BundledNamesHelp() {
    std::string names = "bundled:";
    for (const auto& b : sim::scenario::BundledScenarios()) names += std::string(" ") + b.name;
    return names;
}

void ApplySettings(sim::scenario::Scenario& scenario, const std::vector<std::string>& settings,
                   const std::string& prefix) {
    std::set<std::string> keys;
    for (const std::string& setting : settings) {
        try {
            const auto [key, value] = sim::sweep::ParseSetting(setting);
            // As a sweep refuses a key varied twice: which of two values was meant is not ours to guess.
            if (!keys.insert(key.name).second)
                throw sim::sweep::SweepError(key.name + " is set twice; give it one --set");
            sim::sweep::Apply(scenario, key, value);
        } catch (const sim::sweep::SweepError& e) {
            std::string message = e.what();
            if (message.find("unknown") != std::string::npos) {  // the nearest keys, for a slip
                std::vector<std::string> keys;
                for (const sim::scenario::HostBlockField& f : sim::scenario::HostBlockFields())
                    if (f.is_option && f.width <= 4) keys.push_back(f.name);
                for (const sim::sweep::Key& k : sim::sweep::PlatformKeys()) keys.push_back(k.name);
                message += sim::core::DidYouMean(setting.substr(0, setting.find('=')), keys);
            }
            throw sim::scenario::ScenarioError(prefix + setting + ": " + message);
        }
    }
    if (!settings.empty()) sim::scenario::Revalidate(scenario);
}

}  // namespace linksim
