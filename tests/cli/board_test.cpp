// From a real board and back: lspci dumps imported in both forms with their
// report, the register state after any boot, its export and the round trip,
// a board's dump held against the simulation, the lookups, and --set on
// every command that takes a scenario.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sim/scenario/bundled.h"
#include "tests/cli/linksim_cli.h"

namespace {

namespace fs = std::filesystem;
using clitest::Has;
using clitest::Linksim;
using clitest::ReadFile;
using emutest::Finished;
using Board = clitest::TempDir;

std::string Fixture(const std::string& name) { return std::string(LINKINIT_SOURCE_DIR) + "/tests/cli/files/" + name; }

// ---- import

// Two ordinary machines, neither of which has this platform's sockets or hub:
// a desktop dumped as root (4096 bytes per function), a laptop dumped with
// lspci -v -x without root (64 bytes per function, the details indented).
TEST_F(Board, DumpsOfOrdinaryMachinesImportInBothFormsWithAReport) {
    struct Case {
        const char* dump;
        const char* form;
        std::vector<std::string> report;
    };
    const std::string another = "another device: ";
    const Case cases[] = {
        {"desktop-lspci-xxxx.txt",
         "raw",
         {"8 functions, 4096 bytes each", "    00:14.0  hub identity         another device: 1f4b:51ed rev 01",
          "    00:14.1  hub scratch          missing", "  0 of 25 found",
          "warning: socket0Bus is not set: the module looks for socket 0 on bus 00 and socket 1 on bus ff; 00:00.0 "
          "answers there (00:00.0 Host bridge: Device 1f4b:4610 (rev 02)) and will be taken for socket 0",
          "warning: the dump shows none of the functions the module uses"}},
        {"desktop-lspci-xxxx.txt",
         "platform",
         {"socket0Bus: no socket of this platform in the dump; the model's usual 0xff",
          "  platform.hub.device_id = 0x4A10    not in the dump (00:14.0 does not answer as the platform's hub)"}},
        {"laptop-lspci-v-x-no-root.txt",
         "raw",
         {"7 functions, 64 bytes each",
          "warning: 7 functions are dumped with 64 bytes only (lspci -x, or lspci run without root): everything "
          "above 0x3f reads as all ones"}},
        {"laptop-lspci-v-x-no-root.txt", "platform", {"  platform.socket1.node_id = 1 ", "7 functions, 64 bytes each"}},
    };
    for (const Case& c : cases) {
        const std::string out = Path(std::string(c.form) + ".toml");
        const Finished f = Linksim({"import", "lspci", Fixture(c.dump), "--form", c.form, "-o", out});
        ASSERT_EQ(f.status, 0) << c.dump << " " << c.form << "\n" << f.err;
        for (const std::string& line : c.report)
            EXPECT_TRUE(Has(f.err, line)) << c.dump << " " << c.form << ": " << line << "\n" << f.err;
        EXPECT_TRUE(f.out.empty()) << "the scenario went to the file, the report to standard error";
        // The raw form holds the board's bytes; the platform form boots through every reset.
        const Finished boot = Linksim({"boot", out});
        if (std::string(c.form) == "platform")
            EXPECT_EQ(boot.status, 0) << boot.out << boot.err;
        else
            EXPECT_NE(boot.status, 2) << boot.err;
    }
    // Without -o the scenario goes to standard output.
    const Finished f = Linksim({"import", "lspci", Fixture("laptop-lspci-v-x-no-root.txt")});
    EXPECT_EQ(f.status, 0);
    EXPECT_TRUE(Has(f.out, "  # 00:14.0 USB controller: Device 1f4b:02ed\n  [0x00, 0x14, 0, 0x000, 0x02ED1F4B],\n"))
        << f.out;
    EXPECT_FALSE(Has(f.out, "Kernel driver")) << "the indented lines of lspci -v are no registers";
}

TEST_F(Board, ASocketOfThePlatformSetsSocket0BusInTheRawForm) {
    // Socket 0 alone on bus 0x7f; a device of another maker on bus 0x80 is not taken for one.
    const std::string dump = ReadFile(Fixture("desktop-lspci-xxxx.txt")) +
                             "7f:00.0 Host bridge: Device 1e1e:2c40 (rev 05)\n"
                             "00: 1e 1e 40 2c 00 00 00 00 05 00 00 06 00 00 00 00\n\n"
                             "80:00.0 Ethernet controller: Device 1fc2:8125\n"
                             "00: c2 1f 25 81 00 00 00 00 00 00 00 02 00 00 00 00\n";
    const Finished f = Linksim({"import", "lspci", Write("board.txt", dump)});
    ASSERT_EQ(f.status, 0) << f.err;
    EXPECT_TRUE(Has(f.out, "socket0Bus = 0x7F  # inferred: 7f:00.0 answers as a socket of this platform\n")) << f.out;
    EXPECT_TRUE(Has(f.err, "    7f:00.0  socket global        found 1e1e:2c40 rev 05 (16 bytes dumped")) << f.err;
    EXPECT_FALSE(Has(f.err, "socket0Bus is not set")) << f.err;
}

// ---- regs, export and the round trip

// Every bundled scenario: the state after its last boot, written as lspci
// -xxxx prints it, imported, gives the same register file again (its
// power-on state written out the same way, byte for byte).
TEST_F(Board, ExportImportRoundTripHoldsOnEveryBundledScenario) {
    for (const sim::scenario::BundledScenario& b : sim::scenario::BundledScenarios()) {
        const Finished exported = Linksim({"regs", b.name, "--lspci", "-o", Path("board.txt")});
        ASSERT_EQ(exported.status, 0) << b.name << ": " << exported.err;
        const std::string dump = ReadFile(Path("board.txt"));
        ASSERT_TRUE(Has(dump, "\n00: ") || dump.find(" 00: ") == std::string::npos) << b.name;
        const Finished imported = Linksim({"import", "lspci", Path("board.txt"), "-o", Path("board.toml")});
        ASSERT_EQ(imported.status, 0) << b.name << ": " << imported.err;
        const Finished again = Linksim({"regs", Path("board.toml"), "--after-boots", "0", "--lspci"});
        ASSERT_EQ(again.status, 0) << b.name << ": " << again.err;
        EXPECT_TRUE(again.out == dump) << b.name << ": the imported register file differs from the exported one";
    }
}

TEST_F(Board, APlatformImportOfTheDefaultPlatformsEndBootsToTheSameEnd) {
    ASSERT_EQ(Linksim({"regs", "platform-default", "--lspci", "-o", Path("end.txt")}).status, 0);
    const Finished f = Linksim({"import", "lspci", Path("end.txt"), "--form", "platform", "-o", Path("end.toml")});
    ASSERT_EQ(f.status, 0) << f.err;
    for (const char* inferred :
         {"  platform.hub.strap_speed = 3       from 00:14.2 0x0d0 HubSpeedStraps LinkSpeed[1:0] + 1",
          "  platform.socket1.node_id = 1       from 00:11.0 0x0cc..0x0d8",
          "  platform.socket0.warm_reset_seed = 0x03 from ff:00.0 0x0c0 SocketConfig Configured[14:8]",
          "  link socket0-socket1: cabled; socket0 port 1 up, ready (ff:02.5 0x080 LinkStatus)", "  19 of 25 found"})
        EXPECT_TRUE(Has(f.err, inferred)) << inferred << "\n" << f.err;
    // The dump holds no HostBlock: the options are the caller's, as the board's boot code passes them.
    const Finished imported = Linksim({"boot", Path("end.toml"), "--set", "linkSetupEnable=1"});
    const Finished original = Linksim({"boot", "platform-default"});
    EXPECT_EQ(imported.status, 0) << imported.out;
    // The straps already select speed 3, so no speed change is needed on the way.
    EXPECT_TRUE(Has(imported.out, "summary: complete after 3 boots\n")) << imported.out;
    auto nodes = [](const std::string& out) {
        const std::size_t at = out.find("  final link speed");
        return out.substr(at, out.find("  links:") - at);
    };
    EXPECT_EQ(nodes(imported.out), nodes(original.out)) << "the same speed and nodes at the end";
    for (const char* link : {"    socket0 port 0 -- hub port 0       ready, speed 3 (ratio 24)",
                             "    socket1 port 0 -- hub port 1       ready, speed 3 (ratio 24)",
                             "    socket0 port 1 -- socket1 port 1   ready, speed 3 (ratio 24)"}) {
        EXPECT_TRUE(Has(original.out, link)) << link;
        EXPECT_TRUE(Has(imported.out, link)) << link << "\n" << imported.out;
    }
}

// A board dumped before the firmware runs: the platform form boots as the
// platform it was dumped from, a link that did not train included.
TEST_F(Board, APlatformImportOfAPowerOnDumpBootsAsThePlatformItCameFrom) {
    struct Case {
        const char* scenario;
        const char* summary;
    };
    const Case cases[] = {
        {"platform-default", "summary: complete after 4 boots\n"},
        {"platform-untrained",
         "summary: fatal stop in boot 1: fatal stop E1/02 (event #72): a present socket fails its link check"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Linksim({"regs", c.scenario, "--after-boots", "0", "--lspci", "-o", Path("board.txt")}).status, 0);
        const Finished f =
            Linksim({"import", "lspci", Path("board.txt"), "--form", "platform", "-o", Path("board.toml")});
        ASSERT_EQ(f.status, 0) << f.err;
        const Finished imported = Linksim({"boot", Path("board.toml"), "--set", "linkSetupEnable=1"});
        const Finished original = Linksim({"boot", c.scenario});
        EXPECT_TRUE(Has(original.out, c.summary)) << original.out;
        EXPECT_TRUE(Has(imported.out, c.summary)) << c.scenario << "\n" << imported.out << f.err;
    }
    EXPECT_TRUE(Has(ReadFile(Path("board.toml")),
                    "[[platform.faults]]  # cabled, but both ends read down in the dump\n"
                    "type = \"link_never_trains\"\nlink = \"socket0-socket1\"\n"));
}

TEST(Regs, TheStateAfterEachBootDecodedWithItsLastWrite) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {{"--after-boots", "0", "platform-default", "ff:00.0", "SocketConfig"},
         {"registers at power-on, before any boot",
          "  0x0c0.l 0x00000003        SocketConfig: Done[15]=0 Configured[14:8]=0x0 Seed[7:0]=0x3\n"
          "      never written by the module\n"}},
        {{"--after-boots", "1", "platform-default", "ff:00.0", "0xc0.l"},
         {"registers after boot 1, before the warm reset it asked for",
          "  0x0c0.l 0x00008300        SocketConfig: Done[15]=1 Configured[14:8]=0x3 Seed[7:0]=0x0\n"
          "      last written in boot 1, event 200 (phase A4 (link status, node ids and peers) step 06"}},
        // The straps move with the speed change after boot 2, so boot 3 sees them at speed 3.
        {{"--after-boots", "2", "platform-default", "00:14.2", "d0"},
         {"  0x0d0.l 0x00000000        HubSpeedStraps: LinkSpeed[1:0]=0x0\n"}},
        {{"--after-boots", "3", "platform-default", "00:14.2", "hubspeedstraps"},
         {"HubSpeedStraps: LinkSpeed[1:0]=0x2\n"}},
        {{"platform-default", "00:14.2", "0xd0.w"}, {"  0x0d0.w 0x0002            (not in the register catalogue)\n"}},
        {{"platform-default", "ff:02.1"},
         {"ff:02.1  socket port 0 phy\n", "PhyControl: HighSpeed[23]=1", "FrequencyRatios:"}},
        // A 64-bit register, by a name or an offset inside it.
        {{"platform-default", "00:10.1", "HubRouteTable"},
         {"  0x080.q 0x0000000010000001  HubRouteTable: ", "Enable[0]=1\n      last written in boot 4, event 478"}},
        {{"platform-default", "00:10.1", "0x84"}, {"  0x080.q 0x0000000010000001  HubRouteTable: "}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"regs"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Finished f = Linksim(args);
        EXPECT_EQ(f.status, 0) << f.err;
        for (const std::string& line : c.lines) EXPECT_TRUE(Has(f.out, line)) << line << "\n" << f.out;
    }
    // JSON Lines: every register with its fields and its last write, then the end.
    const Finished j = Linksim({"regs", "platform-default", "ff:02.1", "PhyControl", "--format", "jsonl"});
    ASSERT_EQ(j.status, 0);
    const std::vector<std::string> lines = clitest::Lines(j.out);
    ASSERT_EQ(lines.size(), 2u) << j.out;
    const auto reg = nlohmann::json::parse(lines[0]);
    EXPECT_EQ(reg["reg"], "PhyControl");
    EXPECT_EQ(reg["bdf"], "ff:02.1");
    EXPECT_EQ(reg["fields"]["HighSpeed"], 1);
    EXPECT_EQ(reg["written"]["boot"], 4);
    EXPECT_EQ(nlohmann::json::parse(lines[1])["ev"], "regs_end");
}

