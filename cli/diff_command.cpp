// linksim diff: what an option change does.
#include <iostream>
#include <memory>
#include <optional>

#include "cli/commands.h"
#include "cli/common.h"
#include "cli/scenario_arg.h"
#include "sim/reports/diff.h"

namespace linksim {
namespace {

struct DiffOptions {
    std::string a, b;
    std::string format = "text";
    EngineArgs engine;
};

int Diff(const DiffOptions& o) {
    sim::Scenario a, b;
    sim::model::RunDifference d;
    try {
        a = ResolveScenario(o.a);
        b = ResolveScenario(o.b);
        d = sim::model::DiffRuns(a, b, {8, EngineFor(o.engine).Runner()});
    } catch (const std::exception& e) {
        return ExitFor(e);
    }
    if (o.format == "jsonl") sim::model::WriteDifferenceJsonl(std::cout, d, o.a, o.b);
    else sim::model::WriteDifference(std::cout, d, o.a, o.b);
    for (const auto* log : {&d.a, &d.b}) {
        if (log->end == sim::model::BootsEnd::kFault) {
            std::cerr << "linksim: the run of " << (log == &d.a ? o.a : o.b) << " was stopped: " << log->detail << "\n";
            return kExitFailure;
        }
    }
    return d.Same() ? kExitOk : kExitDiffers;
}

}  // namespace

void AddDiffCommand(CLI::App& app) {
    auto opts = std::make_shared<DiffOptions>();
    CLI::App* diff = app.add_subcommand("diff", "Show what an option change does: where two runs diverge and which registers end differently");
    diff->footer(
        "Runs two scenarios and prints the first event where their traces diverge and every register whose final "
        "value differs: a raw scenario runs once, a [platform] scenario boots boot after boot as linksim boot does "
        "(up to 8 boots). Events are numbered from 1 within their boot.\n" +
        ExitStatusHelp({{kExitOk, "no difference"},
                        {kExitFailure, "a run was stopped by the simulator, or the output could not be written"},
                        {kExitBadInput, "bad input: nothing was compared"},
                        {kExitDiffers, "the runs differ"}}));
    diff->add_option("a", opts->a, "First scenario: a TOML file (- reads standard input) or a bundled name")->required();
    diff->add_option("b", opts->b, "Second scenario: a TOML file (- reads standard input) or a bundled name")->required();
    diff->add_option("--format", opts->format,
                     "Output: text (for people) or jsonl (diff_side, first_difference, register_difference, "
                     "block_difference and diff_end lines)")
        ->check(CLI::IsMember({"text", "jsonl"}));
    AddEngineOptions(diff, opts->engine);
    diff->callback([opts]() { throw CLI::RuntimeError(Diff(*opts)); });
}

}  // namespace linksim
