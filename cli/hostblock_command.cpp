// linksim hostblock: the 0x44B-byte block a C caller or a test rig passes, to and from files.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>

#include "cli/commands.h"
#include "cli/common.h"
#include "cli/scenario_arg.h"
#include "cli/settings.h"
#include "sim/core/host_engine.h"
#include "sim/model/boots.h"
#include "sim/model/make_platform.h"
#include "sim/reports/host_block_dump.h"
#include "sim/scenario/input.h"

namespace linksim {
namespace {

struct HostBlockOptions {
    std::string scenario;
    std::string output;
    std::string block;
    bool after_run = false;
    unsigned after_boots = 0;      // 0: not asked for
    std::vector<std::string> set;  // KEY=VALUE
};

int Encode(const HostBlockOptions& o) {
    sim::scenario::Scenario scenario;
    try {
        scenario = ResolveScenario(o.scenario);
        ApplySettings(scenario, o.set, "--set ");
    } catch (const std::exception& e) {
        return ExitFor(e);
    }
    sim::core::HostBlockBytes block = scenario.host_block;
    if (o.after_run) {
        sim::core::RunResult run;
        try {
            run = Engine().Run(scenario);  // the default engine
        } catch (const std::exception& e) {
            return ExitFor(e);
        }
        if (run.how == sim::core::EndHow::kFault) {
            std::cerr << "linksim: the run was stopped: " << run.fault << "\n";
            return kExitFailure;
        }
        block = run.block;
    }
    if (o.after_boots != 0) {
        sim::model::BootLog log;
        try {
            log = sim::model::RunBoots(scenario, {o.after_boots, {}});
        } catch (const std::exception& e) {
            return ExitFor(e);
        }
        if (log.end == sim::model::BootsEnd::kFault) {
            std::cerr << "linksim: boot " << log.boots.size() << " was stopped: " << log.detail << "\n";
            return kExitFailure;
        }
        // Fewer boots than asked for: nothing is written rather than a block of another boot.
        if (log.boots.size() < o.after_boots) {
            std::cerr << "linksim: the boots ended after " << log.boots.size()
                      << (log.boots.size() == 1 ? " boot" : " boots") << " (" << sim::model::BootsEndName(log.end)
                      << "): there is no boot " << o.after_boots << "; nothing was written\n";
            return kExitIncomplete;
        }
        block = log.boots.back().run.block;
    }
    const std::string bytes(reinterpret_cast<const char*>(block.data()), block.size());
    return WriteOutput(o.output, bytes) ? kExitOk : kExitFailure;
}

int Decode(const HostBlockOptions& o) {
    std::string bytes;
    try {
        bytes = sim::scenario::ReadInput(o.block, "block file");
    } catch (const std::exception& e) {
        return ExitFor(e);
    }
    if (bytes.size() != sim::core::kHostBlockSize) {
        std::cerr << "linksim: " << sim::scenario::InputName(o.block) << ": a HostBlock is exactly "
                  << sim::core::kHostBlockSize << " bytes (0x44b), this file has " << bytes.size() << "\n";
        return kExitBadInput;
    }
    sim::core::HostBlockBytes block{};
    std::memcpy(block.data(), bytes.data(), block.size());
    sim::reports::WriteHostBlockDump(std::cout, block);
    return kExitOk;
}

}  // namespace

void AddHostBlockCommand(CLI::App& app) {
    auto opts = std::make_shared<HostBlockOptions>();
    CLI::App* hb = app.add_subcommand("hostblock", "Write a scenario's HostBlock to a file, or print one");
    hb->require_subcommand(1);
    hb->footer("linksim hostblock encode --help and decode --help list their exit statuses.\n" +
               ExitStatusHelp({{kExitBadInput, "no subcommand, or bad usage"}}));
    CLI::App* encode = hb->add_subcommand(
        "encode", "Write the 0x44B bytes of the HostBlock the scenario hands the module, as a C caller would pass it");
    encode
        ->add_option("scenario", opts->scenario,
                     "Scenario TOML file (- reads standard input), or the name of a bundled scenario (" +
                         BundledNamesHelp() + ")")
        ->required();
    encode->add_option("-o,--output", opts->output, "The block file to write (-: standard output)")->required();
    auto* after_run =
        encode->add_flag("--after-run", opts->after_run,
                         "Write the block as one run of the module left it (context records and results filled in)");
    AddSetOption(encode, opts->set, "--set", "before encoding (and running)");
    encode
        ->add_option("--after-boots", opts->after_boots,
                     "Write the block as boot N left it, booting as linksim boot does (the caller zeroes the results "
                     "before each boot)")
        ->check(CLI::Range(1u, 1000u))
        ->excludes(after_run);
    encode->footer(
        ExitStatusHelp({{kExitOk, "the block was written"},
                        {kExitFailure, "the run was stopped by the simulator, or the block could not be written"},
                        {kExitBadInput, "bad input: nothing was written"},
                        {kExitIncomplete, "--after-boots N: the boots ended before boot N"}}));
    encode->callback([opts]() { throw CLI::RuntimeError(Encode(*opts)); });
    CLI::App* decode = hb->add_subcommand(
        "decode", "Print every named field of a 0x44B-byte block file, its context records and its decoded results");
    decode->add_option("block", opts->block, "The block file (exactly 0x44B bytes; - reads standard input)")
        ->required();
    decode->footer(ExitStatusHelp({{kExitOk, "the block was printed"},
                                   {kExitFailure, "the output could not be written"},
                                   {kExitBadInput, "the file cannot be read or is no HostBlock"}}));
    decode->callback([opts]() { throw CLI::RuntimeError(Decode(*opts)); });
}

}  // namespace linksim
