// linksim diff: what an option change does, or what a board's dump holds
// that the simulation does not.
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>

#include "cli/commands.h"
#include "cli/common.h"
#include "cli/scenario_arg.h"
#include "cli/settings.h"
#include "sim/reports/board_diff.h"
#include "sim/reports/diff.h"
#include "sim/scenario/lspci.h"

namespace linksim {
namespace {

struct DiffOptions {
    std::string a, b;
    std::string format = "text";
    std::optional<unsigned> after_boots;
    std::vector<std::string> set_a, set_b;
    EngineArgs engine;
};

// B: a scenario, or the saved lspci output of a board (told apart by its first line).
struct SideB {
    std::optional<sim::scenario::Scenario> scenario;
    std::optional<sim::scenario::Dump> dump;
};
SideB ResolveB(const std::string& arg) {
    std::error_code ec;
    if (arg != "-" && !std::filesystem::exists(arg, ec)) return {ResolveScenario(arg), std::nullopt};
    const std::string name = sim::scenario::InputName(arg);
    // A dump is told apart only once read, so it is read as a scenario file is.
    const std::string text = sim::scenario::ReadTextInput(arg, "scenario file");
    if (sim::scenario::LooksLikeDump(text)) return {std::nullopt, sim::scenario::ParseDump(text, name)};
    return {sim::scenario::ParseScenario(text, name), std::nullopt};
}

int DiffBoard(const DiffOptions& o, const sim::scenario::Scenario& a, const sim::scenario::Dump& dump,
              const sim::model::BootRunner& runner) {
    sim::reports::RegisterState state;
    try {
        state = sim::reports::StateAfterBoot(a, o.after_boots, {8, runner, {}});
    } catch (const std::exception& e) {
        return ExitFor(e);
    }
    if (state.log.end == sim::model::BootsEnd::kFault) {
        std::cerr << "linksim: the run of " << o.a << " was stopped: " << state.log.detail << "\n";
        return kExitFailure;
    }
    const sim::reports::BoardDifference d = sim::reports::DiffBoard(state, dump);
    if (o.format == "jsonl")
        sim::reports::WriteBoardDifferenceJsonl(std::cout, state, d);
    else
        sim::reports::WriteBoardDifference(std::cout, state, d, a.name.empty() ? o.a : a.name,
                                           sim::scenario::InputName(o.b));
    return d.Same() ? kExitOk : kExitDiffers;
}

int Diff(const DiffOptions& o) {
    sim::scenario::Scenario a;
    SideB b;
    sim::reports::RunDifference d;
    try {
        a = ResolveScenario(o.a);
        ApplySettings(a, o.set_a, "--set-a ");
        b = ResolveB(o.b);
        if (b.dump && !o.set_b.empty())
            throw sim::scenario::InputError("--set-b: " + o.b + " is a board's dump, which has no options to set");
        if (b.scenario) ApplySettings(*b.scenario, o.set_b, "--set-b ");
        if (b.scenario && o.after_boots)
            throw sim::scenario::InputError(
                "--after-boots is for diff SCENARIO DUMP; two scenarios are compared to their ends");
        const Engine engine = EngineFor(o.engine);
        if (b.dump) return DiffBoard(o, a, *b.dump, engine.Runner());
        d = sim::reports::DiffRuns(a, *b.scenario, {8, engine.Runner(), {}});
    } catch (const std::exception& e) {
        return ExitFor(e);
    }
    if (o.format == "jsonl")
        sim::reports::WriteDifferenceJsonl(std::cout, d, o.a, o.b);
    else
        sim::reports::WriteDifference(std::cout, d, o.a, o.b);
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
    CLI::App* diff = app.add_subcommand(
        "diff", "Show what an option change does, or hold a board's lspci dump against the simulated state");
    diff->footer(
        "Runs two scenarios and prints the first event where their traces diverge and every register whose final "
        "value differs: a raw scenario runs once, a [platform] scenario boots boot after boot as linksim boot does "
        "(up to 8 boots). Events are numbered from 1 within their boot.\n"
        "When B is the saved output of lspci -xxxx (or -xxx, -x) of a board, A is booted and its state after boot "
        "N (--after-boots; default the last) is held against the dump: every register of the functions the module "
        "uses, and every one the module wrote, whose value on the board differs, decoded, with the boot and event "
        "that last wrote the simulated value.\n" +
        ExitStatusHelp({{kExitOk, "no difference"},
                        {kExitFailure, "a run was stopped by the simulator, or the output could not be written"},
                        {kExitBadInput, "bad input: nothing was compared"},
                        {kExitDiffers, "the runs (or the board and the simulation) differ"}}));
    diff->add_option("a", opts->a, "First scenario: a TOML file (- reads standard input) or a bundled name")
        ->required();
    diff->add_option("b", opts->b, "Second scenario (a TOML file, - or a bundled name), or a board's lspci -xxxx dump")
        ->required();
    diff->add_option("--format", opts->format,
                     "Output: text (for people) or jsonl (diff_side, first_difference, register_difference, "
                     "block_difference and diff_end lines; against a dump board_register_difference, "
                     "board_function_missing and board_diff_end)")
        ->check(CLI::IsMember({"text", "jsonl"}));
    diff->add_option("--after-boots", opts->after_boots,
                     "Against a dump: the simulated state after boot N (0: power-on; default: after the last boot)")
        ->check(CLI::Range(0u, 1000u));
    AddSetOption(diff, opts->set_a, "--set-a", "of A before running it");
    AddSetOption(diff, opts->set_b, "--set-b", "of B before running it");
    AddEngineOptions(diff, opts->engine);
    diff->callback([opts]() { throw CLI::RuntimeError(Diff(*opts)); });
}

}  // namespace linksim
