// linksim sweep from the command line: the summary and its boot commands,
// the rows, the picture, bad input, both engines and Ctrl-C.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <thread>

#include "tests/emu/process.h"

// Runs the built linksim program as a child process and checks what a user sees: the exit status,
// both output streams and the picture file. Most tests go through Linksim, which collects a
// finished run. The two that need a signal or the raw wait status use SpawnLinksim and call
// waitpid themselves. The expected statuses are 0 when every combination completes, 3 when some do
// not, 2 for bad input, 1 when output cannot be written and 130 after Ctrl-C. Several tests feed
// one output back into another run, so the text layout matters as much as the numbers.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using emutest::Finished;

// The list is taken by value, so putting the program path in front leaves the caller's list as it
// was. Tests rely on that when they run the same list twice or extend it afterwards.
Finished Linksim(std::vector<std::string> args) {
    args.insert(args.begin(), LINKSIM_PATH);
    return emutest::RunProgram(args);
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Extraction with >> skips any run of blanks, so the four leading spaces of a printed boot command
// disappear. Quotes mean nothing here: an argument holding a space would come out as two words.
std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// The process id keeps test processes that run at the same time from sharing a file, and the name
// keeps the files of one process apart. The caller removes the file.
std::string TempPath(const std::string& name) {
    return (fs::temp_directory_path() / ("linksim-sweep-" + std::to_string(::getpid()) + "-" + name)).string();
}

// linksim started with stdout into a file, for tests that signal it or need its exit as the system reports it.
pid_t SpawnLinksim(std::vector<std::string> args, const std::string& stdout_path) {
    // The path is both the first argument and the file to start. posix_spawn does not search PATH,
    // so it has to lead to the program by itself.
    args.insert(args.begin(), LINKSIM_PATH);
    std::vector<char*> argv;
    // The pointers refer to the strings inside args, so args must not grow or change from here
    // until the spawn has returned. The null pointer pushed afterwards marks the end of the list.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 1 is opened in the child only, so the test's own standard output is untouched.
    // Standard error is still inherited.
    posix_spawn_file_actions_addopen(&actions, 1, stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int err = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number directly. Callers must check for -1 before going on:
    // kill with pid -1 signals every process it may reach, and waitpid with -1 waits for any
    // child.
    return err == 0 ? pid : -1;
}

// Ratios 16 to 26 are 11 values and the straps 3, so the cross product is 33 combinations. The
// summary test and the picture test both use this list and expect the same class counts, so a
// change here touches both.
const std::vector<std::string> kTwoKeys{"sweep", "--vary", "platform.socket1.port0.max_ratio=16..26", "--vary",
                                        "platform.hub.strap_speed=1..3"};

TEST(SweepCommand, SummaryCountsEachClassAndItsBootCommandShowsIt) {
    const Finished f = Linksim(kTwoKeys);
    EXPECT_EQ(f.status, 3) << f.err;  // some combinations do not complete
    EXPECT_EQ(f.err, "");             // no progress bar without a terminal
    const std::regex counts(
        "\n(complete after 3 boots|complete after 4 boots|fatal E1/02|invalid) +([0-9]+) +[0-9.]+%");
    std::map<std::string, int> seen;
    for (std::sregex_iterator it(f.out.begin(), f.out.end(), counts), end; it != end; ++it)
        seen[(*it)[1]] = std::stoi((*it)[2]);
    EXPECT_EQ(seen,
              (std::map<std::string, int>{
                  {"complete after 3 boots", 10}, {"complete after 4 boots", 7}, {"fatal E1/02", 10}, {"invalid", 6}}))
        << f.out;
    EXPECT_TRUE(Has(f.out, "  combinations: 33, every one\n")) << f.out;

    // Each class's simplest combination, pasted into linksim boot, ends as the class says.
    const std::vector<std::string> lines = Lines(f.out);
    int pasted = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].rfind("    linksim boot ", 0) != 0) continue;
        std::vector<std::string> argv = Words(lines[i]);
        argv[0] = LINKSIM_PATH;
        const Finished boot = emutest::RunProgram(argv);
        const std::string klass = lines[i - 1].substr(
            2, lines[i - 1].find(':') == std::string::npos ? std::string::npos : lines[i - 1].find(':') - 2);
        if (klass == "invalid") {
            EXPECT_EQ(boot.status, 2) << lines[i];
        } else if (klass.rfind("complete after ", 0) == 0) {
            EXPECT_EQ(boot.status, 0) << lines[i];
            EXPECT_TRUE(Has(boot.out, "summary: " + klass + "\n")) << lines[i] << "\n" << boot.out;
        } else {
            EXPECT_EQ(boot.status, 3) << lines[i];
            EXPECT_TRUE(Has(boot.out, "summary: fatal stop in boot 1: fatal stop E1/02")) << lines[i] << "\n"
                                                                                          << boot.out;
        }
        ++pasted;
    }
    EXPECT_EQ(pasted, 4) << f.out;
    // The simplest: the platform's own values where they show the class.
    EXPECT_TRUE(Has(f.out, "  complete after 4 boots\n    linksim boot platform-default\n")) << f.out;
}

