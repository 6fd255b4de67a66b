// linksim coverage: the firmware's source lines and functions that the flat
// image executes over every boot of the given scenarios, as an lcov tracefile.
#include <iostream>
#include <map>
#include <memory>

#include "cli/commands.h"
#include "cli/common.h"
#include "cli/scenario_arg.h"
#include "cli/seeing.h"
#include "emu/coverage.h"
#include "emu/source_map.h"
#include "lib/batch.h"
#include "sim/model/boots.h"
#include "sim/scenario/input.h"

namespace linksim {
namespace {

struct CoverageOptions {
    std::vector<std::string> scenarios{kDefaultScenario};
    EngineArgs engine{"image", ""};
    std::string output = "-";
    unsigned max_boots = 8;
};

std::string Percent(std::size_t hit, std::size_t all) {
    if (all == 0) return "none";
    char s[32];
    std::snprintf(s, sizeof s, "%.1f%%", 100.0 * static_cast<double>(hit) / static_cast<double>(all));
    return s;
}

int Coverage(const CoverageOptions& o) {
    std::map<std::uint32_t, std::uint64_t> profile;
    std::shared_ptr<const emu::SourceMap> map;
    std::size_t boots = 0;
    std::vector<std::string> scenarios;
    try {
        if (o.engine.engine != "image")
            throw sim::scenario::InputError("coverage is of the flat image's source: it runs on --engine image only");
        bool any_directory = false;
        scenarios = ExpandScenarios(o.scenarios, any_directory);
        const Engine engine = EngineFor(o.engine);
        const std::optional<emu::Image> image = *engine.Image();
        map = SourceMapFor({.source = true}, image);
        const auto record = std::make_shared<emu::RunRecord>();
        record->profile = &profile;
        // Every scenario is read before any runs: a bad one is reported before the work.
        std::vector<sim::scenario::Scenario> loaded;
        for (const std::string& s : scenarios) loaded.push_back(ResolveScenario(s));
        for (const sim::scenario::Scenario& scenario : loaded)
            boots += sim::model::RunBoots(scenario, {o.max_boots, engine.Runner(record)}).boots.size();
    } catch (const std::exception& e) {
        return ExitFor(e);
    }
    const emu::Coverage c = emu::CoverageOf(*map, profile);
    if (!WriteFileWhole(o.output, emu::LcovText(c, *map, "linksim"))) return kExitFailure;
    std::ostream& summary = o.output == "-" ? std::cerr : std::cout;
    summary << "coverage of the image over " << scenarios.size()
            << (scenarios.size() == 1 ? " scenario, " : " scenarios, ") << boots << (boots == 1 ? " boot" : " boots")
            << ":\n"
            << "  lines:     " << c.lines_hit << " of " << c.lines << " (" << Percent(c.lines_hit, c.lines) << ")\n"
            << "  functions: " << c.functions_hit << " of " << c.functions << " ("
            << Percent(c.functions_hit, c.functions) << ")\n";
    return kExitOk;
}

}  // namespace

void AddCoverageCommand(CLI::App& app) {
    auto opts = std::make_shared<CoverageOptions>();
    CLI::App* cmd = app.add_subcommand(
        "coverage", "Boot scenarios on the flat image and write which firmware source lines ran, as lcov");
    cmd->footer(
        "Every scenario boots to its end, as linksim boot boots it; the instructions executed over all "
        "their boots count. A line's count is that of its most executed instruction; a function's, that of "
        "the most executed instruction of its code (its inlined callees' included). genhtml renders the "
        "file. The totals go to standard output (to standard error with -o -).\n" +
        ExitStatusHelp({{kExitOk, "the tracefile was written"},
                        {kExitFailure, "the simulation failed, or the file could not be written"},
                        {kExitBadInput, "bad input: a scenario, the image or its ELF; nothing was written"}}));
    cmd->add_option("scenario", opts->scenarios,
                    std::string("Scenario TOML files, directories (every *.toml file directly in one) or names of "
                                "bundled scenarios (default: ") +
                        kDefaultScenario + ")");
    AddEngineOptions(cmd, opts->engine);
    cmd->get_option("--engine")
        ->description(
            "What runs: image (the flat image, the default and the only engine "
            "whose source lines are known)");
    cmd->add_option("-o,--output", opts->output, "The lcov tracefile to write (default -: standard output)")
        ->type_name("FILE");
    cmd->add_option("--max-boots", opts->max_boots, "Boot limit per scenario (default 8)")
        ->check(CLI::Range(1u, 1000u));
    cmd->callback([opts]() { throw CLI::RuntimeError(Coverage(*opts)); });
}

}  // namespace linksim
