// linksim import lspci: a scenario from the configuration space dump of a real board.
#include <iostream>
#include <memory>

#include "cli/commands.h"
#include "cli/common.h"
#include "sim/model/board_import.h"
#include "sim/scenario/input.h"
#include "sim/scenario/lspci.h"

namespace linksim {
namespace {

struct ImportOptions {
    std::string dump;
    std::string form = "raw";
    std::string output = "-";
};

int ImportLspci(const ImportOptions& o) {
    const std::string name = sim::scenario::InputName(o.dump);
    std::string text;
    try {
        const sim::model::Imported imported = sim::model::ImportDump(
            sim::scenario::ParseDump(sim::scenario::ReadTextInput(o.dump, "dump"), name), name,
            o.form == "platform" ? sim::model::ImportForm::kPlatform : sim::model::ImportForm::kRaw);
        text = imported.scenario;
        std::cerr << imported.report;
    } catch (const sim::scenario::InputError& e) {
        return ExitFor(e);
    }
    return WriteOutput(o.output, text) ? kExitOk : kExitFailure;
}

}  // namespace

void AddImportCommand(CLI::App& app) {
    auto opts = std::make_shared<ImportOptions>();
    CLI::App* import = app.add_subcommand("import", "Make a scenario from what a real board reports");
    import->require_subcommand(1);
    import->footer("linksim import lspci --help lists its exit statuses.\n" + ExitStatusHelp(
                                                                                  {{ kExitBadInput,
                                                                                     "no subcommand, or bad usage" }}));
    CLI::App* lspci = import->add_subcommand(
        "lspci",
        "Turn the output of lspci -xxxx (or -xxx, -x; -v lines are skipped) into a raw or a [platform] scenario");
    lspci->footer(
        "--form raw (the default): one [bus, device, function, offset, dword] entry per dword that differs from "
        "default_byte 0xFF (what a function absent from the dump reads), under each device's lspci line kept as a "
        "comment. --form platform: the platform model's description, each key inferred from the register named in "
        "its comment, or the model's default where the dump does not show it. Both print a report on standard "
        "error: each function the module uses, found or missing, and what was inferred from which register. A "
        "line that is neither a device line, an indented line of lspci -v, nor 16 bytes of dump is refused with "
        "its line number.\n" +
        ExitStatusHelp({{kExitOk, "the scenario was written"},
                        {kExitFailure, "the scenario could not be written"},
                        {kExitBadInput, "the dump cannot be read or is malformed: nothing was written"}}));
    lspci->add_option("dump", opts->dump, "The saved output of lspci -xxxx (- reads standard input)")->required();
    lspci
        ->add_option("--form", opts->form, "raw (the register file, the default) or platform (the model's description)")
        ->check(CLI::IsMember({"raw", "platform"}));
    lspci->add_option("-o,--output", opts->output, "The scenario file to write (default -: standard output)");
    lspci->callback([opts]() { throw CLI::RuntimeError(ImportLspci(*opts)); });
}

}  // namespace linksim
