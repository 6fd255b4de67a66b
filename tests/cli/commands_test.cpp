// linksim boot, diff and hostblock from the command line: output, files and exit statuses.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "common/host_block.h"
#include "tests/cli/linksim_cli.h"

namespace {

namespace fs = std::filesystem;
using emutest::Finished;

using clitest::Has;
using clitest::Linksim;
using clitest::ReadFile;
using clitest::TempDir;

// The name goes in without directory or suffix, and the text comes from the source tree, whose
// path the build has to supply in LINKINIT_SOURCE_DIR. Callers edit the returned copy and write it
// to the temporary directory, so the scenario in the source tree stays as it is.
std::string BundledText(const std::string& name) {
    return ReadFile(std::string(LINKINIT_SOURCE_DIR) + "/scenarios/" + name + ".toml");
}

// ---- linksim boot

TEST(Boot, WithoutArgumentsBootsTheDefaultPlatformToCompletionAndExplainsEachReset) {
    const Finished f = Linksim({"boot"});
    EXPECT_EQ(f.status, 0) << f.err;
    for (const char* line :
         {"boot 1\n  phases: A0 A1 A2 A3 A4\n",
          "  reset: warm reset: the module wrote the trigger (00:14.2 0cc HubResetControl WarmReset[10]) in phase A4",
          "and halted; ff:00.0 0c0 SocketConfig and fe:00.0 0c0 SocketConfig keep what it wrote, the links retrain\n",
          "ResetRequest 0x000002a6, resetKind 1\n    ResetRequest bit 1: a reset is required\n",
          "    ResetRequest bit 9: link feature enables or hub physical layer mode changed\n",
          "  request: kind 1 (link speed change), raised in phase A5 (link speed phase) step 09",
          "  reset: speed change (resetKind 2) to targetSpeed 3 (ratio 24) from the strap speed 1 (ratio 18)",
          "  request: kind 2 (electrical settings), raised in phase A9",
          "  end: return, phase E9: stop: a reset is pending after the link layer phase",
          "  reset: platform reset (resetKind 1)", "boot 4\n  phases: A0 A1 A2 A3 A4 A6 A5 AA AB AC AD AE AF EA\n",
          "summary: complete after 4 boots\n  final link speed: 3 (ratio 24)\n",
          "    socket0: device 0x2c40 revision 0x05, node id 0x00, boot socket\n",
          "    socket1 port 0 -- hub port 1       ready, speed 3 (ratio 24)", "  boots: 4\n"})
        EXPECT_TRUE(Has(f.out, line)) << line << "\n--- output:\n" << f.out;
}

TEST(Boot, JsonlIsTheMultiBootForm) {
    const Finished f = Linksim({"boot", "--format", "jsonl"});
    ASSERT_EQ(f.status, 0) << f.err;
    std::istringstream in(f.out);
    unsigned boots = 0;
    // start -> boot -> events -> end -> result -> boot_summary -> boot ... -> boots_end
    std::string state = "start";
    nlohmann::json last_result, summaries = nlohmann::json::array(), boots_end;
    std::vector<std::string> summary_lines;
    for (std::string line; std::getline(in, line);) {
        const nlohmann::json j = nlohmann::json::parse(line);
        const std::string ev = j.at("ev");
        if (ev == "boot") {
            ASSERT_TRUE(state == "start" || state == "boot_summary") << line;
            ++boots;
            EXPECT_EQ(line, "{\"ev\":\"boot\",\"n\":" + std::to_string(boots) + "}");
            state = "boot";
        } else if (ev == "end") {
            ASSERT_TRUE(state == "events") << line;
            state = "end";
        } else if (ev == "result") {
            ASSERT_EQ(state, "end") << line;
            last_result = j;
            state = "result";
        } else if (ev == "boot_summary") {
            ASSERT_EQ(state, "result") << line;
            EXPECT_EQ(j.at("n"), boots);
            summaries.push_back(j);
            summary_lines.push_back(line);
            state = "boot_summary";
        } else if (ev == "boots_end") {
            ASSERT_EQ(state, "boot_summary") << line;
            boots_end = j;
            state = "boots_end";
        } else {
            ASSERT_TRUE(state == "boot" || state == "events") << line;
            state = "events";
        }
    }
    EXPECT_EQ(state, "boots_end");
    EXPECT_EQ(boots, 4u);
    EXPECT_EQ(last_result.at("ResetRequest"), 0x11);
    EXPECT_EQ(last_result.at("currentSpeed"), 3);
    // The summaries tell the road: the reset after each boot, the request of boot 2 with the phase and step that
    // raised it, and the links with their speeds.
    ASSERT_EQ(summaries.size(), 4u);
    std::vector<std::string> outcomes;
    for (const auto& sm : summaries) outcomes.push_back(sm.at("outcome"));
    EXPECT_EQ(outcomes, (std::vector<std::string>{"warm reset", "speed change", "platform reset", "complete"}));
    EXPECT_EQ(
        summary_lines[1],
        R"J({"ev":"boot_summary","n":2,"outcome":"speed change","how":"return","last_progress":165,)J"
        R"J("status":2783444992,"stopped_in":"phase A5 (link speed phase) step E8 (stop: link speed change )J"
        R"J(needs a reset)","requests":[{"kind":1,"meaning":"link speed change","phase":165,"step":9,)J"
        R"J("sub_step":0,"detail":0,"raised_in":"phase A5 (link speed phase) step 09 (speed differs from the )J"
        R"J(strap speed: reset requested)","status_seq":233}],"ResetRequest":262,"resetKind":2,"reset":"speed change",)J"
        R"J("targetSpeed":3,"links":[{"a":"socket0 port 0","b":"hub port 0","state":"up, not ready","speed":1},)J"
        R"J({"a":"socket1 port 0","b":"hub port 1","state":"up, not ready","speed":1},)J"
        R"J({"a":"socket0 port 1","b":"socket1 port 1","state":"up, not ready","speed":1}]})J");
    EXPECT_EQ(summaries[3].at("links")[0].at("state"), "ready");
    EXPECT_EQ(summaries[3].at("links")[0].at("speed"), 3);
    EXPECT_EQ(boots_end.at("end"), "complete");
    EXPECT_EQ(boots_end.at("boots"), 4);
    EXPECT_EQ(boots_end.at("final_speed"), 3);
}

