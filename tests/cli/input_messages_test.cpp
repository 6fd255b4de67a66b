// What linksim says about input it refuses: the key's own line, a required
// key called absent, standard input read once, an empty input, a key set
// twice. Every case exits with status 2 and runs nothing.
#include <gtest/gtest.h>

#include "tests/cli/linksim_cli.h"

namespace {

using clitest::Has;
using clitest::TempDir;
using emutest::Finished;

const char* const kPlatform = "[host_block]\nconfigBase = 0xE0000000\nsocket0Bus = 0xFF\n[platform]\n";

TEST_F(TempDir, RefusedInputIsDescribedAsItIs) {
    const std::string scenario = Write("s.toml", kPlatform);
    struct Case {
        std::string name;
        std::string shell;  // run by /bin/sh, LINKSIM standing for the program
        std::string words;
    };
    const Case cases[] = {
        {"standard input read twice", "LINKSIM diff - - < " + scenario,
         "<stdin>: standard input was read already for an earlier argument; give this scenario file as a file"},
        {"an empty standard input", "LINKSIM run - < /dev/null",
         "<stdin>: the scenario is empty: it gives no key at all"},
        {"an empty file", "LINKSIM boot " + Write("empty.toml", ""), Path("empty.toml") + ": the scenario is empty"},
        {"only comments", "LINKSIM run " + Write("comments.toml", "# nothing\n\n"),
         Path("comments.toml") + ": the scenario is empty"},
        {"a key set twice", "LINKSIM boot --set requestedSpeed=1 --set requestedSpeed=2 " + scenario,
         "--set requestedSpeed=2: requestedSpeed is set twice; give it one --set"},
        {"an absent socket0Bus",
         "LINKSIM boot " + Write("nobus.toml", "name = \"x\"\n[host_block]\nconfigBase = 0xE0000000\n[platform]\n"),
         Path("nobus.toml") +
             ":2: host_block.socket0Bus: absent, so 0; the platform model keeps the socket buses apart"},
        {"two sockets of one node id, on the key's line",
         "LINKSIM boot " +
             Write("ids.toml", std::string(kPlatform) + "[platform.socket1]\nrevision = 5\n\nnode_id = 0\n"),
         Path("ids.toml") + ":8: platform.socket1.node_id: the two sockets have the same node id"},
    };
    for (const Case& c : cases) {
        std::string command = c.shell;
        command.replace(command.find("LINKSIM"), 7, LINKSIM_PATH);
        const Finished f = emutest::RunProgram({"/bin/sh", "-c", command});
        EXPECT_EQ(f.status, 2) << c.name << "\n" << f.err;
        EXPECT_TRUE(Has(f.err, "linksim: " + c.words)) << c.name << "\n" << f.err;
        EXPECT_TRUE(f.out.empty()) << c.name << ": nothing was run\n" << f.out.substr(0, 200);
    }
}

}  // namespace