TEST(Regs, BadAddressesAndBootsAreRefusedWithTheReason) {
    struct Case {
        std::vector<std::string> args;
        const char* words;
    };
    const Case cases[] = {
        {{"regs", "platform-default", "ff:02.1", "PhyContrl"},
         "PhyContrl: no register of that name in the catalogue; did you mean PhyControl?"},
        {{"regs", "platform-default", "ff:02.1", "0x6e.l"}, "an offset of a 32-bit register is a multiple of 4"},
        {{"regs", "platform-default", "ff:02.1", "6c.x"}, "the width after '.' is b, w or l"},
        {{"regs", "platform-default", "zz:02.1"}, "zz:02.1: not a [[bus]:][device][.[function]] selector"},
        {{"regs", "platform-default", "ff:02.3"},
         "no function matching the selector is held by the platform after boot 4"},
        {{"regs", "platform-default", "--after-boots", "5"},
         "--after-boots 5: the boots ended after 4 (complete after 4 boots)"},
        {{"regs", "--catalog", "LinkStatu"}, "--catalog LinkStatu: no register of that name; did you mean LinkStatus?"},
        {{"regs", "platform-default", "ff:02.1", "--lspci"}, "--lspci writes the whole configuration space"},
    };
    for (const Case& c : cases) {
        const Finished f = Linksim(c.args);
        EXPECT_EQ(f.status, 2) << c.words;
        EXPECT_TRUE(Has(f.err, c.words)) << f.err;
        EXPECT_TRUE(f.out.empty()) << c.words;
    }
}

