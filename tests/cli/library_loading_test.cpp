// The emulator library is loaded when the image engine runs, and only then:
// the dynamic loader's own account (LD_DEBUG=libs) of what a command loads.
#include <gtest/gtest.h>

#include "tests/cli/linksim_cli.h"

namespace {

using clitest::Has;
using emutest::Finished;

Finished WithLoaderLog(std::vector<std::string> args) {
    args.insert(args.begin(), {"/usr/bin/env", "LD_DEBUG=libs", LINKSIM_PATH});
    return emutest::RunProgram(args);
}

TEST(LibraryLoading, OnlyTheImageEngineLoadsTheEmulator) {
    struct Case {
        std::vector<std::string> args;
        bool loads;
    };
    const Case cases[] = {
        {{"--version"}, false},
        {{"boot"}, false},
        {{"run", "--no-progress"}, false},
        {{"sweep", "--vary", "requestedSpeed=1..2", "-j", "1"}, false},
        {{"run", "--engine", "image"}, true},
        {{"boot", "--engine", "image"}, true},
    };
    for (const Case& c : cases) {
        const Finished f = WithLoaderLog(c.args);
        std::string command;
        for (const std::string& a : c.args) command += " " + a;
        EXPECT_EQ(f.status, 0) << command << "\n" << f.err.substr(0, 2000);
        EXPECT_EQ(Has(f.err, "libunicorn"), c.loads) << "linksim" << command;
    }
}

}  // namespace