// One row of the table below: a bundled scenario, the exit status expected of linksim boot, and a
// text that must occur in its standard output.
struct BootEnd {
    const char* scenario;
    int status;
    const char* summary;
};

// The fixture has no state of its own; it only gives the test its row through GetParam().
class BootEnds : public testing::TestWithParam<BootEnd> {};

TEST_P(BootEnds, ExitStatusAndSummarySayHowTheBootsEnded) {
    const Finished f = Linksim({"boot", GetParam().scenario});
    EXPECT_EQ(f.status, GetParam().status) << f.err;
    EXPECT_TRUE(Has(f.out, GetParam().summary)) << f.out;
}

INSTANTIATE_TEST_SUITE_P(
    Bundled, BootEnds,
    testing::Values(BootEnd{"platform-one-socket", 0, "summary: complete after 3 boots"},
                    BootEnd{"platform-untrained", 3,
                            "summary: fatal stop in boot 1: fatal stop E1/02 (event #72): a present socket fails its "
                            "link check [socket0 port 1 "
                            "is down (link socket0-socket1: never trains (injected fault))]"},
                    BootEnd{"platform-never-ready", 3,
                            "summary: reset loop: boot 5 would start from the state boot 4 started from"}));

// The default platform needs 4 boots, so a limit of 2 stops it while a reset is still pending.
// That counts as an incomplete run, status 3. The missing heading "boot 3" shows that no further
// boot was started.
TEST(Boot, BootLimit) {
    const Finished f = Linksim({"boot", "--max-boots", "2"});
    EXPECT_EQ(f.status, 3);
    EXPECT_TRUE(Has(f.out, "summary: boot limit: 2 boots ran and the last asked for another reset")) << f.out;
    EXPECT_FALSE(Has(f.out, "boot 3\n"));
}

TEST_F(TempDir, BootRefusesABadPlatformTableNamingFileLineAndKey) {
    const std::string path = Write("bad.toml", "name = \"x\"\n[platform]\n[platform.hub]\nstrap_speed = 4\n");
    const Finished f = Linksim({"boot", path});
    EXPECT_EQ(f.status, 2);
    EXPECT_TRUE(Has(f.err, path + ":4: platform.hub.strap_speed: value 4 is out of range (1 to 3)")) << f.err;
    // Empty standard output shows that the table was refused before any boot was reported.
    EXPECT_TRUE(f.out.empty());
}