TEST(SweepCommand, EveryCombinationCompleteExitsZero) {
    // The scenario may follow the options.
    const Finished f = Linksim({"sweep", "--vary", "requestedSpeed=0..3", "-j", "2", "platform-one-socket"});
    EXPECT_EQ(f.status, 0) << f.err;
    EXPECT_TRUE(Has(f.out, "sweep: one socket and the I/O hub\n")) << f.out;
    // Three of the four speeds are 75.0%. The fourth falls in another class but completes too, or
    // the status would not be 0.
    EXPECT_TRUE(Has(f.out, "complete after 3 boots             3   75.0%\n")) << f.out;
    const Finished boot = Linksim({"boot", "--set", "requestedSpeed=2", "platform-one-socket"});
    EXPECT_EQ(boot.status, 0) << boot.err;
    EXPECT_TRUE(Has(boot.out, "summary: complete after 3 boots\n")) << boot.out;
}

TEST(SweepCommand, CsvAndJsonlHaveOneRowPerCombinationAndTheSummaryOnStderr) {
    const Finished csv =
        Linksim({"sweep", "--vary", "platform.hub.strap_speed=1..3", "--vary", "exitControl=0,1", "--format", "csv"});
    EXPECT_EQ(csv.status, 3);
    const std::vector<std::string> rows = Lines(csv.out);
    ASSERT_EQ(rows.size(), 7u) << csv.out;
    EXPECT_EQ(rows[0],
              "combination,platform.hub.strap_speed,exitControl,outcome,class,boots,speed,socket0-hub,"
              "socket1-hub,socket0-socket1,resets,summary");
    EXPECT_EQ(rows[1].rfind("0,1,0,complete,complete after 4 boots,4,3,3,3,3,\"1: warm reset (trigger in A4.06); "
                            "2: speed change to 3 (kind 1 in A5.09); 3: platform reset (kind 2 in A9.00",
                            0),
              0u)
        << rows[1];
    EXPECT_TRUE(Has(csv.err, "outcome")) << csv.err;

    const Finished jsonl =
        Linksim({"sweep", "--vary", "platform.hub.strap_speed=1..3", "--vary", "exitControl=0,1", "--format", "jsonl"});
    const std::vector<std::string> lines = Lines(jsonl.out);
    ASSERT_EQ(lines.size(), 6u);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const nlohmann::json j = nlohmann::json::parse(lines[i]);
        EXPECT_EQ(j["combination"], i);
        EXPECT_EQ(j["values"]["platform.hub.strap_speed"], 1 + i / 2);
        EXPECT_EQ(j["values"]["exitControl"], i % 2);
        EXPECT_EQ(j["outcome"], i % 2 == 0 ? "complete" : "stopped");
        EXPECT_TRUE(j["boots"].is_number_integer());
        EXPECT_TRUE(j["resets"].is_array());
    }
    const nlohmann::json first = nlohmann::json::parse(lines[0]);
    EXPECT_EQ(first["resets"][1]["reset"], "speed change");
    EXPECT_EQ(first["resets"][1]["requests"][0]["kind"], 1);
    EXPECT_EQ(first["resets"][1]["requests"][0]["meaning"], "link speed change");
    EXPECT_EQ(first["links"]["socket0-socket1"], 3);
}

