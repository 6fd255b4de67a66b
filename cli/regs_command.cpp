// linksim regs: the register state after any boot, its export as an lspci
// dump, and the register catalogue.
#include <iostream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "cli/commands.h"
#include "cli/common.h"
#include "cli/scenario_arg.h"
#include "cli/settings.h"
#include "regs/catalog.h"
#include "sim/core/nearest.h"
#include "sim/reports/regs_state.h"
#include "sim/reports/text_trace.h"
#include "sim/scenario/lspci.h"

namespace linksim {
namespace {

using linkinit::regs::RegisterInfo;

struct RegsOptions {
    std::string scenario = kDefaultScenario;
    std::string bdf, reg;
    std::optional<unsigned> after_boots;
    unsigned max_boots = 8;
    std::string format = "text";
    bool lspci = false;
    std::string output = "-";
    std::optional<std::string> catalog;  // --catalog, with the name it may give ("" lists everything)
    std::string catalog_name;
    std::vector<std::string> set;
    EngineArgs engine;
};

std::string Fields(const RegisterInfo& r) {
    std::string s;
    for (unsigned i = 0; i < r.fieldCount; ++i) {
        const auto& f = r.fields[i];
        s +=
            std::string(i == 0 ? "" : " ") + f.name +
            (f.high == f.low ? sim::scenario::Format("[%u]", f.high) : sim::scenario::Format("[%u:%u]", f.high, f.low));
    }
    return s;
}

int Catalog(const RegsOptions& o) {
    const std::string& name = *o.catalog;
    std::vector<const RegisterInfo*> rows;
    for (const RegisterInfo& r : linkinit::regs::kCatalog)
        if (name.empty() || sim::reports::RegisterNameMatches(name, r)) rows.push_back(&r);
    if (rows.empty()) {
        std::cerr << "linksim: --catalog " << name << ": no register of that name"
                  << sim::core::DidYouMean(name, sim::reports::RegisterNames()) << "\n";
        return kExitBadInput;
    }
    std::string out;
    const char* last = nullptr;
    for (const RegisterInfo* r : rows) {
        if (o.format == "jsonl") {
            nlohmann::ordered_json j;
            j["ev"] = "catalog_register";
            j["function"] = r->function;
            j["dev"] = r->dev;
            j["fn"] = r->fn;
            j["off"] = r->offset;
            j["width"] = r->width;
            j["reg"] = r->name;
            nlohmann::ordered_json fields = nlohmann::ordered_json::array();
            for (unsigned i = 0; i < r->fieldCount; ++i)
                fields.push_back({{"name", r->fields[i].name}, {"high", r->fields[i].high}, {"low", r->fields[i].low}});
            j["fields"] = fields;
            out += j.dump() + "\n";
            continue;
        }
        if (last == nullptr || std::string(last) != r->function) {
            // The socket functions are on each socket's bus, the hub's on bus 0.
            const bool hub = r->dev >= 13;
            out += std::string(r->function) + " (" + (hub ? "00:" : "socket bus:") +
                   sim::scenario::DevFn(r->dev, r->fn) + ")\n";
            last = r->function;
        }
        out += sim::scenario::Format("  0x%03x %2u  %-26s ", r->offset, r->width, r->name) + Fields(*r) + "\n";
    }
    std::cout << out;
    return kExitOk;
}

int Regs(const RegsOptions& o) {
    if (o.catalog) {
        if (o.lspci || !o.bdf.empty() || o.after_boots || !o.set.empty() || o.scenario != kDefaultScenario) {
            std::cerr << "linksim: --catalog lists the register catalogue and takes only a register name; "
                         "leave out the scenario and the other options\n";
            return kExitBadInput;
        }
        return Catalog(o);
    }
    if (o.lspci && (!o.bdf.empty() || o.format != "text")) {
        std::cerr << "linksim: --lspci writes the whole configuration space; it takes no BDF, register or --format\n";
        return kExitBadInput;
    }
    if (!o.lspci && o.output != "-") {
        std::cerr << "linksim: -o is for --lspci; the registers go to standard output\n";
        return kExitBadInput;
    }
    sim::reports::RegisterState state;
    std::vector<sim::reports::RegisterRow> rows;
    std::string name;
    try {
        sim::scenario::Scenario scenario = ResolveScenario(o.scenario);
        ApplySettings(scenario, o.set, "--set ");
        name = scenario.name.empty() ? o.scenario : scenario.name;
        std::optional<sim::scenario::BdfSelector> selector;
        std::optional<sim::reports::RegisterAddress> address;
        if (!o.bdf.empty()) {
            selector = sim::scenario::ParseBdfSelector(o.bdf);
            if (!selector)
                throw sim::scenario::InputError(
                    o.bdf + ": not a [[bus]:][device][.[function]] selector (ff:02.1, 00:14., ff:)");
        }
        if (!o.reg.empty()) address = sim::reports::ParseRegisterAddress(o.reg);
        state = sim::reports::StateAfterBoot(scenario, o.after_boots, {o.max_boots, EngineFor(o.engine).Runner(), {}});
        if (state.log.end == sim::model::BootsEnd::kFault) {
            std::cerr << "linksim: boot " << state.log.boots.size() << " was stopped: " << state.log.detail << "\n";
            return kExitFailure;
        }
        if (!o.lspci) rows = sim::reports::SelectRegisters(state, selector, address);
    } catch (const std::exception& e) {
        return ExitFor(e);
    }
    if (o.lspci) return WriteOutput(o.output, sim::scenario::DumpText(state.spaces)) ? kExitOk : kExitFailure;
    if (o.format == "jsonl")
        sim::reports::WriteRegistersJsonl(std::cout, state, rows);
    else
        sim::reports::WriteRegisters(std::cout, state, rows, name);
    return kExitOk;
}

}  // namespace

void AddRegsCommand(CLI::App& app) {
    auto opts = std::make_shared<RegsOptions>();
    CLI::App* regs = app.add_subcommand("regs",
                                        "Show the registers the platform holds after a boot, export them as "
                                        "an lspci dump, or list the register catalogue");
    regs->footer(
        "Boots the scenario as linksim boot does and shows the state the run of boot N left, before the reset that "
        "follows it (--after-boots 0: the power-on state, nothing run; without it: after the last boot). Registers "
        "are addressed as setpci addresses them: BDF ff:02.1 (or a selector such as ff: or 14.), then an offset "
        "with an optional width (0x9c.l, 6c, 50.w) or a register name (PhyControl); a BDF alone shows every named "
        "register of its functions. Each register is decoded by field, with the boot and event that last wrote "
        "it. --lspci writes every function that does not read all ones as lspci -xxxx prints it; linksim import "
        "lspci reads it back.\n" +
        ExitStatusHelp({{kExitOk, "the registers were shown or written"},
                        {kExitFailure, "the simulation failed, or the output could not be written"},
                        {kExitBadInput, "bad input or usage, or no boot N: nothing was shown"}}));
    regs->add_option("scenario", opts->scenario,
                     std::string("Scenario TOML file (- reads standard input) or a bundled name (default: ") +
                         kDefaultScenario + ")");
    regs->add_option("bdf", opts->bdf, "The function(s), in lspci's -s syntax: ff:02.1, 00:14., ff:");
    regs->add_option("reg", opts->reg, "A register: a hex offset as setpci takes it (0x9c.l, 6c.w) or a name");
    regs->add_option("--after-boots", opts->after_boots,
                     "Show the state after boot N (0: at power-on; default: "
                     "after the last boot)")
        ->check(CLI::Range(0u, 1000u));
    regs->add_option("--max-boots", opts->max_boots, "Boot limit without --after-boots (default 8)")
        ->check(CLI::Range(1u, 1000u));
    regs->add_option("--format", opts->format,
                     "Output: text or jsonl (one \"register\" line per register, then \"regs_end\")")
        ->check(CLI::IsMember({"text", "jsonl"}));
    regs->add_flag("--lspci", opts->lspci, "Write the whole configuration space as an lspci -xxxx dump");
    regs->add_option("-o,--output", opts->output, "With --lspci: the file to write (default -: standard output)");
    CLI::Option* catalog =
        regs->add_option("--catalog", opts->catalog_name,
                         "List the register catalogue (function, offset, width, fields); with NAME only that register")
            ->expected(0, 1);
    AddSetOption(regs, opts->set, "--set", "before booting");
    AddEngineOptions(regs, opts->engine);
    regs->callback([opts, catalog]() {
        if (catalog->count() > 0) opts->catalog = opts->catalog_name;
        throw CLI::RuntimeError(Regs(*opts));
    });
}

}  // namespace linksim
