// linksim run: one run of the module over a scenario.
#include <iostream>
#include <memory>

#include "cli/commands.h"
#include "cli/scenario_arg.h"
#include "sim/host_engine.h"
#include "sim/text_trace.h"

namespace linksim {
namespace {

struct RunOptions {
    std::string scenario = kDefaultScenario;
    std::string format = "text";
};

int Run(const RunOptions& o) {
    sim::Scenario scenario;
    try {
        scenario = ResolveScenario(o.scenario);
    } catch (const sim::ScenarioError& e) {
        std::cerr << "linksim: " << e.what() << "\n";
        return kExitBadInput;
    }
    sim::RunResult run;
    try {
        run = sim::RunHostEngine(scenario);
    } catch (const std::exception& e) {
        std::cerr << "linksim: " << e.what() << "\n";
        return kExitFailure;
    }
    if (o.format == "jsonl") {
        sim::WriteJsonl(std::cout, run);
    } else {
        if (!scenario.name.empty()) std::cout << "scenario: " << scenario.name << "\n";
        sim::WriteText(std::cout, run);
    }
    if (run.how == sim::EndHow::kFault) {
        std::cerr << "linksim: the run was stopped: " << run.fault << "\n";
        return kExitFailure;
    }
    return kExitOk;
}

}  // namespace

void AddRunCommand(CLI::App& app) {
    auto opts = std::make_shared<RunOptions>();
    CLI::App* run = app.add_subcommand("run", "Run the module once over a scenario and print its trace");
    run->add_option("scenario", opts->scenario,
                    "Scenario TOML file, or the name of a bundled scenario (default: the bundled default platform; " +
                        BundledNamesHelp() + ")");
    run->add_option("--format", opts->format, "Trace format: text (for people) or jsonl (one JSON object per event)")
        ->check(CLI::IsMember({"text", "jsonl"}));
    run->callback([opts]() { throw CLI::RuntimeError(Run(*opts)); });
}

}  // namespace linksim
