// linksim run: one run of the module over a scenario.
#include <iostream>
#include <memory>
#include <optional>

#include "cli/commands.h"
#include "cli/common.h"
#include "cli/scenario_arg.h"
#include "emu/image.h"
#include "emu/image_engine.h"
#include "emu/stats.h"
#include "sim/host_engine.h"
#include "sim/model/make_platform.h"
#include "sim/text_trace.h"

namespace linksim {
namespace {

struct RunOptions {
    std::string scenario = kDefaultScenario;
    std::string format = "text";
    EngineArgs engine;
    FilterArgs filter;
    bool stats = false;
};

// How the module ended, for a script: a return, or the halt after the warm
// reset trigger, hands the platform back to its caller; the fatal stop (or a
// halt with nothing to restart the processor) does not.
int RunStatus(const sim::RunResult& run) {
    if (run.how == sim::EndHow::kFault) return kExitFailure;
    if (run.how == sim::EndHow::kFatal) return kExitIncomplete;
    if (run.how == sim::EndHow::kHalt && !sim::model::WarmResetTrigger(run.events)) return kExitIncomplete;
    return kExitOk;
}

int Run(const RunOptions& o) {
    sim::Scenario scenario;
    std::optional<emu::Image> image;
    try {
        scenario = ResolveScenario(o.scenario);
        image = EngineImage(o.engine);
    } catch (const std::exception& e) {
        return ExitFor(e);
    }
    sim::RunResult run;
    std::optional<emu::ImageStats> image_stats;
    try {
        // A [platform] scenario runs its first boot: the platform at power-on.
        if (image) {
            emu::ImageRun r = emu::RunImageEngine(*image, scenario);
            run = std::move(r.result);
            image_stats = r.stats;
        } else {
            run = sim::RunHostEngine(scenario);
        }
    } catch (const std::exception& e) {
        return ExitFor(e);
    }
    const emu::RunStats stats = emu::CountStats(run, image_stats);
    const sim::TraceFilter filter = MakeFilter(o.filter);
    if (o.format == "jsonl") {
        sim::TraceReader reader(filter);
        for (const sim::Event& e : run.events)
            if (const auto j = reader.Json(e)) std::cout << j->dump() << '\n';
        nlohmann::ordered_json result = sim::ResultJson(run);
        if (o.stats) result["stats"] = emu::StatsJson(stats);
        std::cout << sim::EndJson(run).dump() << '\n' << result.dump() << '\n';
    } else {
        if (!scenario.name.empty()) std::cout << "scenario: " << scenario.name << "\n";
        sim::WriteText(std::cout, run, filter, ColorWanted());
        if (o.stats) emu::WriteStatsText(std::cout, stats);
    }
    if (run.how == sim::EndHow::kFault) std::cerr << "linksim: the run was stopped: " << run.fault << "\n";
    return RunStatus(run);
}

}  // namespace

void AddRunCommand(CLI::App& app) {
    auto opts = std::make_shared<RunOptions>();
    CLI::App* run = app.add_subcommand("run", "Run the module once over a scenario and print its trace");
    run->footer("A [platform] scenario runs its first boot (the platform at power-on); linksim boot runs them all.\n" +
                ExitStatusHelp({{kExitOk, "the module returned, or triggered the warm reset and halted"},
                                {kExitFailure, "the simulator stopped the run (a refused access), or the output "
                                               "could not be written"},
                                {kExitBadInput, "bad input: nothing was run"},
                                {kExitIncomplete, "the module reached the fatal stop, or halted with nothing to "
                                                  "restart the processor"}}));
    run->add_option("scenario", opts->scenario,
                    std::string("Scenario TOML file (- reads standard input), or the name of a bundled scenario (default: ") +
                        kDefaultScenario + "; linksim scenarios lists them)");
    run->add_option("--format", opts->format,
                    "Trace format: text (for people) or jsonl (one JSON object per event; a configuration access "
                    "also carries \"bdf\" and, where the catalogue knows it, \"reg\")")
        ->check(CLI::IsMember({"text", "jsonl"}));
    AddEngineOptions(run, opts->engine);
    AddFilterOptions(run, opts->filter);
    run->add_flag("--stats", opts->stats,
                  "Add the run's figures: configuration accesses and port writes, and with --engine image the "
                  "instructions executed, instructions per configuration access and peak stack bytes (a stats: "
                  "block after the text trace; a \"stats\" object in the jsonl result line)");
    run->callback([opts]() { throw CLI::RuntimeError(Run(*opts)); });
}

}  // namespace linksim
