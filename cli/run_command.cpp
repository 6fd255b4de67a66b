// linksim run: one run of the module over a scenario, or over many in turn.
#include <signal.h>

#include <atomic>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <vector>

#include "cli/commands.h"
#include "cli/common.h"
#include "cli/scenario_arg.h"
#include "cli/seeing.h"
#include "cli/settings.h"
#include "emu/image.h"
#include "emu/image_engine.h"
#include "emu/stats.h"
#include "lib/batch.h"
#include "sim/core/json_line.h"
#include "sim/reports/text_trace.h"
#include "sim/reports/timeline.h"
#include "sim/scenario/input.h"

namespace linksim {
namespace {

constexpr int kExitInterrupted = 130;  // the shells' status for a command ended by SIGINT

struct RunOptions {
    std::vector<std::string> scenarios{kDefaultScenario};
    std::string format = "text";
    EngineArgs engine;
    FilterArgs filter;
    bool stats = false;
    unsigned jobs = 1;
    SeeArgs see;
    std::shared_ptr<const emu::SourceMap> source;  // loaded from the image's ELF with --source
    std::vector<std::string> set;                  // KEY=VALUE, applied to every scenario
};

// One run over a resolved scenario on engine: its trace to out, what went wrong
// to err; the exit status.
int RunOne(const RunOptions& o, const sim::scenario::Scenario& scenario, const Engine& engine, std::ostream& out,
           std::ostream& err) {
    sim::core::RunResult run;
    std::optional<emu::ImageStats> image_stats;
    const auto record = std::make_shared<emu::RunRecord>();
    try {
        if (engine.IsImage() && (o.source || !o.see.timeline.empty())) {
            // The site of every event as well: a [platform] scenario's first boot, the platform at power-on.
            emu::ImageOptions options;
            options.sites = &record->run_sites.emplace_back();
            emu::ImageRun r = emu::RunImageEngine(*engine.Image(), scenario, options);
            run = std::move(r.result);
            image_stats = r.stats;
            record->run_stats.push_back(r.stats);
        } else {
            run =
                engine.Run(scenario, &image_stats);  // a [platform] scenario: its first boot, the platform at power-on
        }
    } catch (const std::exception& e) {
        return ExitFor(e, err);
    }
    const emu::RunStats stats = emu::CountStats(run, image_stats);
    const sim::reports::TraceFilter filter = MakeFilter(o.filter);
    const sim::reports::EventNotes notes = o.source ? SourceNotes(o.source, record) : sim::reports::EventNotes{};
    if (o.format == "jsonl") {
        // The notes add --source's keys; without them every line takes the direct writer.
        std::function<void(nlohmann::ordered_json&)> amend;
        if (o.stats) amend = [&](nlohmann::ordered_json& result) { result["stats"] = emu::StatsJson(stats); };
        sim::reports::WriteFilteredJsonl(out, run, filter, amend, &notes);
    } else {
        if (!scenario.name.empty()) out << "scenario: " << scenario.name << "\n";
        sim::reports::WriteText(out, run, filter, ColorWanted(), &notes);
        if (o.stats) emu::WriteStatsText(out, stats);
    }
    if (run.how == sim::core::EndHow::kFault) err << "linksim: the run was stopped: " << run.fault << "\n";
    if (!o.see.timeline.empty()) {
        // One run as a one-boot timeline; without the boots' watch, it marks no request.
        sim::model::BootLog log;
        sim::model::Boot& boot = log.boots.emplace_back();
        boot.n = 1;
        boot.run = run;
        log.end = run.how == sim::core::EndHow::kFault ? sim::model::BootsEnd::kFault : sim::model::BootsEnd::kStopped;
        sim::reports::TimelineInput in{
            &log, engine.IsImage() ? sim::reports::TimeAxis::kInstructions : sim::reports::TimeAxis::kAccesses};
        in.title = scenario.name;
        if (engine.IsImage()) {
            in.event_instructions.emplace_back();
            for (const emu::AccessSite& site : record->run_sites[0])
                in.event_instructions[0].push_back(site.instructions);
            in.boot_instructions.push_back(record->run_stats[0].instructions);
        }
        if (!WriteFileWhole(o.see.timeline, sim::reports::TimelineJson(in).dump() + "\n")) return kExitFailure;
    }
    return RunStatus(run);
}

// ---- batches ----

std::atomic<bool> g_interrupted{false};

void OnInterrupt(int) { g_interrupted = true; }

// Each scenario's trace in turn, in input order, each after a header naming it (a "scenario" event in
// jsonl, a line in text). A scenario that cannot be loaded gets its header, with the error, and no trace;
// the others still run.
int RunScenarios(const RunOptions& o, const std::vector<std::string>& scenarios, const Engine& engine) {
    const auto job = [&](std::size_t i) -> BatchOutput {
        std::ostringstream out, err;
        std::string header;
        sim::core::JsonLine line(header);
        line.String("ev", "scenario").Number("n", i + 1).String("source", scenarios[i]);
        std::optional<sim::scenario::Scenario> scenario;
        try {
            scenario = ResolveScenario(scenarios[i]);
            ApplySettings(*scenario, o.set, "--set ");
            line.String("name", scenario->name);
        } catch (const sim::scenario::ScenarioError& e) {
            line.String("error", e.what());
            err << "linksim: " << e.what() << "\n";
        }
        line.End();
        if (o.format == "jsonl")
            out << header;
        else
            out << (i > 0 ? "\n" : "") << "scenario " << i + 1 << " of " << scenarios.size() << ": " << scenarios[i]
                << "\n";
        const int status = scenario ? RunOne(o, *scenario, engine, out, err) : kExitBadInput;
        return {status, out.str(), err.str()};
    };
    const auto deliver = [](const BatchOutput& one) {
        std::cout << one.out;
        std::cout.flush();
        std::cerr << one.err;
    };

    struct sigaction interrupt {
    }, previous{};
    interrupt.sa_handler = OnInterrupt;
    sigemptyset(&interrupt.sa_mask);
    g_interrupted = false;
    sigaction(SIGINT, &interrupt, &previous);
    BatchResult batch;
    try {
        batch = RunBatch(scenarios.size(), job, deliver, o.jobs, &g_interrupted);
    } catch (const std::exception& e) {
        sigaction(SIGINT, &previous, nullptr);
        std::cerr << "linksim: " << e.what() << "\n";
        return kExitFailure;
    }
    sigaction(SIGINT, &previous, nullptr);
    if (batch.delivered < scenarios.size()) {
        std::cerr << "linksim: interrupted after " << batch.delivered << " of " << scenarios.size() << " scenarios\n";
        return kExitInterrupted;
    }
    return batch.status;
}

int Run(RunOptions& o) {
    std::vector<std::string> scenarios;
    bool any_directory = false;
    std::optional<sim::scenario::Scenario> scenario;
    Engine engine;
    try {
        scenarios = ExpandScenarios(o.scenarios, any_directory);
        if (scenarios.size() == 1 && !any_directory) {
            scenario = ResolveScenario(scenarios.front());
            ApplySettings(*scenario, o.set, "--set ");
        }
        engine = EngineFor(o.engine);
        if (!scenario && !o.see.timeline.empty())
            throw sim::scenario::InputError(
                "--timeline takes one scenario: run the others each with a file of its own");
        o.source = SourceMapFor(o.see, engine.IsImage() ? std::optional<emu::Image>(*engine.Image()) : std::nullopt);
    } catch (const std::exception& e) {
        return ExitFor(e);
    }
    if (!scenario) return RunScenarios(o, scenarios, engine);
    return RunOne(o, *scenario, engine, std::cout, std::cerr);
}

}  // namespace

void AddRunCommand(CLI::App& app) {
    auto opts = std::make_shared<RunOptions>();
    CLI::App* run = app.add_subcommand(
        "run", "Run the module once over a scenario and print its trace; over several scenarios, each in turn");
    run->footer("A [platform] scenario runs its first boot (the platform at power-on); linksim boot runs them all.\n" +
                ExitStatusHelp({{kExitOk, "the module returned, or triggered the warm reset and halted"},
                                {kExitFailure,
                                 "the simulator stopped the run (a refused access), or the output "
                                 "could not be written"},
                                {kExitBadInput, "bad input: nothing was run"},
                                {kExitIncomplete,
                                 "the module reached the fatal stop, or halted with nothing to "
                                 "restart the processor"},
                                {kExitInterrupted, "several scenarios: interrupted (SIGINT) before the last"}}) +
                "\nSeveral scenarios: the most serious of their statuses (2, then 1, then 3); a scenario that cannot "
                "be loaded is reported and the others still run.");
    run->add_option("scenario", opts->scenarios,
                    std::string("Scenario TOML files (- reads standard input), directories (every *.toml file directly "
                                "in one, by name) or names of bundled scenarios (default: ") +
                        kDefaultScenario +
                        "; linksim scenarios lists them). One scenario prints its trace alone; several, or a "
                        "directory, print each one's trace after a header naming it (a \"scenario\" event in jsonl)");
    run->add_option("--format", opts->format,
                    "Trace format: text (for people) or jsonl (one JSON object per event; a configuration access "
                    "also carries \"bdf\" and, where the catalogue knows it, \"reg\")")
        ->check(CLI::IsMember({"text", "jsonl"}));
    AddEngineOptions(run, opts->engine);
    AddFilterOptions(run, opts->filter);
    AddSeeOptions(run, opts->see);
    run->add_flag("--stats", opts->stats,
                  "Add the run's figures: configuration accesses and port writes, and with --engine image the "
                  "instructions executed, instructions per configuration access and peak stack bytes (a stats: "
                  "block after the text trace; a \"stats\" object in the jsonl result line)");
    AddSetOption(run, opts->set, "--set", "of every scenario before running it");
    run->add_option("-j,--jobs", opts->jobs,
                    "Run several scenarios on N worker processes at once; the output stays in input order")
        ->check(CLI::Range(1u, 1024u));
    run->callback([opts]() { throw CLI::RuntimeError(Run(*opts)); });
}

}  // namespace linksim