// A completion that lost a socket is no full completion: its own end and exit status, in boot and sweep alike.
TEST_F(TempDir, ACompletionThatLostASocketIsDegradedWithItsOwnExitStatus) {
    const std::string path = Write("lost.toml",
                                   "name = \"x\"\n[cpu]\ntopology_shift = 1\n[host_block]\nconfigBase = 0xE0000000\n"
                                   "socket0Bus = 0xFF\nlinkSetupEnable = 1\n[platform]\n[[platform.faults]]\n"
                                   "type = \"stops_answering\"\nnode = \"socket1\"\nafter_boot = 2\n");
    const Finished boot = Linksim({"boot", path});
    EXPECT_EQ(boot.status, 5) << boot.err;
    EXPECT_TRUE(Has(boot.out,
                    "summary: degraded after 4 boots: the run completed, but socket1 does not answer (from "
                    "boot 3 on); link socket1-hub is down in boot 4"))
        << boot.out;
    const Finished sweep = Linksim({"sweep", path, "--vary", "platform.hub.strap_speed=1"});
    EXPECT_EQ(sweep.status, 3) << sweep.err;
    EXPECT_TRUE(Has(sweep.out, "degraded after 4 boots")) << sweep.out;
    EXPECT_FALSE(Has(sweep.out, "complete after")) << sweep.out;
}

// A request of a kind already in the results changes none of their bytes; each engine still lists it,
// in the JSON Lines summary and in the text, with the phase and step that raised it.
TEST_F(TempDir, BootListsARepeatedRequestEachTimeOnBothEngines) {
    const std::string path = Write("repeat.toml",
                                   "name = \"x\"\n[cpu]\ntopology_shift = 1\n[host_block]\nconfigBase = 0xE0000000\n"
                                   "socket0Bus = 0xFF\nlinkSetupEnable = 1\nsocket0.port0.linkFeatureEnable = 1\n"
                                   "[platform]\n");
    const std::vector<std::vector<int>> want = {
        {6, 0xA7, 2, 1, 4}, {2, 0xA9, 0, 0, 0}, {4, 0xAA, 1, 2, 2}, {6, 0xAA, 1, 2, 2}};
    for (const char* engine : {"host", "image"}) {
        const Finished jsonl = Linksim({"boot", path, "--format", "jsonl", "--engine", engine});
        ASSERT_EQ(jsonl.status, 0) << engine << ": " << jsonl.err;
        std::vector<std::vector<int>> got;
        for (const std::string& line : clitest::Lines(jsonl.out)) {
            const nlohmann::json j = nlohmann::json::parse(line);
            if (j.at("ev") != "boot_summary" || j.at("n") != 3) continue;
            for (const auto& r : j.at("requests"))
                got.push_back({r.at("kind"), r.at("phase"), r.at("step"), r.at("sub_step"), r.at("detail")});
        }
        EXPECT_EQ(got, want) << engine;
        const Finished text = Linksim({"boot", path, "--engine", engine});
        const std::size_t boot3 = text.out.find("boot 3\n"), boot4 = text.out.find("boot 4\n");
        ASSERT_LT(boot3, boot4) << engine << ": " << text.out;
        const std::string third = text.out.substr(boot3, boot4 - boot3);
        EXPECT_TRUE(Has(third, "  request: kind 6 (feature enables or hub physical layer mode), raised in phase A7"))
            << engine << ": " << third;
        EXPECT_TRUE(Has(third, "  request: kind 6 (feature enables or hub physical layer mode), raised in phase AA"))
            << engine << ": " << third;
    }
}

// run, boot and sweep decide a halt alike, from what the trigger register reads back.
TEST_F(TempDir, AStuckWarmResetTriggerIsAHaltWithoutResetForEveryCommand) {
    for (const char* value : {"0", "1"}) {
        const std::string path = Write(
            "stuck.toml", std::string("name = \"x\"\n[cpu]\ntopology_shift = 1\n[host_block]\nconfigBase = 0xE0000000\n"
                                      "socket0Bus = 0xFF\nlinkSetupEnable = 1\n[platform]\n[[platform.faults]]\n"
                                      "type = \"stuck_bit\"\nregister = [0, 20, 2, 0xCC]\nbit = 10\nvalue = ") +
                              value + "\n");
        const Finished run = Linksim({"run", path});
        EXPECT_EQ(run.status, 3) << value << run.err;
        EXPECT_TRUE(Has(run.out,
                        "end: halt without a warm reset (the trigger, 00:14.2 0cc bit 10 as it reads back, "
                        "never went from clear to set: nothing restarts the processor)\n"))
            << run.out;
        const Finished boot = Linksim({"boot", path});
        EXPECT_EQ(boot.status, 3) << value << boot.err;
        EXPECT_TRUE(Has(boot.out, "summary: halt-without-reset in boot 1")) << boot.out;
    }
}

