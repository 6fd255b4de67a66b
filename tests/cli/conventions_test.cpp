// The command-line conventions of every linksim command: --version, exit
// statuses in --help and for scripts, "-" for standard output, failed writes,
// colour; and the commands for keeping scenarios: scenarios, check, import lspci.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "emu/image.h"
#include "sim/reports/text_trace.h"
#include "sim/scenario/bundled.h"
#include "sim/scenario/notation.h"
#include "tests/cli/linksim_cli.h"

// POSIX leaves it to the program to declare environ. RunWithStdout hands it to posix_spawn so that
// the child gets the same environment as this process.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using emutest::Finished;

using clitest::Has;
using clitest::Lines;
using clitest::Linksim;
using clitest::ReadFile;
using Files = clitest::TempDir;

// ---- filters and notation

TEST(Notation, DeviceSelectorsInLspciSyntax) {
    struct Case {
        const char* text;
        bool valid;
        std::optional<std::uint8_t> bus, dev, fn;
    };
    const Case cases[] = {
        {"00:14.2", true, 0x00, 0x14, 2},
        {"14.", true, std::nullopt, 0x14, std::nullopt},
        {"ff:", true, 0xFF, std::nullopt, std::nullopt},
        {"02.1", true, std::nullopt, 2, 1},
        {"0000:fe:02.5", true, 0xFE, 2, 5},
        {"*:0d.*", true, std::nullopt, 0x0D, std::nullopt},
        {"", true, std::nullopt, std::nullopt, std::nullopt},
        {"0001:00:14.0", false, {}, {}, {}},
        {"00:20.0", false, {}, {}, {}},
        {"00:14.8", false, {}, {}, {}},
        {"100:00.0", false, {}, {}, {}},
        {"zz:00.0", false, {}, {}, {}},
        {"1:2:3:4", false, {}, {}, {}},
    };
    for (const Case& c : cases) {
        const std::optional<sim::scenario::BdfSelector> s = sim::scenario::ParseBdfSelector(c.text);
        ASSERT_EQ(s.has_value(), c.valid) << c.text;
        if (!s) continue;
        EXPECT_EQ(s->bus, c.bus) << c.text;
        EXPECT_EQ(s->dev, c.dev) << c.text;
        EXPECT_EQ(s->fn, c.fn) << c.text;
    }
    EXPECT_EQ(sim::scenario::RegisterAt(0, 20, 2, 0xCC), "00:14.2 0cc");
    EXPECT_EQ(sim::reports::ParsePhaseCode("A7"), std::optional<std::uint8_t>(0xA7));
    EXPECT_EQ(sim::reports::ParsePhaseCode("0xaa"), std::optional<std::uint8_t>(0xAA));
    EXPECT_EQ(sim::reports::ParsePhaseCode("A7A"), std::nullopt);
    EXPECT_EQ(sim::reports::ParsePhaseCode("G1"), std::nullopt);
}

TEST(Filters, BadValuesAreRefusedBeforeAnythingRuns) {
    struct Case {
        std::vector<std::string> args;
        const char* words;
    };
    // The first three rows are values that cannot be parsed or found; the last has valid options
    // that do not go together. All end with status 2, the status for bad usage.
    const Case cases[] = {
        {{"run", "--bdf", "00:20.0"}, "not a [[bus]:][device][.[function]] selector: 00:20.0"},
        {{"run", "--phase", "AX"}, "not a phase code: AX"},
        {{"boot", "--reg", "NoSuchRegister"}, "no register of that name: NoSuchRegister"},
        {{"boot", "--trace", "--format", "jsonl"}, "--trace is for --format text"},
    };
    for (const Case& c : cases) {
        const Finished f = Linksim(c.args);
        EXPECT_EQ(f.status, 2) << c.words;
        EXPECT_TRUE(Has(f.err, c.words)) << f.err;
        // Nothing on standard output means that the command was refused before it reported any
        // event.
        EXPECT_EQ(f.out, "");
    }
}

