// linksim diff: what an option change does.
#include <iostream>
#include <memory>

#include "cli/commands.h"
#include "cli/scenario_arg.h"
#include "sim/reports/diff.h"

namespace linksim {
namespace {

struct DiffOptions {
    std::string a, b;
};

int Diff(const DiffOptions& o) {
    sim::Scenario a, b;
    sim::model::RunDifference d;
    try {
        a = ResolveScenario(o.a);
        b = ResolveScenario(o.b);
        d = sim::model::DiffRuns(a, b);
    } catch (const std::exception& e) {
        return ReportError(e);
    }
    sim::model::WriteDifference(std::cout, d, o.a, o.b);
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
        "(up to 8 boots).\nExit status: 0 no difference, 4 the runs differ, 1 a run was stopped by the "
        "simulator, 2 bad input.");
    diff->add_option("a", opts->a, "First scenario: a TOML file (- reads standard input) or a bundled name")->required();
    diff->add_option("b", opts->b, "Second scenario: a TOML file (- reads standard input) or a bundled name")->required();
    diff->callback([opts]() { throw CLI::RuntimeError(Diff(*opts)); });
}

}  // namespace linksim
