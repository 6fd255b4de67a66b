// Hostile input: every command that reads a file refuses what it cannot use
// with exit status 2 and a message naming the file (and the line and key
// where there is one), prints nothing on standard output, and neither crashes
// nor hangs. The cases are the files of tests/hostile/files/ (each says on its
// first line what linksim answers: "# refused: MESSAGE PART"; inputs a fuzzer
// once found failing join them) and the inputs made here that do not belong
// in a repository: directories, devices, pipes, huge and deeply nested files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/emu/process.h"

namespace {

namespace fs = std::filesystem;
using emutest::Finished;

struct Hostile {
    std::string name;
    std::string path;
    std::string refused;   // part of the message
    bool scenario = true;  // the scenario commands refuse it (else only hostblock decode)
    bool block = true;     // hostblock decode refuses it
};

// A command, with SCENARIO standing for the hostile file.
struct Command {
    std::vector<std::string> args;
    const char* reads;  // what the file is to the command
};

const Command kCommands[] = {
    {{"run", "SCENARIO"}, "scenario file"},
    {{"run", "--engine", "image", "SCENARIO"}, "scenario file"},
    {{"run", "--format", "jsonl", "SCENARIO"}, "scenario file"},
    {{"boot", "SCENARIO"}, "scenario file"},
    {{"boot", "--engine", "image", "SCENARIO"}, "scenario file"},
    {{"diff", "SCENARIO", "default"}, "scenario file"},
    {{"diff", "platform-default", "SCENARIO"}, "scenario file"},
    {{"check", "SCENARIO"}, "scenario file"},
    {{"hostblock", "encode", "SCENARIO", "-o", "OUT"}, "scenario file"},
    {{"hostblock", "decode", "SCENARIO"}, "block file"},
    {{"import", "lspci", "SCENARIO", "-o", "OUT"}, "dump"},
    {{"import", "lspci", "SCENARIO", "--form", "platform"}, "dump"},
    {{"regs", "SCENARIO"}, "scenario file"},
    {{"regs", "SCENARIO", "--lspci", "-o", "OUT"}, "scenario file"},
};

class HostileInput : public testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = fs::temp_directory_path() / ("linksim-hostile-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "a-directory");
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }

    static std::string Write(const std::string& name, const std::string& text) {
        std::ofstream(dir_ / name, std::ios::binary) << text;
        return (dir_ / name).string();
    }

    // Every case: the bundled files, then the ones made here.
    static std::vector<Hostile> Cases() {
        std::vector<Hostile> cases;
        for (const auto& entry : fs::directory_iterator(std::string(LINKINIT_SOURCE_DIR) + "/tests/hostile/files")) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::string first;
            std::getline(in, first);
            const std::string tag = "# refused: ";
            EXPECT_EQ(first.rfind(tag, 0), 0u) << entry.path() << " says on its first line what linksim answers";
            cases.push_back({entry.path().filename().string(), entry.path().string(), first.substr(tag.size())});
        }
        const std::string deep = "a = " + std::string(10000, '[') + std::string(10000, ']') + "\n";
        std::string tables = "a = ";
        for (int i = 0; i < 3000; ++i) tables += "{ b = ";
        tables += "1" + std::string(3000, '}') + "\n";
        std::string dotted = "a";
        for (int i = 0; i < 10000; ++i) dotted += ".a";
        std::string header = "[host_block";
        for (int i = 0; i < 10000; ++i) header += ".s";
        const std::string nesting = ": the scenario nests deeper than 64 levels";
        cases.push_back({"10,000 nested arrays", Write("deep.toml", deep), ":1" + nesting});
        cases.push_back(
            {"3,000 nested arrays",
             Write("deep3000.toml", "\n" + deep.substr(0, 4) + std::string(3000, '[') + std::string(3000, ']') + "\n"),
             ":2" + nesting});
        cases.push_back({"3,000 nested inline tables", Write("tables.toml", tables), ":1" + nesting});
        cases.push_back({"a key of 10,001 dotted parts", Write("dotted.toml", dotted + " = 1\n"), ":1" + nesting});
        cases.push_back({"a table header of 10,001 parts", Write("header.toml", header + "]\n"), ":1" + nesting});
        cases.push_back(
            {"a directory", (dir_ / "a-directory").string(), ": the scenario file is a directory, not a regular file"});
        cases.push_back(
            {"an endless device", "/dev/urandom", ": the scenario file is a character device, not a regular file"});
        cases.push_back(
            {"an endless zero device", "/dev/zero", ": the scenario file is a character device, not a regular file"});
        const std::string fifo = (dir_ / "a-pipe").string();
        ::mkfifo(fifo.c_str(), 0600);
        cases.push_back({"a pipe without a writer", fifo, ": the scenario file is a pipe, not a regular file"});
        const std::string huge = (dir_ / "huge.toml").string();
        std::ofstream(huge).close();
        fs::resize_file(huge, (16u << 20) + 1);
        cases.push_back({"more than 16 MiB", huge, ": the scenario file is larger than the limit of 16 MiB"});
        cases.push_back({"a missing file", (dir_ / "none.toml").string(), ": no such scenario file"});
        return cases;
    }

    static fs::path dir_;
};