TEST(SweepCommand, ASampleSaysSoAndFollowsItsSeed) {
    const std::vector<std::string> args{
        "sweep",  "--vary", "coherenceMode=all", "--vary", "exitControl=0..3", "--sample", "5",
        "--seed", "7",      "--format",          "csv"};
    const Finished a = Linksim(args);
    const Finished b = Linksim(args);
    EXPECT_EQ(Lines(a.out).size(), 6u);
    EXPECT_EQ(a.out, b.out);
    EXPECT_TRUE(Has(a.err, "combinations: 5 drawn at random from the 1,024 of the cross product (seed 7)")) << a.err;
    const Finished all = Linksim({"sweep", "--vary", "exitControl=0..3", "--sample", "10"});
    EXPECT_TRUE(Has(all.out, "combinations: 4, every one (--sample is not below the cross product)")) << all.out;
}

TEST(SweepCommand, TheGridOfTwoKeysIsDrawnWithALegend) {
    const std::string svg = TempPath("grid.svg");
    std::vector<std::string> args = kTwoKeys;
    args.insert(args.end(), {"--svg", svg});
    const Finished f = Linksim(args);
    EXPECT_EQ(f.status, 3) << f.err;
    std::ifstream in(svg);
    std::stringstream text;
    text << in.rdbuf();
    fs::remove(svg);
    const std::string s = text.str();
    EXPECT_EQ(s.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\"", 0), 0u);
    EXPECT_TRUE(Has(s, "</svg>\n"));
    int cells = 0;
    for (std::size_t at = 0; (at = s.find("<title>", at)) != std::string::npos; ++at) ++cells;
    EXPECT_EQ(cells, 33);
    EXPECT_TRUE(Has(s, "<title>platform.socket1.port0.max_ratio=18, platform.hub.strap_speed=2: fatal E1/02</title>"));
    for (const char* legend :
         {">complete after 3 boots (10)<", ">complete after 4 boots (7)<", ">fatal E1/02 (10)<", ">invalid (6)<"})
        EXPECT_TRUE(Has(s, legend)) << legend;

    // "-": the picture on standard output, the summary on standard error.
    args.back() = "-";
    const Finished piped = Linksim(args);
    EXPECT_EQ(piped.out, s);
    EXPECT_TRUE(Has(piped.err, "fatal E1/02                       10   30.3%")) << piped.err;
}