TEST(Filters, NoProgressHidesTheBookkeepingAndTheFiltersApplyToJsonl) {
    const Finished all = Linksim({"run", "complete", "--format", "jsonl"});
    const Finished quiet = Linksim({"run", "complete", "--format", "jsonl", "--no-progress"});
    ASSERT_EQ(all.status, 0);
    ASSERT_EQ(quiet.status, 0);
    std::size_t bookkeeping = 0;
    for (const std::string& l : Lines(all.out)) {
        const auto j = nlohmann::json::parse(l);
        if (j["ev"] == "io" || j.value("reg", "") == "StatusRegister") ++bookkeeping;
    }
    EXPECT_EQ(Lines(quiet.out).size(), Lines(all.out).size() - bookkeeping);
    EXPECT_GT(bookkeeping, 100u);
    for (const std::string& l : Lines(quiet.out))
        EXPECT_FALSE(Has(l, "\"StatusRegister\"") || Has(l, "\"ev\":\"io\"")) << l;
    // In boot's report a filter asks for the accesses it selects.
    const Finished boot = Linksim({"boot", "--reg", "HubPortMaskA[1]", "--bdf", "00:14.2"});
    EXPECT_EQ(boot.status, 0);
    // Each line carries its event's number within the boot.
    EXPECT_TRUE(Has(boot.out,
                    "boot 4\n  #207  cfg   00:14.2 284 r32 0x00000000  HubPortMaskA[1]: Mask[12:0]=0x0\n"
                    "  #208  cfg   00:14.2 284 w32 0x00000000  HubPortMaskA[1]: unchanged\n"))
        << boot.out;
    // --reg takes a per-port register with or without its port.
    const Finished port = Linksim({"run", "complete", "--reg", "hubportmaska", "--no-progress"});
    EXPECT_TRUE(Has(port.out, "HubPortMaskA[0]: Mask[12:0] 0x0 -> 0x1ff2\n")) << port.out;
    EXPECT_TRUE(Has(port.out, "HubPortMaskA[1]: Mask[12:0] 0x0 -> 0x1ff2\n")) << port.out;
}

// ---- --version, --help, exit statuses

TEST(Conventions, VersionNamesTheImageAndItsDigest) {
    const Finished f = Linksim({"--version"});
    ASSERT_EQ(f.status, 0) << f.err;
    const std::string image = emu::BuiltImagePath();
    ASSERT_FALSE(image.empty());
    // The digest is computed by a separate program, so the test does not share code with what it
    // checks. sha256sum prints 64 hex digits and then the file name, hence the substr below.
    const Finished sum = emutest::RunProgram({"/usr/bin/sha256sum", image});
    ASSERT_EQ(sum.status, 0);
    EXPECT_EQ(f.out, "linksim 1.0.0\nimage: " + image + "\nimage sha256: " + sum.out.substr(0, 64) + "\n");
}

TEST(Conventions, EveryHelpListsItsExitStatuses) {
    const std::vector<std::vector<std::string>> commands = {{},
                                                            {"run"},
                                                            {"boot"},
                                                            {"diff"},
                                                            {"hostblock", "encode"},
                                                            {"hostblock", "decode"},
                                                            {"scenarios"},
                                                            {"check"},
                                                            {"import", "lspci"},
                                                            {"regs"},
                                                            {"code"}};
    for (const char* parent : {"hostblock", "import"}) {
        const Finished f = Linksim({parent, "--help"});
        EXPECT_EQ(f.status, 0) << parent;
        EXPECT_TRUE(Has(f.out, "Exit status:\n  2  no subcommand, or bad usage")) << parent << "\n" << f.out;
    }
    for (std::vector<std::string> c : commands) {
        c.push_back("--help");
        const Finished f = Linksim(c);
        EXPECT_EQ(f.status, 0) << c[0];
        EXPECT_TRUE(Has(f.out, "Exit status:\n  0  ")) << c[0] << "\n" << f.out;
        EXPECT_TRUE(Has(f.out, "\n  2  ")) << c[0] << "\n" << f.out;
    }
}

TEST(Conventions, RunsExitStatusSaysHowTheModuleEndedAsBootDoes) {
    struct Case {
        const char* scenario;
        int run, boot;
    };
    // The two columns are equal in each row: a script can change from run to boot without reading
    // the status differently. A halt that only asks for a reset counts as success, while a fatal
    // stop gives 3.
    const Case cases[] = {
        {"platform-default", 0, 0},    // the warm reset's halt: the caller carries on
        {"complete", 0, 0},            // a complete run
        {"platform-untrained", 3, 3},  // the fatal stop
        {"socket-link-down", 3, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Linksim({"run", c.scenario}).status, c.run) << c.scenario;
        EXPECT_EQ(Linksim({"boot", c.scenario}).status, c.boot) << c.scenario;
    }
}