fs::path HostileInput::dir_;

std::string Shown(const std::string& name, const std::vector<std::string>& args) {
    std::string s = name + ": linksim";
    for (const std::string& a : args) s += " " + a;
    return s;
}

TEST_F(HostileInput, EveryCommandRefusesItWithExitStatus2AndAMessageNamingTheFile) {
    for (const Hostile& c : Cases()) {
        for (const Command& command : kCommands) {
            std::vector<std::string> argv = {"/usr/bin/timeout", "30", LINKSIM_PATH};
            for (const std::string& a : command.args)
                argv.push_back(a == "SCENARIO" ? c.path : a == "OUT" ? (dir_ / "out.bin").string() : a);
            const Finished f = emutest::RunProgram(argv);
            const std::string what = Shown(c.name, command.args);
            EXPECT_EQ(f.status, 2) << what << "\n" << f.err;
            EXPECT_TRUE(f.out.empty()) << what << ": nothing was run\n" << f.out.substr(0, 200);
            std::string expected = c.path + c.refused;
            const std::string reads = command.reads;
            // Every file is read the same way: what the reader refuses, it refuses for every command, and
            // text that is not UTF-8 for every command that reads text.
            const bool text = reads != "block file";
            const bool by_reader =
                c.refused.rfind(": the scenario file", 0) == 0 ||
                (text && (c.refused.find("UTF-8") != std::string::npos || c.refused.find("NUL") != std::string::npos));
            const std::string kind = "the scenario file";
            if (const auto at = expected.find(kind); at != std::string::npos)
                expected.replace(at, kind.size(), "the " + reads);
            // run and check take a directory as a batch of its files
            if ((command.args[0] == "run" || command.args[0] == "check") && fs::is_directory(c.path))
                expected = c.path + ": no scenario files (*.toml) in this directory";
            else if (reads != "scenario file" && c.refused.find("no such") != std::string::npos)
                expected = c.path + ": cannot open the " + reads + ": No such file or directory";
            else if (reads == "block file" && !by_reader)  // any other regular file has the wrong size
                expected = c.path + ": a HostBlock is exactly 1099 bytes (0x44b), this file has ";
            else if (reads == "dump" && !by_reader)  // a scenario is no lspci output: refused naming the file
                expected = c.path + ":";
            EXPECT_NE(f.err.find("linksim: " + expected), std::string::npos)
                << what << "\nexpected: " << expected << "\nstderr: " << f.err;
        }
    }
}

TEST_F(HostileInput, StandardInputIsReadThroughTheSameChecks) {
    // "-" reads standard input: a pipe is fine there, and the same limits hold.
    const std::string bad = Write("stdin-bad.toml", "name = 'bad \xDE utf-8'\n");
    const Finished f = emutest::RunProgram({"/bin/sh", "-c", std::string(LINKSIM_PATH) + " run - < '" + bad + "'"});
    EXPECT_EQ(f.status, 2) << f.err;
    EXPECT_NE(f.err.find("linksim: <stdin>:1: byte 0xde is not valid UTF-8"), std::string::npos) << f.err;
    const Finished good = emutest::RunProgram(
        {"/bin/sh", "-c",
         "cat '" + std::string(LINKINIT_SOURCE_DIR) + "/scenarios/default.toml' | " + LINKSIM_PATH + " run -"});
    EXPECT_EQ(good.status, 0) << good.err;
    EXPECT_NE(good.out.find("ResetRequest"), std::string::npos);
    const Finished endless =
        emutest::RunProgram({"/bin/sh", "-c", std::string("timeout 30 ") + LINKSIM_PATH + " run - < /dev/zero"});
    EXPECT_EQ(endless.status, 2) << endless.err;
    EXPECT_NE(endless.err.find("linksim: <stdin>: the scenario file is larger than the limit of 16 MiB"),
              std::string::npos)
        << endless.err;
}

}  // namespace
