#include "cli/common.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "cli/commands.h"
#include "emu/image_engine.h"
#include "sim/core/output.h"
#include "sim/scenario/input.h"

namespace linksim {
namespace {

// Shared by the whole process. Values other than "always" and "never" act as "auto", because
// ColorWanted compares only with those two.
std::string color_mode = "auto";

}  // namespace

int ExitFor(const std::exception& e) { return ExitFor(e, std::cerr); }

int ExitFor(const std::exception& e, std::ostream& err) {
    err << "linksim: " << e.what() << "\n";
    const bool bad_input = dynamic_cast<const sim::scenario::InputError*>(&e) != nullptr ||
                           dynamic_cast<const emu::ImageError*>(&e) != nullptr ||
                           dynamic_cast<const emu::LayoutError*>(&e) != nullptr;
    return bad_input ? kExitBadInput : kExitFailure;
}

// Each status takes a line of its own, as in "  0  no difference" for the pair 0 and "no
// difference". The text has no final newline, and a caller that puts prose before it supplies the
// newline between them.
std::string ExitStatusHelp(const std::vector<std::pair<int, std::string>>& statuses) {
    std::string s = "Exit status:";
    for (const auto& [code, meaning] : statuses) s += "\n  " + std::to_string(code) + "  " + meaning;
    return s;
}

void SetColorMode(const std::string& mode) { color_mode = mode; }

// An explicit mode wins over the environment and the terminal. An empty NO_COLOR counts as unset.
// Only standard output is examined, so a caller printing to another stream must test that itself.
bool ColorWanted() {
    if (color_mode == "always") return true;
    if (color_mode == "never") return false;
    const char* no_color = std::getenv("NO_COLOR");
    if (no_color != nullptr && no_color[0] != '\0') return false;
    return ::isatty(STDOUT_FILENO) == 1;
}

bool WriteOutput(const std::string& path, const std::string& bytes) {
    if (path == "-") {  // main reports a failed write of standard output
        std::cout.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return true;
    }
    try {
        sim::core::WriteOutputFile(path, bytes);
    } catch (const sim::core::OutputError& e) {
        std::cerr << "linksim: " << e.what() << "\n";
        return false;
    }
    return true;
}

void AddFilterOptions(CLI::App* cmd, FilterArgs& args) {
    cmd->add_option("--phase", args.phases,
                    "Show only the events while this phase is current (a phase code in hex: A7, 0xAA); repeatable")
        ->check(CLI::Validator(
            [](std::string& v) { return sim::reports::ParsePhaseCode(v) ? std::string() : "not a phase code: " + v; },
            "PHASE"));
    cmd->add_option("--bdf", args.devices,
                    "Show only the configuration accesses of these devices, in lspci's -s syntax "
                    "[[bus]:][device][.[function]] in hex (00:14.2, 14., ff:, 02.1); repeatable")
        ->check(CLI::Validator(
            [](std::string& v) {
                return sim::scenario::ParseBdfSelector(v) ? std::string()
                                                          : "not a [[bus]:][device][.[function]] selector: " + v;
            },
            "BDF"));
    cmd->add_option("--reg", args.registers,
                    "Show only the accesses of this register, by its name in the register catalogue (PhyControl, "
                    "LinkStatus; any case; a per-port register with or without [0]/[1]); repeatable")
        ->check(CLI::Validator(
            [](std::string& v) {
                return sim::reports::IsRegisterName(v) ? std::string() : "no register of that name: " + v;
            },
            "NAME"));
    cmd->add_flag("--no-progress", args.no_progress,
                  "Hide the progress bookkeeping (progress port output and StatusRegister accesses); a heading "
                  "names each phase instead");
}

sim::reports::TraceFilter MakeFilter(const FilterArgs& args) {
    sim::reports::TraceFilter f;
    for (const std::string& p : args.phases) f.phases.push_back(*sim::reports::ParsePhaseCode(p));
    for (const std::string& d : args.devices) f.devices.push_back(*sim::scenario::ParseBdfSelector(d));
    f.registers = args.registers;
    f.hide_progress = args.no_progress;
    return f;
}

void AddEngineOptions(CLI::App* cmd, EngineArgs& args) {
    cmd->add_option("--engine", args.engine,
                    "What runs: host (the module's host build, the default) or image (the flat image, instruction by "
                    "instruction on an emulated 32-bit x86 processor); both give the same traces")
        ->check(CLI::IsMember({"host", "image"}));
    cmd->add_option("--image", args.image,
                    "With --engine image: the linkinit.bin to run instead of this build's; its link addresses are "
                    "read from the linkinit_image.h beside it");
}

Engine EngineFor(const EngineArgs& args) { return Engine::Named(args.engine, args.image); }

}  // namespace linksim