TEST(Conventions, RunAndBootShareTheDefaultPlatform) {
    const Finished run = Linksim({"run", "--format", "jsonl"});
    const Finished boot = Linksim({"boot", "--format", "jsonl"});
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(boot.status, 0);
    // run's lines are those of boot 1, between {"ev":"boot","n":1} and boot 1's summary.
    const std::vector<std::string> b = Lines(boot.out);
    ASSERT_EQ(b.front(), "{\"ev\":\"boot\",\"n\":1}");
    std::vector<std::string> first;
    // Starts at 1 to skip the "boot" line and stops before the first summary, since neither of
    // these belongs to the output of run.
    for (std::size_t i = 1; i < b.size() && !Has(b[i], "\"ev\":\"boot_summary\""); ++i) first.push_back(b[i]);
    // Whole lines are compared in order, so run and the first boot must agree in each event and in
    // its formatting.
    EXPECT_EQ(Lines(run.out), first);
    EXPECT_EQ(Linksim({"run", "platform-default", "--format", "jsonl"}).out, run.out);
}

// Runs linksim with its standard output on path (a device such as /dev/full).
int RunWithStdout(const std::vector<std::string>& args, const std::string& path, std::string& err_path) {
    // posix_spawn takes pointers to modifiable characters, so the arguments are copied into
    // strings that this function owns. The pointers in cargs stay valid only while argv is left
    // unchanged, which is why the program path is inserted first.
    std::vector<std::string> argv = args;
    argv.insert(argv.begin(), LINKSIM_PATH);
    std::vector<char*> cargs;
    for (std::string& a : argv) cargs.push_back(a.data());
    // The argument list has to end with a null pointer, as posix_spawn is not given a count.
    cargs.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Opens path as descriptor 1 in the child only. Without O_CREAT the path must already exist,
    // as a device does.
    posix_spawn_file_actions_addopen(&actions, 1, path.c_str(), O_WRONLY, 0);
    // The file is created or emptied for each call, so a caller that uses the same err_path again
    // reads only the messages of the latest run.
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    // posix_spawn, unlike posix_spawnp, does not search PATH, so LINKSIM_PATH has to be a path to
    // the program.
    const int rc = posix_spawn(&pid, cargs[0], &actions, nullptr, cargs.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    // Once this returns the child has ended, and the caller can read its messages from err_path.
    waitpid(pid, &status, 0);
    // A child killed by a signal gives -1, the same as a failed start. No exit status can be
    // negative, so neither is mistaken for a result of linksim.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(Files, AFailedWriteOfTheOutputIsAnError) {
    std::string err = Path("err.txt");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"run"},
          {"boot", "--format", "jsonl"},
          {"scenarios"},
          {"hostblock", "encode", "complete", "-o", "-"},
          {"diff", "default", "speed-change"},
          {"regs", "--lspci"},
          {"import", "lspci", std::string(LINKINIT_SOURCE_DIR) + "/tests/cli/files/desktop-lspci-xxxx.txt"}}) {
        EXPECT_EQ(RunWithStdout(args, "/dev/full", err), 1) << args[0];
        EXPECT_TRUE(Has(ReadFile(err), "linksim: cannot write to standard output")) << args[0] << ReadFile(err);
    }
    const Finished f = Linksim({"hostblock", "encode", "complete", "-o", "/dev/full"});
    EXPECT_EQ(f.status, 1);
    EXPECT_TRUE(Has(f.err, "cannot write /dev/full")) << f.err;
}

TEST_F(Files, DashWritesStandardOutput) {
    const Finished block = Linksim({"hostblock", "encode", "--after-run", "complete", "-o", "-"});
    ASSERT_EQ(block.status, 0) << block.err;
    ASSERT_EQ(Linksim({"hostblock", "encode", "--after-run", "complete", "-o", Path("b.bin")}).status, 0);
    // Compares all bytes of the block, so an added line break or any report text on standard
    // output would show.
    EXPECT_EQ(block.out, ReadFile(Path("b.bin")));
    // Guards against "-" being taken for an ordinary file name.
    EXPECT_FALSE(fs::exists("-"));
    // A picture on standard output keeps it to itself: the report goes to standard error.
    const Finished dot = Linksim({"boot", "--dot", "-"});
    ASSERT_EQ(dot.status, 0) << dot.err;
    EXPECT_EQ(dot.out.rfind("graph topology {", 0), 0u) << dot.out;
    EXPECT_TRUE(Has(dot.out, "bus ff")) << dot.out;
    EXPECT_TRUE(Has(dot.out, "legend [label=")) << dot.out;
    EXPECT_TRUE(Has(dot.err, "summary: complete after 4 boots")) << dot.err;
    const Finished svg = Linksim({"boot", "--svg", "-"});
    ASSERT_EQ(svg.status, 0) << svg.err;
    EXPECT_TRUE(Has(svg.out, "<svg")) << svg.out;
    // Only one picture can go to standard output, so asking for both is bad usage.
    EXPECT_EQ(Linksim({"boot", "--svg", "-", "--dot", "-"}).status, 2);
}

