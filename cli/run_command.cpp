// linksim run: one run of the module over a scenario.
#include <iostream>
#include <memory>
#include <optional>

#include "cli/commands.h"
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
    std::string engine = "host";
    std::string image;  // empty: the image of this build
    bool stats = false;
};

int Run(const RunOptions& o) {
    if (!o.image.empty() && o.engine != "image") {
        std::cerr << "linksim: --image names the image for --engine image; the host engine runs the module's host "
                     "build\n";
        return kExitBadInput;
    }
    sim::Scenario scenario;
    std::optional<emu::Image> image;
    sim::RunResult run;
    std::optional<emu::ImageStats> image_stats;
    try {
        scenario = ResolveScenario(o.scenario);
        if (o.engine == "image") image = o.image.empty() ? emu::BuiltImage() : emu::LoadImage(o.image);
        if (image) {
            emu::ImageRun r = emu::RunImageEngine(*image, scenario);
            run = std::move(r.result);
            image_stats = r.stats;
        } else {
            run = sim::RunHostEngine(scenario);
        }
    } catch (const std::exception& e) {
        return ReportError(e);
    }
    const emu::RunStats stats = emu::CountStats(run, image_stats);
    if (o.format == "jsonl") {
        for (const sim::Event& e : run.events) std::cout << sim::EventJson(e).dump() << '\n';
        nlohmann::ordered_json result = sim::ResultJson(run);
        if (o.stats) result["stats"] = emu::StatsJson(stats);
        std::cout << sim::EndJson(run).dump() << '\n' << result.dump() << '\n';
    } else {
        if (!scenario.name.empty()) std::cout << "scenario: " << scenario.name << "\n";
        sim::WriteText(std::cout, run);
        if (o.stats) emu::WriteStatsText(std::cout, stats);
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
                    "Scenario TOML file (- reads standard input), or the name of a bundled scenario (default: the bundled default platform; " +
                        BundledNamesHelp() + ")");
    run->add_option("--format", opts->format, "Trace format: text (for people) or jsonl (one JSON object per event)")
        ->check(CLI::IsMember({"text", "jsonl"}));
    run->add_option("--engine", opts->engine,
                    "What runs: host (the module's host build, the default) or image (the flat image, instruction by "
                    "instruction on an emulated 32-bit x86 processor); both give the same trace formats")
        ->check(CLI::IsMember({"host", "image"}));
    run->add_option("--image", opts->image,
                    "With --engine image: the linkinit.bin to run instead of this build's; its link addresses are "
                    "read from the linkinit_image.h beside it");
    run->add_flag("--stats", opts->stats,
                  "Add the run's figures: configuration accesses and port writes, and with --engine image the "
                  "instructions executed, instructions per configuration access and peak stack bytes (a stats: "
                  "block after the text trace; a \"stats\" object in the jsonl result line)");
    run->callback([opts]() { throw CLI::RuntimeError(Run(*opts)); });
}

}  // namespace linksim
