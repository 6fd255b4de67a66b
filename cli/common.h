// What the linksim commands share: exit statuses in --help, output files
// (with "-" for standard output), colour, the trace filters and the engine.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "emu/image.h"
#include "lib/engine.h"
#include "sim/model/boots.h"
#include "sim/reports/text_trace.h"

namespace linksim {

// Prints what went wrong and gives the exit status: bad input (a scenario or
// block file, an image, a layout the emulated machine cannot hold) when
// nothing could be run, else the failure of the simulation.
int ExitFor(const std::exception& e);
// The same, the message written to err (a batch's worker keeps it with its scenario's output).
int ExitFor(const std::exception& e, std::ostream& err);

// "Exit status: 0 ..., 1 ..." for a command's footer.
std::string ExitStatusHelp(const std::vector<std::pair<int, std::string>>& statuses);

// --color: "auto" (only on a terminal, and never with NO_COLOR set), "always" or "never".
void SetColorMode(const std::string& mode);
bool ColorWanted();

// Writes bytes to the file at path (replaced only once complete: see
// sim/core/output.h), or to standard output for "-". On failure prints what
// failed and returns false; the old file is then intact.
bool WriteOutput(const std::string& path, const std::string& bytes);

struct FilterArgs {
    std::vector<std::string> phases, devices, registers;
    bool no_progress = false;
};
void AddFilterOptions(CLI::App* cmd, FilterArgs& args);
sim::reports::TraceFilter MakeFilter(const FilterArgs& args);  // the options' checks let only valid values through

struct EngineArgs {
    std::string engine = "host";
    std::string image;  // empty: the image of this build
};
void AddEngineOptions(CLI::App* cmd, EngineArgs& args);
// The engine the options name (the library chooses it). Throws emu::ImageError
// for an image that cannot be loaded.
Engine EngineFor(const EngineArgs& args);

}  // namespace linksim