TEST(Conventions, ColourOnlyWhenAskedOrOnATerminal) {
    // Looks for the escape character followed by a bracket, which begins a terminal colour
    // sequence.
    const auto colored = [](const Finished& f) { return Has(f.out, "\033["); };
    EXPECT_TRUE(colored(Linksim({"run", "--color", "always"})));
    // Here the option stands before the subcommand and in the form with an equals sign; the line
    // above has it after the subcommand as a separate word. Both must work.
    EXPECT_TRUE(colored(Linksim({"--color=always", "boot", "--trace"})));
    EXPECT_FALSE(colored(Linksim({"run", "--color", "never"})));
    EXPECT_FALSE(colored(Linksim({"run"}))) << "auto: standard output is a pipe here";
    ::setenv("NO_COLOR", "1", 1);
    const Finished no_color = Linksim({"run", "--color", "auto"});
    ::unsetenv("NO_COLOR");
    EXPECT_FALSE(colored(no_color));
    EXPECT_EQ(Linksim({"run", "--color", "sometimes"}).status, 2);
}

// ---- boots, hostblock --after-boots

TEST_F(Files, HostBlockAfterBootsIsTheBlockThatBootLeft) {
    const Finished boot = Linksim({"boot", "--format", "jsonl"});
    std::vector<std::string> results;
    for (const std::string& l : Lines(boot.out))
        if (Has(l, "\"ev\":\"result\"")) results.push_back(nlohmann::json::parse(l)["host_block"]);
    ASSERT_EQ(results.size(), 4u);
    for (unsigned n : {1u, 2u, 4u}) {
        const std::string out = Path("after" + std::to_string(n) + ".bin");
        ASSERT_EQ(
            Linksim({"hostblock", "encode", "--after-boots", std::to_string(n), "platform-default", "-o", out}).status,
            0);
        const std::string bytes = ReadFile(out);
        std::string hex;
        for (unsigned char c : bytes) {
            char b[3];
            std::snprintf(b, sizeof b, "%02x", c);
            hex += b;
        }
        EXPECT_EQ(hex, results[n - 1]) << n;
    }
    const Finished beyond =
        Linksim({"hostblock", "encode", "--after-boots", "5", "platform-default", "-o", Path("x.bin")});
    EXPECT_EQ(beyond.status, 3);
    EXPECT_TRUE(Has(beyond.err, "the boots ended after 4 boots (complete): there is no boot 5; nothing was written"))
        << beyond.err;
    EXPECT_FALSE(fs::exists(Path("x.bin")));
}

TEST(Boots, ARawScenariosResetLoopSaysWhy) {
    const Finished f = Linksim({"boot", "warm-reset"});
    EXPECT_EQ(f.status, 3);
    EXPECT_TRUE(Has(f.out,
                    "summary: reset loop: boot 5 would start from the state boot 4 started from, so the boots "
                    "would repeat for ever (a raw scenario's registers do not change at a reset, so its boots "
                    "repeat; a [platform] table models what the hardware does between boots)\n"))
        << f.out;
}

TEST(Diff, JsonlNamesTheBootTheEventTheRegisterAndTheFieldByName) {
    std::string text = ReadFile(std::string(LINKINIT_SOURCE_DIR) + "/scenarios/platform-default.toml");
    text.insert(text.find("linkSetupEnable = 1\n"), "hubPortMaskAll = 1\n");
    const std::string path = fs::temp_directory_path() / ("linksim-diff-" + std::to_string(::getpid()) + ".toml");
    std::ofstream(path) << text;
    const Finished host = Linksim({"diff", "platform-default", path, "--format", "jsonl"});
    const Finished image = Linksim({"diff", "platform-default", path, "--format", "jsonl", "--engine", "image"});
    fs::remove(path);
    EXPECT_EQ(host.status, 4) << host.err;
    EXPECT_EQ(image.status, 4) << image.err;
    EXPECT_EQ(image.out, host.out);
    const std::vector<std::string> lines = Lines(host.out);
    ASSERT_EQ(lines.size(), 9u) << host.out;
    EXPECT_EQ(
        lines[2],
        R"J({"ev":"first_difference","boot":2,"event":202,"status":2751856640,"in":"phase A4 (link status, node )J"
        R"J(ids and peers) step 06 (node ids and peers done)","a":{"ev":"cfg","dir":"w","width":32,"bus":0,"dev":20,)J"
        R"J("fn":2,"off":516,"value":0,"seq":202,"phase":164,"bdf":"00:14.2","reg":"HubPortMaskA[0]"},"b":{"ev":"cfg",)J"
        R"J("dir":"w","width":32,"bus":0,"dev":20,"fn":2,"off":516,"value":8178,"seq":202,"phase":164,"bdf":"00:14.2",)J"
        R"J("reg":"HubPortMaskA[0]"}})J");
    EXPECT_EQ(
        lines[7],
        R"J({"ev":"block_difference","field":"hubPortMaskAll","offset":10,"a":"00","b":"01","a_value":"0x00","b_value":"0x01"})J");
    EXPECT_EQ(lines[8], R"J({"ev":"diff_end","same":false,"registers":4,"block_bytes":1})J");
}