// Every event carries its number and phase; a fatal end names its phase and code; cpuid gives its result;
// the boot report cites the event behind each request, warm reset and fatal stop.
TEST(Evidence, EventsAreNumberedAndTheReportsCiteThem) {
    const Finished run = Linksim({"run", "platform-untrained", "--format", "jsonl"});
    EXPECT_EQ(run.status, 3) << run.err;
    std::istringstream in(run.out);
    std::size_t seq = 0;
    nlohmann::json end, cpuid;
    for (std::string line; std::getline(in, line);) {
        const auto j = nlohmann::json::parse(line);
        if (j["ev"] == "end") end = j;
        if (j["ev"] == "end" || j["ev"] == "result") continue;
        EXPECT_EQ(j.at("seq"), ++seq) << line;
        EXPECT_TRUE(j.contains("phase")) << line;
        if (j["ev"] == "cpuid") cpuid = j;
    }
    EXPECT_EQ(
        end, nlohmann::json::parse(R"J({"ev":"end","how":"fatal","phase":164,"phase_name":"link status, node ids )J"
                                   R"J(and peers","stopped_in":"phase A4 (link status, node ids and peers) step 01 )J"
                                   R"J((checking the socket links) sub-step 18 (node done) detail 10","code":"E1/02",)J"
                                   R"J("meaning":"a present socket fails its link check"})J"));
    EXPECT_EQ(cpuid.at("eax"), 1) << "the topology shift the scenario gives";
    for (const char* key : {"ebx", "ecx", "edx"}) EXPECT_TRUE(cpuid.contains(key)) << key;

    const Finished boot = Linksim({"boot", "--trace", "--reg", "RevisionStamp"});
    EXPECT_EQ(boot.status, 0) << boot.err;
    for (const char* line : {"boot 1\n  #1    cfg   00:14.1 0a8 r32 0x00000000  RevisionStamp\n",
                             "(node ids and peers done) (event #205) and halted",
                             "step 09 (speed differs from the strap speed: reset requested) (event #233)\n"})
        EXPECT_TRUE(Has(boot.out, line)) << line << "\n" << boot.out;
    const Finished fatal = Linksim({"boot", "platform-untrained"});
    EXPECT_TRUE(Has(fatal.out, "end: fatal, fatal stop E1/02 (event #72): ")) << fatal.out;
}

TEST_F(TempDir, BootDrawsTheTopologyAsDotAndSvgWithoutAShell) {
    // A name a shell would act on: it must become a file of exactly that name.
    const std::string svg = Path("picture $(touch pwned); x.svg");
    const std::string dot = Path("topology.dot");
    const Finished f = Linksim({"boot", "--dot", dot, "--svg", svg});
    ASSERT_EQ(f.status, 0) << f.err;
    const std::string graph = ReadFile(dot);
    EXPECT_EQ(graph.rfind("graph topology {", 0), 0u) << graph;
    EXPECT_TRUE(
        Has(graph, "socket0:p0 -- hub:p0 [label=\"ready\\nspeed 3 (ratio 24)\\ncalibrated 0xc0\", color=darkgreen"))
        << graph;
    EXPECT_TRUE(Has(ReadFile(svg), "<svg"));
    EXPECT_FALSE(fs::exists(dir_ / "pwned"));
    EXPECT_FALSE(fs::exists("pwned"));
}

TEST_F(TempDir, BootSaysClearlyWhenDotIsMissing) {
    const char* old = std::getenv("PATH");
    // The value is copied because the pointer from getenv may no longer be valid once setenv has
    // changed the variable.
    const std::string saved = old ? old : "";
    ::setenv("PATH", dir_.c_str(), 1);  // a directory without dot
    // This has to run between the two setenv calls, as the child takes its PATH from this process.
    // PATH is put back before the first expectation, so a failing check cannot leave later tests
    // without it.
    const Finished f = Linksim({"boot", "--svg", Path("t.svg")});
    ::setenv("PATH", saved.c_str(), 1);
    // Status 1, not 2: the command line was valid and the boots ran, but the picture could not be
    // made.
    EXPECT_EQ(f.status, 1);
    EXPECT_TRUE(Has(f.err, "--svg needs Graphviz's dot program, which is not on PATH")) << f.err;
    EXPECT_TRUE(Has(f.out, "summary: complete after 4 boots")) << "the boots are still reported";
}

