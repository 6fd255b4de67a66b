// The linksim subcommands; each file registers its own.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace linksim {

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;     // the simulation itself failed (for example a refused access)
constexpr int kExitBadInput = 2;    // a bad scenario or block file: nothing was run
constexpr int kExitIncomplete = 3;  // the module did not complete: a fatal stop, or boots without a complete run
constexpr int kExitDiffers = 4;     // linksim diff: the two runs differ; linksim check: a scenario differs
constexpr int kExitDegraded =
    5;  // linksim boot: the run completed, but a declared node or cabled link is out of service

// The linksim command line: parses argv, runs the command and gives the exit
// status (version: what --version prints).
int Main(int argc, char** argv, const std::string& version);

void AddRunCommand(CLI::App& app);
void AddBootCommand(CLI::App& app);
void AddHostBlockCommand(CLI::App& app);
void AddDiffCommand(CLI::App& app);
void AddScenariosCommand(CLI::App& app);
void AddCheckCommand(CLI::App& app);
void AddImportCommand(CLI::App& app);
void AddSweepCommand(CLI::App& app);
void AddCoverageCommand(CLI::App& app);
void AddRegsCommand(CLI::App& app);
void AddCodeCommand(CLI::App& app);

}  // namespace linksim