// ---- scenarios, check

TEST(Scenarios, ListsEveryBundledOneWithItsFormAndTheDefault) {
    const Finished f = Linksim({"scenarios"});
    ASSERT_EQ(f.status, 0);
    const std::vector<std::string> lines = Lines(f.out);
    ASSERT_EQ(lines.size(), sim::scenario::BundledScenarios().size() + 1);
    EXPECT_EQ(lines[0].rfind("NAME ", 0), 0u);
    const std::regex row(R"(^([a-z0-9-]+) +(raw|platform) +(.+)$)");
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[i], m, row)) << lines[i];
        const std::optional<sim::scenario::Scenario> s = sim::scenario::LoadBundled(m[1].str());
        ASSERT_TRUE(s) << lines[i];
        EXPECT_EQ(m[2].str(), s->platform ? "platform" : "raw") << lines[i];
        EXPECT_EQ(m[3].str().rfind(s->name, 0), 0u) << lines[i];
    }
    EXPECT_TRUE(Has(f.out,
                    "platform-default       platform  default model platform: two sockets and the I/O hub, "
                    "fully linked (what run and boot take without a scenario)\n"))
        << f.out;
}

TEST_F(Files, CheckHoldsEachFileToItsExpectTable) {
    std::vector<std::string> all;
    for (const auto& b : sim::scenario::BundledScenarios()) all.push_back(b.name);
    all.insert(all.begin(), "check");
    const Finished bundled = Linksim(all);
    EXPECT_EQ(bundled.status, 0) << bundled.out << bundled.err;
    EXPECT_TRUE(Has(bundled.out, "platform-default: as expected (complete after 4 boots)\n")) << bundled.out;

    std::string text = ReadFile(std::string(LINKINIT_SOURCE_DIR) + "/scenarios/platform-default.toml");
    text.replace(text.find("boots = 4"), 9, "boots = 5");
    const std::string changed = Write("changed.toml", text);
    const Finished differs = Linksim({"check", "complete", changed});
    EXPECT_EQ(differs.status, 4);
    EXPECT_EQ(differs.out, "complete: as expected (one run, end return)\n" + changed +
                               ": differs from its [expect] table (complete after 4 boots)\n"
                               "  expect.boots: 5 expected, the run gave 4\n"
                               "2 scenarios: 1 as expected, 1 differs\n");

    struct Bad {
        const char* text;
        const char* words;
    };
    const Bad bad[] = {
        {"name = \"x\"\n[expect]\nresetKind = 0\nfoo = 1\n", ":4: expect.foo: unknown key"},
        {"name = \"x\"\n[host_block]\nconfigBase = 0xE0000000\n", ": no [expect] table: nothing to check"},
        {"name = \"x\"\n[expect]\nboots = 2\n[host_block]\nconfigBase = 0xE0000000\n",
         ":3: expect.boots: only a [platform] scenario is booted"},
    };
    for (const Bad& b : bad) {
        const std::string path = Write("bad.toml", b.text);
        const Finished f = Linksim({"check", path, "complete"});
        EXPECT_EQ(f.status, 2) << b.text;
        EXPECT_TRUE(Has(f.err, path + b.words)) << f.err;
        EXPECT_TRUE(Has(f.out, "complete: as expected")) << "the other files are still checked";
    }
}

// The model platform as the tests boot it, with an [expect] table of its own.
std::string ModelWithExpect(const std::string& platform, const std::string& expect) {
    return "name = \"x\"\n[cpu]\ntopology_shift = 1\n[host_block]\nconfigBase = 0xE0000000\nsocket0Bus = 0xFF\n"
           "linkSetupEnable = 1\n[platform]\n" +
           platform + "[expect]\n" + expect;
}