// ---- lookups

TEST(Lookups, CodesRegistersAndStatusValuesAreNamed) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* words;
    };
    const Case cases[] = {
        {{"code", "E1", "02"}, 0, "fatal E1/02: a present socket fails its link check\n"},
        {{"code", "0xe1"}, 0, "  fatal E1/05: the hub port leading to a socket received no parameters"},
        {{"code", "A5", "09"},
         0,
         "phase A5: link speed phase\nstep 09: speed differs from the strap speed: reset requested\n"},
        {{"code", "a5"}, 0, "  step 01: frequency selection\n"},
        {{"code", "--status", "0xA7020003"},
         0,
         "StatusRegister 0xa7020003: phase A7 (electrical programming and hub link settings) step 02"},
        {{"code", "--status", "E1030000"}, 0, "ErrorRegister 0xe1030000: fatal E1/03: the hub fails its link check\n"},
        {{"code", "B3"}, 2, "B3: neither a phase or exit code"},
        {{"code", "A5", "7F"}, 2, "step 7F: no step of that number in phase A5"},
        {{"code", "E1", "09"}, 2, "fatal E1/09: no fatal stop the module makes"},
        {{"code", "--status", "0x12345678"}, 2, "bits 31:24 (12) are neither a phase"},
        {{"code", "--status", "xyz"}, 2, "not a 32-bit hex value"},
        {{"regs", "--catalog", "linkstatus"},
         0,
         "hub port 1 phy (00:0d.1)\n  0x840 32  LinkStatus                 Ready[26] Bit1[1] LinkUp[0]\n"},
    };
    for (const Case& c : cases) {
        const Finished f = Linksim(c.args);
        EXPECT_EQ(f.status, c.status) << c.words << f.err;
        EXPECT_TRUE(Has(c.status == 0 ? f.out : f.err, c.words)) << f.out << f.err;
    }
    const Finished all = Linksim({"regs", "--catalog"});
    EXPECT_EQ(all.status, 0);
    EXPECT_TRUE(Has(all.out, "socket global (socket bus:00.0)\n")) << all.out.substr(0, 300);
}