TEST(Boot, HelpNamesTheOptionsAndExitStatuses) {
    const Finished f = Linksim({"boot", "--help"});
    EXPECT_EQ(f.status, 0);
    for (const char* part : {"--max-boots", "--format", "--dot", "--svg", "--trace", "--engine", "--phase", "--bdf",
                             "--reg", "--no-progress", "platform-default", "Exit status:\n  0  a run completed\n",
                             "  3  the boots ended without a complete run"})
        EXPECT_TRUE(Has(f.out, part)) << part << "\n" << f.out;
}

// ---- linksim diff

// HostBlock fields differ in the notation hostblock decode gives them: decimal counts and ratios, hex else.
TEST(Diff, HostBlockFieldsReadAsHostblockDecodePrintsThem) {
    const Finished f = Linksim({"diff", "complete", "speed-change"});
    EXPECT_EQ(f.status, 4) << f.err;
    for (const char* line :
         {"  0x2b4 context.socket0.port0.curRatio  A 24  B 18\n", "  0x289 context.socket0.port0.linkReady  A 1  B 0\n",
          "  0x440 ResetRequest  A 0x00000011  B 0x00000106\n", "  0x444 resetKind  A 0  B 2\n",
          "  0x449 targetSpeed  A 0 (not set)  B 3 (ratio 24)\n"})
        EXPECT_TRUE(Has(f.out, line)) << line << f.out;
}

TEST_F(TempDir, DiffShowsWhatAnOptionChangeDoes) {
    std::string text = BundledText("platform-default");
    const std::size_t at = text.find("linkSetupEnable = 1\n");
    ASSERT_NE(at, std::string::npos);
    text.insert(at, "hubPortMaskAll = 1\n");
    const std::string b = Write("masks.toml", text);
    const Finished f = Linksim({"diff", "platform-default", b});
    EXPECT_EQ(f.status, 4) << f.err;
    EXPECT_TRUE(Has(f.out,
                    "first difference in boot 2 at event 202, in phase A4 (link status, node ids and peers) "
                    "step 06 (node ids and peers done):\n"))
        << f.out;
    EXPECT_TRUE(Has(f.out,
                    "       201 cfg   00:14.2 204 r32 0x00000000  HubPortMaskA[0]: Mask[12:0]=0x0\n"
                    "  A    202 cfg   00:14.2 204 w32 0x00000000  HubPortMaskA[0]: unchanged\n"
                    "  B    202 cfg   00:14.2 204 w32 0x00001ff2  HubPortMaskA[0]: Mask[12:0] 0x0 -> 0x1ff2\n"))
        << f.out;
    EXPECT_TRUE(Has(f.out, "registers whose final value differs (4):")) << f.out;
    EXPECT_TRUE(Has(f.out,
                    "  00:14.2 2b4  A 0x00000000  B 0x000eff1f  HubPortMaskB[1]: Mask19_17[19:17] 0x0 -> 0x7, "
                    "Mask15_8[15:8] 0x0 -> 0xff, Mask4_0[4:0] 0x0 -> 0x1f\n"))
        << f.out;
    EXPECT_TRUE(Has(
        f.out, "HostBlock: 1 byte differs at the end (options included):\n  0x00a hubPortMaskAll  A 0x00  B 0x01\n"))
        << f.out;
}

TEST_F(TempDir, DiffOfARawScenarioRunsItOnce) {
    std::string text = BundledText("default");
    const std::size_t at = text.find("linkSetupEnable = 1\n");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, std::string("linkSetupEnable = 1\n").size(), "linkSetupEnable = 0\n");
    const Finished f = Linksim({"diff", "default", Write("off.toml", text)});
    EXPECT_EQ(f.status, 4) << f.err;
    EXPECT_TRUE(Has(f.out, "first difference in boot 1 at event")) << f.out;
    // A scenario without a [platform] table is not booted again by diff, so the text "boot 2" must
    // not occur anywhere in the report.
    EXPECT_FALSE(Has(f.out, "boot 2"));
}