// An [expect] table that cannot tell a board that boots from one that does not is refused, naming the line.
TEST_F(Files, CheckRefusesAnExpectTableThatCannotTellABootFromAFailure) {
    std::string never = ReadFile(std::string(LINKINIT_SOURCE_DIR) + "/scenarios/platform-never-ready.toml");
    const auto at = never.find("[expect]");
    ASSERT_NE(at, std::string::npos);
    const auto line = std::count(never.begin(), never.begin() + static_cast<std::ptrdiff_t>(at), '\n') + 1;
    never = never.substr(0, at) + "[expect]\nend = \"return\"\n";
    struct Bad {
        std::string text;
        std::string words;
    };
    const Bad bad[] = {
        {never,
         ":" + std::to_string(line) + ": expect: boots_end is absent: a [platform] scenario's [expect] must say"},
        {ModelWithExpect("", ""), ":9: expect: the table is empty: nothing to check"},
        {"name = \"x\"\n[host_block]\nconfigBase = 0xE0000000\n[expect]\n", ":4: expect: the table is empty"},
        {"name = \"x\"\n[host_block]\nconfigBase = 0xE0000000\n[expect]\nresetKind = 0\nfinal_speed = 3\n",
         ":6: expect.final_speed: only a [platform] scenario is booted; a raw scenario runs once"},
        {ModelWithExpect("", "boots_end = \"complete\"\nlinks = { socket9-hub = \"ready\" }\n"),
         ":11: expect.links.socket9-hub: unknown name (one of socket0-hub, socket1-hub, socket0-socket1)"},
        {ModelWithExpect("", "boots_end = \"complete\"\nregisters = [{ boot = 1, value = 0 }]\n"),
         ":11: expect.registers[0]: register is absent"},
    };
    for (const Bad& b : bad) {
        const std::string path = Write("bad.toml", b.text);
        const Finished f = Linksim({"check", path});
        EXPECT_EQ(f.status, 2) << b.text;
        EXPECT_TRUE(Has(f.err, path + b.words)) << b.words << "\n" << f.err;
        EXPECT_EQ(f.out, "") << "nothing is called as expected";
    }
}

// Links, node ids, the final speed and registers after a boot: each difference names the boot that shows it.
TEST_F(Files, CheckHoldsTheTopologyAndRegistersAfterABoot) {
    const std::string lost = "[[platform.faults]]\ntype = \"stops_answering\"\nnode = \"socket1\"\nafter_boot = 2\n";
    const std::string pass =
        Write("pass.toml",
              ModelWithExpect(lost,
                              "boots_end = \"degraded\"\nfinal_speed = 3\nlinks = { socket0-hub = \"ready\", "
                              "socket1-hub = \"down\" }\nnode_ids = { socket0 = 0, hub = 2 }\nregisters = [{ boot = 4, "
                              "register = [0xFF, 2, 1, 0x9C], mask = 0x00FF0000, value = 0x00F00000 }]\n"));
    const std::string fail = Write(
        "fail.toml",
        ModelWithExpect(lost,
                        "boots_end = \"complete\"\nfinal_speed = 2\nlinks = { socket1-hub = \"ready\" }\n"
                        "node_ids = { socket1 = 1 }\nresetKind = 1\nregisters = [{ boot = 3, register = [0xFF, 2, 1, "
                        "0x9C], value = 0x00C00000 }, { boot = 9, register = [0xFF, 2, 1, 0x9C], value = 0 }]\n"));
    const Finished f = Linksim({"check", pass, fail});
    EXPECT_EQ(f.status, 4) << f.err;
    EXPECT_EQ(f.out, pass +
                         ": as expected (degraded after 4 boots: the run completed, but socket1 does not answer "
                         "(from boot 3 on); link socket1-hub is down in boot 4 (socket1 does not answer); link "
                         "socket0-socket1 is down in boot 4 (socket1 does not answer))\n" +
                         fail +
                         ": differs from its [expect] table (degraded after 4 boots: the run completed, but "
                         "socket1 does not answer (from boot 3 on); link socket1-hub is down in boot 4 (socket1 "
                         "does not answer); link socket0-socket1 is down in boot 4 (socket1 does not answer))\n"
                         "  expect.boots_end: \"complete\" expected, the run gave \"degraded\"\n"
                         "  expect.final_speed: 2 expected, the boots ended at speed 3 (boot 4)\n"
                         "  expect.links.socket1-hub: \"ready\" expected, the boots left it \"down\" (boot 4)\n"
                         "  expect.node_ids.socket1: 1 expected, none was formed (boot 4)\n"
                         "  expect.registers[0]: ff:02.1 09c & 0xffffffff: 0x00c00000 expected, after boot 3 it "
                         "reads 0x00000000\n"
                         "  expect.registers[1]: ff:02.1 09c: no boot 9, the boots ended after 4\n"
                         "  expect.resetKind: 1 expected, the run gave 0 in boot 4\n"
                         "2 scenarios: 1 as expected, 1 differs\n");
}

