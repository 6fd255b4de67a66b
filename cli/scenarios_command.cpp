// linksim scenarios: the bundled scenarios; linksim check: scenarios held to their [expect] tables.
#include <algorithm>
#include <iostream>
#include <memory>

#include "cli/commands.h"
#include "cli/common.h"
#include "cli/scenario_arg.h"
#include "cli/settings.h"
#include "sim/bundled.h"
#include "sim/reports/check.h"

namespace linksim {
namespace {

int Scenarios() {
    std::size_t width = 4;
    for (const auto& b : sim::BundledScenarios()) width = std::max(width, std::string(b.name).size());
    auto row = [&](const std::string& name, const std::string& form, const std::string& description) {
        std::cout << name << std::string(width - name.size() + 2, ' ') << form << std::string(10 - form.size(), ' ')
                  << description << "\n";
    };
    row("NAME", "FORM", "DESCRIPTION");
    for (const auto& b : sim::BundledScenarios()) {
        const std::optional<sim::Scenario> s = sim::LoadBundled(b.name);
        std::string description = s->name;
        if (std::string(b.name) == kDefaultScenario) description += " (what run and boot take without a scenario)";
        row(b.name, s->platform ? "platform" : "raw", description);
    }
    return kExitOk;  // main reports a failed write of standard output
}

struct CheckOptions {
    std::vector<std::string> files;
    std::vector<std::string> set;  // KEY=VALUE, applied to every scenario
    EngineArgs engine;
};

int Check(const CheckOptions& o) {
    bool bad = false, failed = false, differs = false;
    sim::model::BootRunner runner;
    try {
        runner = EngineFor(o.engine).Runner();
    } catch (const emu::ImageError& e) {
        std::cerr << "linksim: " << e.what() << "\n";
        return kExitBadInput;
    }
    for (const std::string& file : o.files) {
        try {
            sim::Scenario scenario = ResolveScenario(file);
            ApplySettings(scenario, o.set, "--set ");
            const sim::model::ExpectCheck c = sim::model::CheckExpectation(scenario, runner);
            if (c.differences.empty()) {
                std::cout << file << ": as expected (" << c.outcome << ")\n";
            } else {
                differs = true;
                std::cout << file << ": differs from its [expect] table (" << c.outcome << ")\n";
                for (const std::string& d : c.differences) std::cout << "  " << d << "\n";
            }
        } catch (const sim::InputError& e) {  // the file itself, or what it says
            bad = true;
            std::cerr << "linksim: " << e.what() << "\n";
        } catch (const std::exception& e) {
            failed = true;
            std::cerr << "linksim: " << file << ": " << e.what() << "\n";
        }
    }
    return bad ? kExitBadInput : failed ? kExitFailure : differs ? kExitDiffers : kExitOk;
}

}  // namespace

void AddScenariosCommand(CLI::App& app) {
    CLI::App* cmd = app.add_subcommand("scenarios", "List the bundled scenarios: name, form (raw or platform) and description");
    cmd->footer("Every command that takes a scenario takes these names as well as TOML files.\n" +
                ExitStatusHelp({{kExitOk, "the list was printed"},
                                {kExitFailure, "the output could not be written"},
                                {kExitBadInput, "bad usage"}}));
    cmd->callback([]() { throw CLI::RuntimeError(Scenarios()); });
}

void AddCheckCommand(CLI::App& app) {
    auto opts = std::make_shared<CheckOptions>();
    CLI::App* cmd = app.add_subcommand("check", "Hold each scenario to its [expect] table: regression scenarios of your own boards");
    cmd->footer(
        "A raw scenario runs once, as linksim run does; a [platform] scenario boots boot after boot as linksim boot "
        "does (up to 8 boots, or expect.boots if more), and end, last_progress, ResetRequest and resetKind then "
        "describe the last boot. Every file is checked; each one that differs is named with what differs.\n" +
        ExitStatusHelp({{kExitOk, "every scenario ends as its [expect] table says"},
                        {kExitFailure, "a run failed in the simulator"},
                        {kExitBadInput, "a file is bad, or has no [expect] table (the others are still checked)"},
                        {kExitDiffers, "a scenario differs from its [expect] table"}}));
    cmd->add_option("files", opts->files, "Scenario TOML files, or names of bundled scenarios")->required();
    AddSetOption(cmd, opts->set, "--set", "of every scenario before checking it");
    AddEngineOptions(cmd, opts->engine);
    cmd->callback([opts]() { throw CLI::RuntimeError(Check(*opts)); });
}

}  // namespace linksim
