#include "cli/settings.h"

#include "sim/host_block_fields.h"
#include "sim/nearest.h"
#include "sim/sweep.h"

namespace linksim {
namespace {

std::vector<std::string> KeyNames() {
    std::vector<std::string> names;
    for (const sim::HostBlockField& f : sim::HostBlockFields())
        if (f.is_option && f.width <= 4) names.push_back(f.name);
    for (const sim::sweep::Key& k : sim::sweep::PlatformKeys()) names.push_back(k.name);
    return names;
}

}  // namespace

void AddSetOption(CLI::App* cmd, std::vector<std::string>& settings, const std::string& option_name,
                  const std::string& what) {
    cmd->add_option(option_name, settings,
                    "KEY=VALUE: set a HostBlock field or a platform-model parameter " + what +
                        ", as `linksim sweep --vary` names them (repeatable)")
        ->allow_extra_args(false);  // one KEY=VALUE per option, so that a positional may follow
}

void ApplySettings(sim::Scenario& scenario, const std::vector<std::string>& settings, const std::string& option_name) {
    for (const std::string& setting : settings) {
        try {
            const auto [key, value] = sim::sweep::ParseSetting(setting);
            sim::sweep::Apply(scenario, key, value);
        } catch (const sim::sweep::SweepError& e) {
            std::string message = e.what();
            const std::string key = setting.substr(0, setting.find('='));
            if (message.find("unknown") != std::string::npos) message += sim::DidYouMean(key, KeyNames());
            throw sim::ScenarioError(option_name + " " + setting + ": " + message);
        }
    }
    if (!settings.empty()) sim::Revalidate(scenario);
}

}  // namespace linksim