// A directory is every scenario in it; --junit writes what a CI server shows, the evidence in each failure.
TEST_F(Files, CheckTakesADirectoryAndWritesAJUnitReport) {
    std::filesystem::create_directories(Path("boards"));
    Write("boards/a.toml", ReadFile(std::string(LINKINIT_SOURCE_DIR) + "/scenarios/platform-default.toml"));
    Write("boards/b.toml", ModelWithExpect("", "boots_end = \"complete\"\nboots = 3\n"));
    Write("boards/c.toml", ModelWithExpect("", ""));
    Write("boards/notes.txt", "not a scenario");
    const std::string xml = Path("report.xml");
    const Finished f = Linksim({"check", Path("boards"), "--junit", xml});
    EXPECT_EQ(f.status, 2) << "a bad file outweighs a difference";
    EXPECT_TRUE(Has(f.out, Path("boards/a.toml") + ": as expected (complete after 4 boots)\n")) << f.out;
    EXPECT_TRUE(
        Has(f.out, "  expect.boots: 3 expected, the run gave 4\n3 scenarios: 1 as expected, 1 differs, 1 bad\n"))
        << f.out;
    const std::string report = ReadFile(xml);
    for (const std::string& part :
         {std::string(
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites tests=\"3\" failures=\"1\" errors=\"1\">"),
          "<testcase classname=\"linksim.check\" name=\"" + Path("boards/a.toml") + "\"/>",
          std::string("<failure message=\"differs from its [expect] table (complete after 4 boots)\">expect.boots: 3 "
                      "expected, the run gave 4\n</failure>"),
          "<error message=\"" + Path("boards/c.toml") + ":9: expect: the table is empty: nothing to check\">"})
        EXPECT_TRUE(Has(report, part)) << part << "\n" << report;

    const Finished to_stdout = Linksim({"check", Path("boards/a.toml"), "--junit", "-"});
    EXPECT_EQ(to_stdout.status, 0) << to_stdout.err;
    EXPECT_TRUE(Has(to_stdout.out, "<testsuites tests=\"1\" failures=\"0\" errors=\"0\">")) << to_stdout.out;
    EXPECT_TRUE(Has(to_stdout.err, "as expected")) << "the report goes to standard error";
}

// ---- import lspci

// A dump as lspci -xxxx prints it: the device line, then 16 bytes per line.
std::string DumpOf(const std::string& header, const std::vector<std::pair<unsigned, std::uint32_t>>& dwords,
                   unsigned size) {
    // Bytes that no entry of dwords sets stay zero. Each entry needs its four bytes within size,
    // and size should be a multiple of 16, since the loop below prints full lines.
    std::vector<std::uint8_t> bytes(size, 0);
    for (const auto& [off, v] : dwords)
        for (unsigned i = 0; i < 4; ++i) bytes[off + i] = static_cast<std::uint8_t>(v >> (8 * i));
    std::string out = header + "\n";
    for (unsigned off = 0; off < size; off += 16) {
        char b[8];
        std::snprintf(b, sizeof b, off < 0x100 ? "%02x:" : "%03x:", off);
        out += b;
        for (unsigned i = 0; i < 16; ++i) {
            std::snprintf(b, sizeof b, " %02x", bytes[off + i]);
            out += b;
        }
        out += "\n";
    }
    // The blank line separates this device from the next, so the results of several calls can
    // simply be joined.
    return out + "\n";
}