// ---- a board's dump against the simulation

TEST_F(Board, DiffOfADumpNamesEachRegisterThatDiffersWithItsLastWrite) {
    ASSERT_EQ(Linksim({"regs", "platform-default", "--lspci", "-o", Path("end.txt")}).status, 0);
    const Finished same = Linksim({"diff", "platform-default", Path("end.txt")});
    EXPECT_EQ(same.status, 0) << same.out << same.err;
    EXPECT_TRUE(Has(same.out, "functions the module uses: none differs\n")) << same.out;

    // The board left socket 0 port 0's PhyControl without its bit 7 (0x88 -> 0x08 at ff:02.1 0x6c).
    std::string dump = ReadFile(Path("end.txt"));
    const std::size_t fn = dump.find("ff:02.1 ");
    ASSERT_NE(fn, std::string::npos);
    const std::size_t line = dump.find("\n60: ", fn);
    ASSERT_NE(line, std::string::npos);
    ASSERT_EQ(dump.substr(line + 40, 3), " 88") << dump.substr(line, 60);
    dump.replace(line + 40, 3, " 08");
    const Finished f = Linksim({"diff", "platform-default", Write("board.txt", dump)});
    EXPECT_EQ(f.status, 4) << f.err;
    EXPECT_TRUE(Has(f.out,
                    "1 differs\n  ff:02.1 06c  simulated 0x00802088  board 0x00802008  PhyControl: Bit7[7] 1 -> 0\n"
                    "      simulated: last written in boot 4, event 236 (phase A5 (link speed phase) step 00)\n"))
        << f.out;
    const Finished j = Linksim({"diff", "platform-default", Path("board.txt"), "--format", "jsonl"});
    EXPECT_EQ(j.status, 4);
    const auto first = nlohmann::json::parse(clitest::Lines(j.out).front());
    EXPECT_EQ(first["ev"], "board_register_difference");
    EXPECT_EQ(first["written"]["event"], 236);
    // After boot 1 the simulated platform has not reached the speed of the dump.
    const Finished early = Linksim({"diff", "platform-default", Path("end.txt"), "--after-boots", "1"});
    EXPECT_EQ(early.status, 4);
    EXPECT_TRUE(Has(early.out, "HubSpeedStraps: LinkSpeed[1:0] 0x0 -> 0x2")) << early.out;
    // Usage that cannot hold.
    EXPECT_TRUE(Has(Linksim({"diff", "platform-default", Path("end.txt"), "--set-b", "requestedSpeed=2"}).err,
                    "--set-b: " + Path("end.txt") + " is a board's dump"));
    EXPECT_EQ(Linksim({"diff", "platform-default", "platform-default", "--after-boots", "1"}).status, 2);
}