TEST(SweepCommand, BadInputExitsTwoNamingTheOptionAndNothingRuns) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"--vary", "nosuch=1"}, "--vary nosuch=1: nosuch: unknown key"},
        {{"--vary", "platform.hub.strap_speed=0..3"},
         "platform.hub.strap_speed: value 0 is outside the key's range (1 to 3)"},
        {{"--vary", "coherenceMode=all", "--vary", "hubRouteOptionA=all", "--vary", "requestedSpeed=all"},
         "the cross product of coherenceMode (256) x hubRouteOptionA (256) x requestedSpeed (256) is 16777216 "
         "combinations, above the limit of 1000000: draw some with --sample N"},
        {{"--vary", "requestedSpeed=0..3", "--max-combinations", "3"},
         "requestedSpeed (4) is 4 combinations, above the limit of 3"},
        {{"--vary", "requestedSpeed=0..3", "--seed", "4"}, "--seed 4: a seed draws a --sample"},
        {{"--vary", "requestedSpeed=0..3", "--sample", "0"}, "--sample 0"},
        {{"--vary", "coherenceMode=all", "--vary", "hubRouteOptionA=all", "--vary", "requestedSpeed=all", "--vary",
          "hubRouteOptionB=all", "--sample", "300000000", "--max-combinations", "4294967296"},
         "--sample 300000000: at most 10000000 combinations are drawn at random"},
        {{"--vary", "requestedSpeed=0..3", "--svg", "x.svg"}, "--svg x.svg: the picture is a grid of two varied keys"},
        {{"--vary", "requestedSpeed=1", "--vary", "requestedSpeed=2"}, "requestedSpeed is varied twice"},
        {{"default", "--vary", "platform.hub.revision=0x12"}, "has no [platform] table"},
        {{"platform-one-socket", "--vary", "platform.links.socket1-hub.calibration_window.low=1"},
         "platform.links.socket1-hub.calibration_window.low: scenarios/platform-one-socket.toml does not cable "
         "socket1-hub, so it has no window"},
        {{"--vary", "platform.links.socket0-socket1.calibration_window.low=1"},
         "platform.links.socket0-socket1.calibration_window.low: unknown platform-model parameter"},
        {{"--vary", "platform.faults.link_never_ready.socket1-hub=2"},
         "platform.faults.link_never_ready.socket1-hub: value 2 is outside the key's range (true or false)"},
        {{"no-such-platform", "--vary", "requestedSpeed=1"}, "no-such-platform: no such scenario file"},
        {{"--vary", "requestedSpeed=1", "--image", "x.bin"}, "--image names the image for --engine image"},
        {{"--vary", "requestedSpeed=1", "--vary", "exitControl=0", "--svg", "-", "--format", "jsonl"},
         "--svg - and --format jsonl would both write to standard output"},
        {{}, "--vary is required"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"sweep"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Finished f = Linksim(args);
        EXPECT_EQ(f.status, 2) << testing::PrintToString(c.args) << f.err;
        EXPECT_TRUE(Has(f.err, c.message)) << testing::PrintToString(c.args) << "\n" << f.err;
        EXPECT_EQ(f.out, "") << testing::PrintToString(c.args);
    }
}

TEST(SweepCommand, TheImageEngineSweepsToTheSameRows) {
    const std::vector<std::string> args{"sweep",
                                        "--vary",
                                        "platform.hub.strap_speed=1..3",
                                        "--vary",
                                        "platform.socket0.port0.max_ratio=18,22",
                                        "--format",
                                        "csv",
                                        "-j",
                                        "2"};
    const Finished host = Linksim(args);
    std::vector<std::string> image_args = args;
    image_args.insert(image_args.end(), {"--engine", "image"});
    const Finished image = Linksim(image_args);
    EXPECT_EQ(image.status, host.status) << image.err;
    EXPECT_EQ(Lines(host.out).size(), 7u);
    EXPECT_EQ(image.out, host.out);
    // Its summary's boot commands boot the image too.
    EXPECT_TRUE(
        Has(image.err, "    linksim boot platform-default --set platform.socket0.port0.max_ratio=18 --engine image\n"))
        << image.err;
}

TEST(SweepCommand, ACombinationWhoseLayoutNoEngineCanRunIsInvalidOnBoth) {
    // A configuration window at 0 would cover the image's table: the layout check refuses it for both engines.
    for (const char* engine : {"host", "image"}) {
        const Finished f = Linksim({"sweep", "--vary", "configBase=0xE0000000,0", "--engine", engine, "-j", "1"});
        EXPECT_EQ(f.status, 3) << engine;
        EXPECT_TRUE(Has(f.out, "invalid                            1   50.0%")) << engine << f.out;
        EXPECT_TRUE(Has(f.out,
                        "host_block.configBase: the configuration window (0x0 to 0xfffffff) would share memory "
                        "pages with the module's writable table"))
            << engine << f.out;
    }
    const Finished boot = Linksim({"boot", "--set", "configBase=0"});
    EXPECT_EQ(boot.status, 2);
    EXPECT_TRUE(Has(boot.err, "host_block.configBase: the configuration window")) << boot.err;
}

