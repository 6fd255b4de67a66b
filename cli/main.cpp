// linksim: run the linkinit firmware module against simulated platforms.
#include <CLI/CLI.hpp>

#include "cli/commands.h"

int main(int argc, char** argv) {
    CLI::App app{"linksim: runs the linkinit coherent-link firmware against simulated platforms and shows every "
                 "register access it makes"};
    app.require_subcommand(1);
    linksim::AddRunCommand(app);
    linksim::AddBootCommand(app);
    linksim::AddHostBlockCommand(app);
    linksim::AddDiffCommand(app);
    try {
        app.parse(argc, argv);
    } catch (const CLI::RuntimeError& e) {
        return e.get_exit_code();
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return code == 0 ? 0 : linksim::kExitBadInput;
    } catch (const std::exception& e) {
        // What a command did not expect still ends with a message, never an abort.
        return linksim::ReportError(e);
    }
    return 0;
}