// ---- --set on every command that takes a scenario

TEST_F(Board, SetWorksOnEveryCommandWithTheKeysAndErrorsOfBoot) {
    struct Case {
        std::vector<std::string> args;
        const char* words;  // in the output of a good setting
    };
    const Case cases[] = {
        {{"run", "platform-default", "--set", "platform.hub.revision=0x10", "--reg", "RevisionId", "--bdf", "00:14.0"},
         "0x10"},
        {{"check", "complete", "--set", "requestedSpeed=2"}, "complete"},
        {{"regs", "platform-default", "00:14.0", "RevisionId", "--set", "platform.hub.revision=0x10"}, "0x008.b 0x10 "},
        {{"diff", "platform-default", "platform-default", "--set-b", "platform.hub.strap_speed=2"}, "first difference"},
        {{"hostblock", "encode", "default", "--set", "requestedSpeed=2", "-o", "-"}, ""},
        {{"boot", "platform-default", "--set", "platform.hub.strap_speed=3"}, "complete"},
    };
    for (const Case& c : cases) {
        const Finished f = Linksim(c.args);
        EXPECT_NE(f.status, 2) << c.args[0] << ": " << f.err;
        EXPECT_TRUE(Has(f.out, c.words)) << c.args[0] << ": " << f.out;
        // The same command with a key that is no key: status 2 and the nearest key.
        std::vector<std::string> bad = c.args;
        for (std::string& a : bad)
            if (a.find('=') != std::string::npos) a = "platform.hub.revison=0x10";
        const Finished b = Linksim(bad);
        EXPECT_EQ(b.status, 2) << c.args[0];
        EXPECT_TRUE(Has(b.err, "platform.hub.revison=0x10: platform.hub.revison: unknown platform-model parameter"))
            << b.err;
        EXPECT_TRUE(Has(b.err, "did you mean platform.hub.revision?")) << c.args[0] << ": " << b.err;
    }
    const Finished encoded = Linksim({"hostblock", "encode", "default", "--set", "requestedSpeed=2", "-o", "-"});
    const Finished plain = Linksim({"hostblock", "encode", "default", "-o", "-"});
    EXPECT_NE(encoded.out, plain.out) << "the setting reaches the block";
}

}  // namespace
