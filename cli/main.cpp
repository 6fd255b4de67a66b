// linksim: run the linkinit firmware module against simulated platforms.
#include <cerrno>
#include <cstring>
#include <iostream>

#include <CLI/CLI.hpp>

#include "cli/commands.h"
#include "cli/common.h"
#include "cli/image_digest.h"
#include "emu/image.h"

namespace {

std::string VersionText() {
    // CLI11 ends the text with a newline.
    std::string s = std::string("linksim ") + LINKSIM_VERSION + "\n";
    const std::string image = emu::BuiltImagePath();
    if (image.empty() || std::string(LINKSIM_IMAGE_SHA256).empty()) return s + "image: none in this build";
    return s + "image: " + image + "\nimage sha256: " + LINKSIM_IMAGE_SHA256;
}

// Everything printed must have reached standard output: a full disk or a
// pipe nobody reads is an error, never success.
int Finish(int status) {
    std::cout.flush();
    if (!std::cout) {
        std::cerr << "linksim: cannot write to standard output: " << std::strerror(errno) << "\n";
        return status == 0 ? linksim::kExitFailure : status;
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"linksim: runs the linkinit coherent-link firmware against simulated platforms and shows every "
                 "register access it makes"};
    app.require_subcommand(1);
    app.fallthrough();  // --color after the command's own options too
    app.set_version_flag("--version", [] { return VersionText(); }, "Print the version and the SHA-256 of the image");
    std::string color = "auto";
    app.add_option("--color", color, "Colour the text output: auto (on a terminal, unless NO_COLOR is set), always or never")
        ->check(CLI::IsMember({"auto", "always", "never"}))
        ->each([](const std::string& mode) { linksim::SetColorMode(mode); });
    app.footer(linksim::ExitStatusHelp({{linksim::kExitOk, "success"},
                                        {linksim::kExitFailure, "the simulation failed or the output could not be written"},
                                        {linksim::kExitBadInput, "bad input or usage"},
                                        {linksim::kExitIncomplete, "the module did not complete (see each command)"},
                                        {linksim::kExitDiffers, "linksim diff, linksim check: a difference"},
                                        {linksim::kExitDegraded, "linksim boot: completed degraded (a declared node or link out of service)"}}));
    linksim::AddRunCommand(app);
    linksim::AddBootCommand(app);
    linksim::AddHostBlockCommand(app);
    linksim::AddDiffCommand(app);
    linksim::AddScenariosCommand(app);
    linksim::AddCheckCommand(app);
    linksim::AddImportCommand(app);
    linksim::AddSweepCommand(app);
    linksim::AddCoverageCommand(app);
    linksim::AddRegsCommand(app);
    linksim::AddCodeCommand(app);
    try {
        app.parse(argc, argv);
    } catch (const CLI::RuntimeError& e) {
        return Finish(e.get_exit_code());
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return Finish(code == 0 ? 0 : linksim::kExitBadInput);
    } catch (const std::exception& e) {
        // What a command did not expect still ends with a message, never an abort.
        return Finish(linksim::ExitFor(e));
    }
    return Finish(0);
}