TEST(Diff, SameScenarioHasNoDifference) {
    const Finished f = Linksim({"diff", "platform-one-socket", "platform-one-socket"});
    EXPECT_EQ(f.status, 0) << f.err;
    EXPECT_TRUE(Has(f.out, "no difference")) << f.out;
}

TEST(Diff, BadInput) {
    const Finished f = Linksim({"diff", "platform-default", "no-such-scenario"});
    // Status 2 rather than 4, so a script does not take a mistyped scenario name for a difference.
    EXPECT_EQ(f.status, 2);
    EXPECT_TRUE(Has(f.err, "no-such-scenario: no such scenario file")) << f.err;
}

// ---- linksim hostblock

std::uint64_t Le(const std::string& bytes, std::size_t offset, std::size_t width) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < width; ++i)
        v |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[offset + i])) << (8 * i);
    return v;
}

// One field seen from three sides: as written in TOML, as bytes in the encoded block, and as
// printed by decode. The value is the number that Le reads from width bytes at the offset.
struct FieldCase {
    const char* toml_key;
    const char* toml_value;
    std::size_t offset;  // from the C header
    std::size_t width;
    std::uint64_t value;
    // Without the offset in front, which the round-trip test prepends from the offset member.
    const char* printed;
};

#define AT(member) offsetof(HostBlock, member)
// g picks the group, 0 for socket0, 1 for socket1 and 2 for the hub, and p the port in it. The sum
// is right only while the ports are the first thing in OptionGroup; a member put before them would
// need its offset added here.
#define PORT(g, p) (AT(groups) + (g) * sizeof(OptionGroup) + (p) * sizeof(LinkOptions))
// s counts from 0 while the TOML keys count from 1, so speed2 is s = 1 and speed3 is s = 2.
#define SPEED(g, p, s) (PORT(g, p) + offsetof(LinkOptions, speed) + (s) * sizeof(SpeedSettings))

const FieldCase kFields[] = {
    {"configBase", "0xE0000000", AT(configBase), 4, 0xE0000000, "configBase = 0xe0000000"},
    {"socket0Bus", "0x80", AT(socket0Bus), 1, 0x80, "socket0Bus = 0x80"},
    {"requestedSpeed", "32", AT(requestedSpeed), 1, 32, "requestedSpeed = 0x20"},
    {"hubPhyAltMode", "1", AT(hubPhyAltMode), 1, 1, "hubPhyAltMode = 0x01"},
    {"progressPort", "0x1234", AT(progressPort), 2, 0x1234, "progressPort = 0x1234"},
    {"useOwnPort", "1", AT(useOwnPort), 1, 1, "useOwnPort = 0x01"},
    {"hub.port1.hubPortTuneHigh", "5", PORT(2, 1) + offsetof(LinkOptions, hubPortTuneHigh), 1, 5,
     "hub.port1.hubPortTuneHigh = 0x05"},
    {"socket1.port0.cap2Enable", "1", PORT(1, 0) + offsetof(LinkOptions, cap2Enable), 1, 1,
     "socket1.port0.cap2Enable = 0x01"},
    {"socket1.port0.speed2.windowValue", "0x1F", SPEED(1, 0, 1) + offsetof(SpeedSettings, windowValue), 4, 0x1F,
     "socket1.port0.speed2.windowValue = 0x0000001f"},
    {"socket0.port1.speed3.overrideB", "[[1, 3], [0, 0], [1, 0x0A]]",
     SPEED(0, 1, 2) + offsetof(SpeedSettings, overrideB), 6, 0x0A0100000301,
     "socket0.port1.speed3.overrideB = [1, 0x03] [0, 0x00] [1, 0x0a]"},
    {"socket1.slot1Port", "1",
     AT(groups) + sizeof(OptionGroup) + offsetof(OptionGroup, node) + offsetof(NodeOptions, slot1Port), 1, 1,
     "socket1.slot1Port = 0x01"},
    {"hub.hubEarlyFixes", "1",
     AT(groups) + 2 * sizeof(OptionGroup) + offsetof(OptionGroup, node) + offsetof(NodeOptions, hubEarlyFixes), 1, 1,
     "hub.hubEarlyFixes = 0x01"},
};

