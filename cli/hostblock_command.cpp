// linksim hostblock: the 0x44B-byte block a C caller or a test rig passes, to and from files.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>

#include "cli/commands.h"
#include "cli/scenario_arg.h"
#include "sim/host_engine.h"
#include "sim/input.h"
#include "sim/model/make_platform.h"
#include "sim/reports/host_block_dump.h"

namespace linksim {
namespace {

struct HostBlockOptions {
    std::string scenario;
    std::string output;
    std::string block;
    bool after_run = false;
};

int Encode(const HostBlockOptions& o) {
    sim::Scenario scenario;
    sim::RunResult run;
    try {
        scenario = ResolveScenario(o.scenario);
        if (o.after_run) run = sim::RunHostEngine(scenario);
    } catch (const std::exception& e) {
        return ReportError(e);
    }
    sim::HostBlockBytes block = scenario.host_block;
    if (o.after_run) {
        if (run.how == sim::EndHow::kFault) {
            std::cerr << "linksim: the run was stopped: " << run.fault << "\n";
            return kExitFailure;
        }
        block = run.block;
    }
    std::ofstream out(o.output, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
    out.close();
    if (!out) {
        std::cerr << "linksim: cannot write " << o.output << ": " << std::strerror(errno) << "\n";
        return kExitFailure;
    }
    return kExitOk;
}

int Decode(const HostBlockOptions& o) {
    std::string bytes;
    try {
        bytes = sim::ReadInput(o.block, "block file");
    } catch (const std::exception& e) {
        return ReportError(e);
    }
    if (bytes.size() != sim::kHostBlockSize) {
        std::cerr << "linksim: " << sim::InputName(o.block) << ": a HostBlock is exactly " << sim::kHostBlockSize
                  << " bytes (0x44b), this file has " << bytes.size() << "\n";
        return kExitBadInput;
    }
    sim::HostBlockBytes block{};
    std::memcpy(block.data(), bytes.data(), block.size());
    sim::model::WriteHostBlockDump(std::cout, block);
    return kExitOk;
}

}  // namespace

void AddHostBlockCommand(CLI::App& app) {
    auto opts = std::make_shared<HostBlockOptions>();
    CLI::App* hb = app.add_subcommand("hostblock", "Write a scenario's HostBlock to a file, or print one");
    hb->require_subcommand(1);
    CLI::App* encode = hb->add_subcommand(
        "encode", "Write the 0x44B bytes of the HostBlock the scenario hands the module, as a C caller would pass it");
    encode->add_option("scenario", opts->scenario,
                       "Scenario TOML file (- reads standard input), or the name of a bundled scenario (" + BundledNamesHelp() + ")")
        ->required();
    encode->add_option("-o,--output", opts->output, "The block file to write")->required();
    encode->add_flag("--after-run", opts->after_run,
                     "Write the block as one run of the module left it (context records and results filled in)");
    encode->callback([opts]() { throw CLI::RuntimeError(Encode(*opts)); });
    CLI::App* decode = hb->add_subcommand(
        "decode", "Print every named field of a 0x44B-byte block file, its context records and its decoded results");
    decode->add_option("block", opts->block, "The block file (exactly 0x44B bytes; - reads standard input)")->required();
    decode->callback([opts]() { throw CLI::RuntimeError(Decode(*opts)); });
}

}  // namespace linksim
