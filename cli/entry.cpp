// The linksim command line, shared by the program and the fuzz target that
// drives it in-process.
#include <CLI/CLI.hpp>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>

#include "cli/commands.h"
#include "cli/common.h"

namespace linksim {
namespace {

// Everything printed must have reached standard output: a full disk or a
// pipe nobody reads is an error, never success.
int Finish(int status) {
    std::cout.flush();
    if (!std::cout) {
        std::cerr << "linksim: cannot write to standard output: " << std::strerror(errno) << "\n";
        // A difference that could not be shown is no verdict: only the output's failure is.
        return status == 0 || status == kExitDiffers ? kExitFailure : status;
    }
    return status;
}

}  // namespace

int Main(int argc, char** argv, const std::string& version) {
    // A file-size limit makes a write fail (EFBIG) instead of killing linksim halfway through an output.
    std::signal(SIGXFSZ, SIG_IGN);
    CLI::App app{
        "linksim: runs the linkinit coherent-link firmware against simulated platforms and shows every "
        "register access it makes"};
    app.require_subcommand(1);
    app.fallthrough();  // --color after the command's own options too
    app.set_version_flag(
        "--version", [version] { return version; }, "Print the version and the SHA-256 of the image");
    std::string color = "auto";
    app.add_option("--color", color,
                   "Colour the text output: auto (on a terminal, unless NO_COLOR is set), always or never")
        ->check(CLI::IsMember({"auto", "always", "never"}))
        ->each([](const std::string& mode) { SetColorMode(mode); });
    app.footer(
        ExitStatusHelp({{kExitOk, "success"},
                        {kExitFailure, "the simulation failed or the output could not be written"},
                        {kExitBadInput, "bad input or usage"},
                        {kExitIncomplete, "the module did not complete (see each command)"},
                        {kExitDiffers, "linksim diff, linksim check: a difference"},
                        {kExitDegraded, "linksim boot: completed degraded (a declared node or link out of service)"}}));
    AddRunCommand(app);
    AddBootCommand(app);
    AddHostBlockCommand(app);
    AddDiffCommand(app);
    AddScenariosCommand(app);
    AddCheckCommand(app);
    AddImportCommand(app);
    AddSweepCommand(app);
    AddCoverageCommand(app);
    AddRegsCommand(app);
    AddCodeCommand(app);
    try {
        app.parse(argc, argv);
    } catch (const CLI::RuntimeError& e) {
        return Finish(e.get_exit_code());
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return Finish(code == 0 ? 0 : kExitBadInput);
    } catch (const std::exception& e) {
        // What a command did not expect still ends with a message, never an abort.
        return Finish(ExitFor(e));
    }
    return Finish(0);
}

}  // namespace linksim