TEST_F(Files, ImportLspciMakesARawScenarioThatRuns) {
    const std::string dump =
        DumpOf("00:14.0 Host bridge: Device 1e1e:4a10 (rev 13)", {{0x00, 0x4A101E1E}, {0x08, 0x06000013}}, 4096) +
        DumpOf("ff:02.1 System peripheral: Device 1e1e:2c40 (rev 05)",
               {{0x00, 0x2C401E1E}, {0x08, 0x06000005}, {0x80, 0x04000001}}, 256);  // lspci -xxx: 256 bytes
    const std::string in = Write("board.txt", dump);
    const std::string out = Path("board.toml");
    const Finished f = Linksim({"import", "lspci", in, "-o", out});
    ASSERT_EQ(f.status, 0) << f.err;
    const std::string toml = ReadFile(out);
    EXPECT_TRUE(Has(toml,
                    "  # 00:14.0 Host bridge: Device 1e1e:4a10 (rev 13)\n  [0x00, 0x14, 0, 0x000, 0x4A101E1E],\n"
                    "  [0x00, 0x14, 0, 0x004, 0x00000000],\n  [0x00, 0x14, 0, 0x008, 0x06000013],\n"))
        << toml.substr(0, 600);
    EXPECT_TRUE(Has(toml, "  [0xFF, 0x02, 1, 0x080, 0x04000001],\n")) << toml;
    EXPECT_FALSE(Has(toml, "[0xFF, 0x02, 1, 0x100,")) << "nothing beyond the 256 bytes lspci -xxx dumped";
    EXPECT_TRUE(Has(toml, "default_byte = 0xFF")) << toml;
    const Finished run = Linksim({"run", out, "--bdf", "00:14.0", "--no-progress"});
    EXPECT_TRUE(run.status == 0 || run.status == 3) << run.err;
    EXPECT_TRUE(Has(run.out, "cfg   00:14.0 002 r16 0x4a10      DeviceId\n")) << run.out;
    // Standard output for -.
    EXPECT_EQ(Linksim({"import", "lspci", in, "-o", "-"}).out, toml);
}

TEST_F(Files, ImportLspciReadsADumpThatStartsWithAByteOrderMark) {
    const std::string dump = DumpOf("00:14.0 Host bridge", {{0x00, 0x4A101E1E}}, 32);
    const Finished plain = Linksim({"import", "lspci", Write("dump.txt", dump), "-o", "-"});
    const Finished marked = Linksim({"import", "lspci", Write("dump.txt", "\xEF\xBB\xBF" + dump), "-o", "-"});
    ASSERT_EQ(marked.status, 0) << marked.err;
    EXPECT_EQ(marked.out, plain.out);
}

// What linksim would refuse to read is never written: a dump whose scenario
// would pass the input limit is refused, and the old file stays.
TEST_F(Files, ImportLspciRefusesAScenarioLargerThanLinksimReads) {
    std::string dump;
    char line[80];
    for (unsigned f = 0; f < 7200; ++f) {
        std::snprintf(line, sizeof line, "%02x:%02x.%u x\n", f >> 8, f >> 3 & 0x1F, f & 7);
        dump += line;
        for (unsigned off = 0; off < 0x100; off += 16) {
            std::snprintf(line, sizeof line, "%02x: 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10\n", off);
            dump += line;
        }
        dump += "\n";
    }
    const std::string in = Write("big.txt", dump);
    const std::string out = Write("keep.toml", "# the old scenario\n");
    const Finished f = Linksim({"import", "lspci", in, "-o", out});
    EXPECT_EQ(f.status, 2);
    EXPECT_TRUE(Has(f.err, in + ": the scenario would be ")) << f.err;
    EXPECT_TRUE(Has(f.err, " bytes, larger than the limit of 16 MiB linksim reads; nothing was written")) << f.err;
    EXPECT_EQ(ReadFile(out), "# the old scenario\n");
}

TEST_F(Files, ImportLspciRefusesAMalformedDumpWithTheLine) {
    const std::string good = DumpOf("00:14.0 Host bridge", {}, 32);
    struct Case {
        std::string text;
        const char* words;
    };
    const Case cases[] = {
        {"00: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n",
         ":1: a line of bytes without the device line before it"},
        {"00:14.0 x\n10: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n", ":2: offset 10 where 0 bytes were dumped"},
        {"00:14.0 x\n00: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n", ":2: neither a device line"},
        {"0001:00:14.0 x\n", ":1: PCI domain 0001"},
        {"00:20.0 x\n", ":1: device 20 is above 1f"},
        {good + good, ":5: 00:14.0 is dumped twice"},
        {"Capabilities: [40] Power Management\n", ":1: neither a device line"},
        {"", ": no device in the dump"},
        {"00:14.0 " + std::string(200000, 'x') + "\n", ":1: a line of 200008 characters is no line of lspci"},
    };
    for (const Case& c : cases) {
        const std::string in = Write("dump.txt", c.text);
        const Finished f = Linksim({"import", "lspci", in, "-o", Path("s.toml")});
        EXPECT_EQ(f.status, 2) << c.words;
        EXPECT_TRUE(Has(f.err, in + c.words)) << f.err;
        EXPECT_FALSE(fs::exists(Path("s.toml"))) << c.words;
    }
}

}  // namespace