TEST_F(TempDir, HostBlockEncodeDecodeRoundTripAtTheCHeadersOffsets) {
    std::string toml = "name = \"fields\"\n[host_block]\n";
    for (const FieldCase& c : kFields) toml += std::string(c.toml_key) + " = " + c.toml_value + "\n";
    const std::string scenario = Write("fields.toml", toml);
    const std::string block = Path("block.bin");
    const Finished enc = Linksim({"hostblock", "encode", scenario, "-o", block});
    ASSERT_EQ(enc.status, 0) << enc.err;
    const std::string bytes = ReadFile(block);
    ASSERT_EQ(bytes.size(), sizeof(HostBlock));
    // The check before this follows the struct wherever it goes; this one pins the size to 0x44B,
    // 1099 bytes, so a change of the layout cannot pass unnoticed. Both must hold before Le
    // indexes into the bytes.
    ASSERT_EQ(bytes.size(), 0x44Bu);
    std::size_t set = 0;
    for (const FieldCase& c : kFields) {
        EXPECT_EQ(Le(bytes, c.offset, c.width), c.value) << c.toml_key;
        // Adds up the bytes that the table is allowed to touch, 24 for the rows as they stand.
        set += c.width;
    }
    std::size_t nonzero = 0;
    for (char ch : bytes) nonzero += ch != 0;
    // At most, not exactly, because a field may hold zero bytes itself: windowValue 0x1F is four
    // bytes wide, of which three are zero.
    EXPECT_LE(nonzero, set) << "nothing but the named fields is written";

    const Finished dec = Linksim({"hostblock", "decode", block});
    ASSERT_EQ(dec.status, 0) << dec.err;
    for (const FieldCase& c : kFields) {
        char at[16];
        // Rebuilds the prefix that decode prints, with at least three hex digits and a space:
        // offset 10 becomes "0x00a ".
        std::snprintf(at, sizeof at, "0x%03zx ", c.offset);
        EXPECT_TRUE(Has(dec.out, std::string(at) + c.printed + "\n")) << at << c.printed << "\n" << dec.out;
    }
    // The block was only encoded, no module ran on it, so the results must still read as zero.
    EXPECT_TRUE(Has(dec.out, "results:\n  ResetRequest = 0x00000000\n  resetKind = 0: no reset needed\n")) << dec.out;
}

TEST_F(TempDir, HostBlockDecodeAfterARunShowsTheRecordsAndResults) {
    const std::string block = Path("after.bin");
    ASSERT_EQ(Linksim({"hostblock", "encode", "--after-run", "platform-default", "-o", block}).status, 0);
    const Finished dec = Linksim({"hostblock", "decode", block});
    ASSERT_EQ(dec.status, 0) << dec.err;
    EXPECT_TRUE(Has(dec.out, "  node 0 (socket0):\n    address 0x00100267 marker 0xcccccccc deviceId 0x2c40"))
        << dec.out;
    EXPECT_TRUE(Has(dec.out, "      phy ff:02.5 link ff:02.4 proto none base ff:00.0 aux none\n")) << dec.out;
    EXPECT_TRUE(Has(dec.out, "  node 2 (hub):\n    address 0x0010039b marker 0xcccccccc")) << dec.out;
}

TEST_F(TempDir, HostBlockDecodeRefusesAFileOfTheWrongSize) {
    for (std::size_t size : {std::size_t{0}, std::size_t{0x44A}, std::size_t{0x44C}}) {
        const std::string path = Write("b" + std::to_string(size) + ".bin", std::string(size, '\0'));
        const Finished f = Linksim({"hostblock", "decode", path});
        EXPECT_EQ(f.status, 2) << size;
        EXPECT_TRUE(
            Has(f.err, path + ": a HostBlock is exactly 1099 bytes (0x44b), this file has " + std::to_string(size)))
            << f.err;
        EXPECT_TRUE(f.out.empty());
    }
    const Finished missing = Linksim({"hostblock", "decode", Path("none.bin")});
    EXPECT_EQ(missing.status, 2);
    EXPECT_TRUE(Has(missing.err, "cannot open the block file")) << missing.err;
}

TEST(HostBlock, EncodeNeedsAnOutputFile) {
    const Finished f = Linksim({"hostblock", "encode", "platform-default"});
    EXPECT_EQ(f.status, 2);
    EXPECT_TRUE(Has(f.err, "--output is required")) << f.err;
}

}  // namespace
