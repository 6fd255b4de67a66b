// The linksim subcommands; each file registers its own.
#pragma once

#include <CLI/CLI.hpp>

#include <exception>

namespace linksim {

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;   // the simulation itself failed (for example a refused access)
constexpr int kExitBadInput = 2;  // a bad scenario or block file: nothing was run
constexpr int kExitIncomplete = 3;  // linksim boot: the boots ended without a complete run
constexpr int kExitDiffers = 4;     // linksim diff: the two runs differ

// Prints "linksim: WHAT" for an exception out of a command and returns its
// exit status: kExitBadInput for bad input (a scenario or block file, an
// image, a layout the emulated machine cannot hold), else kExitFailure.
int ReportError(const std::exception& e);

void AddRunCommand(CLI::App& app);
void AddBootCommand(CLI::App& app);
void AddHostBlockCommand(CLI::App& app);
void AddDiffCommand(CLI::App& app);

}  // namespace linksim
