// The emulator library is loaded when the image engine runs, and libdw when
// source lines are shown, and only then: the dynamic loader's own account
// (LD_DEBUG=libs) of what a command loads.
#include <gtest/gtest.h>

#include "tests/cli/linksim_cli.h"

namespace {

using clitest::Has;
using emutest::Finished;

Finished WithLoaderLog(std::vector<std::string> args) {
    args.insert(args.begin(), {"/usr/bin/env", "LD_DEBUG=libs", LINKSIM_PATH});
    return emutest::RunProgram(args);
}

TEST(LibraryLoading, OnlyTheImageEngineLoadsTheEmulatorAndOnlySourceLinesLoadLibdw) {
    struct Case {
        std::vector<std::string> args;
        bool emulator, libdw;
    };
    const Case cases[] = {
        {{"--version"}, false, false},
        {{"boot"}, false, false},
        {{"run", "--no-progress"}, false, false},
        {{"run", "default", "--format", "jsonl"}, false, false},
        {{"sweep", "--vary", "requestedSpeed=1..2", "-j", "1"}, false, false},
        {{"run", "--engine", "image"}, true, false},
        {{"boot", "--engine", "image"}, true, false},
        {{"run", "--engine", "image", "--source", "--no-progress"}, true, true},
    };
    for (const Case& c : cases) {
        const Finished f = WithLoaderLog(c.args);
        std::string command;
        for (const std::string& a : c.args) command += " " + a;
        EXPECT_EQ(f.status, 0) << command << "\n" << f.err.substr(0, 2000);
        EXPECT_EQ(Has(f.err, "libunicorn"), c.emulator) << "linksim" << command;
        EXPECT_EQ(Has(f.err, "libdw"), c.libdw) << "linksim" << command;
        EXPECT_EQ(Has(f.err, "libelf"), c.libdw) << "linksim" << command;
    }
}

}  // namespace