TEST(SweepCommand, ASettingIsCheckedAgainstTheFileAsWritten) {
    // The value is written into the file's [platform] table: what it contradicts is named by its key's line in the
    // file.
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"boot", "platform-never-ready", "--set", "platform.socket1.present=false"},
         "scenarios/platform-never-ready.toml:25: platform.faults.link: the faulty link socket1-hub is not cabled"},
        {{"boot", "platform-untrained", "--set", "platform.socket1.present=false"},
         "scenarios/platform-untrained.toml:23: platform.faults.link: the faulty link socket0-socket1 is not cabled"},
        {{"boot", "platform-default", "--set", "platform.boot_socket=1", "--set", "platform.socket1.present=false"},
         "platform.boot_socket: socket 1 runs the module, so it must be present"},
    };
    for (const Case& c : cases) {
        const Finished boot = Linksim(c.args);
        EXPECT_EQ(boot.status, 2) << boot.out;
        EXPECT_TRUE(Has(boot.err, c.message)) << boot.err;
    }
}

TEST(SweepCommand, AVariedSocket0BusReachesThePlatformModel) {
    // The model's description depends on socket0Bus: bus 0 is the hub's, which the model refuses.
    const Finished f = Linksim({"sweep", "--vary", "socket0Bus=0,0xFF", "-j", "1", "--format", "csv"});
    EXPECT_EQ(f.status, 3);
    // A combination that never ran reports 0 boots and speed 0, and leaves the three link columns
    // and the resets empty. The reason follows in the summary column.
    EXPECT_TRUE(Has(f.out, "0,0,invalid,invalid,0,0,,,,,")) << f.out;
    EXPECT_TRUE(Has(f.out, "socket0Bus must be 2 or above")) << f.out;
    EXPECT_TRUE(Has(f.out, "1,255,complete,complete after 4 boots,4,")) << f.out;
}

TEST(SweepCommand, OutputThatCannotBeWrittenIsAFailure) {
    // Opening /dev/full succeeds but each write to it fails for lack of space. Buffered output may
    // hit that only when it is flushed, so the program has to check as late as that.
    const pid_t pid = SpawnLinksim({"sweep", "--vary", "requestedSpeed=0..3", "--format", "csv"}, "/dev/full");
    ASSERT_GT(pid, 0);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

TEST(SweepCommand, CtrlCStopsTheSweepAndPrintsTheSummaryOfWhatRan) {
    const std::string out_path = TempPath("interrupted.txt");
    // 256 x 256 x 4 = 262,144 combinations, enough work that the sweep should still be running
    // when the signal arrives.
    const pid_t pid = SpawnLinksim({"sweep", "--vary", "coherenceMode=all", "--vary", "hubRouteOptionA=all", "--vary",
                                    "requestedSpeed=0..3", "-j", "2"},
                                   out_path);
    ASSERT_GT(pid, 0);
    // The wait must be long enough for some combination to complete after 4 boots and too short
    // for the whole sweep; the last two expectations depend on both.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    std::ifstream in(out_path);
    std::stringstream text;
    text << in.rdbuf();
    fs::remove(out_path);
    // If the program left SIGINT to its default action, it would be ended by the signal and this
    // would be false. It has to catch the signal and exit by itself.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    // 128 plus the signal number 2, as shells report an interrupted command.
    EXPECT_EQ(WEXITSTATUS(status), 130);
    const std::string out = text.str();
    // How many ran depends on the speed of the machine, so only the total is fixed.
    EXPECT_TRUE(std::regex_search(out, std::regex("interrupted: [0-9,]+ of 262,144 combinations ran"))) << out;
    EXPECT_TRUE(Has(out, "\ncomplete after 4 boots")) << out;
}

}  // namespace
