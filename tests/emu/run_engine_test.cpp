// linksim run --engine image, --image and --stats, from the command line.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>

#include "emu/image.h"
#include "sim/scenario/bundled.h"
#include "tests/cli/linksim_cli.h"
#include "tests/emu/process.h"

namespace {

using emutest::Finished;
using emutest::RunProgram;

// Puts the program's own path in front, so a test gives just the words typed after the program
// name. The vector is taken by value because the insert changes it.
Finished Linksim(std::vector<std::string> args) {
    args.insert(args.begin(), LINKSIM_PATH);
    return RunProgram(args);
}

// A newline at the end of the text adds no empty last element, so back() is the last record
// printed. Empty text gives an empty vector, on which back() must not be called.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(RunEngineImage, GivesTheHostOutputForEveryBundledScenario) {
    for (const auto& b : sim::scenario::BundledScenarios()) {
        for (const char* format : {"jsonl", "text"}) {
            const Finished host = Linksim({"run", b.name, "--format", format});
            const Finished image = Linksim({"run", b.name, "--format", format, "--engine", "image"});
            EXPECT_TRUE(host.status == 0 || host.status == 3) << b.name << "\n" << host.err;
            EXPECT_EQ(image.status, host.status) << b.name << "\n" << image.err;
            EXPECT_EQ(image.out, host.out) << b.name << " " << format;
        }
    }
}

// The real image booted boot after boot: every boot's trace, its summary with
// the requests and the phase and step that raised them, the resets and the
// final topology are those of the host build, on every bundled scenario.
TEST(BootEngineImage, BootsEveryBundledScenarioLikeTheHostBuild) {
    for (const auto& b : sim::scenario::BundledScenarios()) {
        for (std::vector<std::string> form : {std::vector<std::string>{"--format", "jsonl"}, {"--trace"}}) {
            std::vector<std::string> args = {"boot", b.name};
            args.insert(args.end(), form.begin(), form.end());
            const Finished host = Linksim(args);
            args.insert(args.end(), {"--engine", "image"});
            const Finished image = Linksim(args);
            EXPECT_TRUE(host.status == 0 || host.status == 3) << b.name << "\n" << host.err;
            EXPECT_EQ(image.status, host.status) << b.name << "\n" << image.err;
            EXPECT_EQ(image.out, host.out) << b.name << " " << form[0];
            EXPECT_NE(host.out.find(form[0] == "--trace" ? "summary: " : "\"ev\":\"boots_end\""), std::string::npos);
        }
    }
}

TEST(RunEngineImage, AnExplicitImageIsTheSameAsTheBuiltOne) {
    // Neither command names a scenario, so both runs take the same default and the image path is
    // the sole difference.
    const Finished built = Linksim({"run", "--engine", "image", "--format", "jsonl"});
    const Finished named = Linksim({"run", "--engine", "image", "--format", "jsonl", "--image", emu::BuiltImagePath()});
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(named.out, built.out);
}

TEST(RunStats, JsonlResultCarriesFiguresThatMatchTheTrace) {
    for (const char* engine : {"host", "image"}) {
        const Finished f = Linksim({"run", "--engine", engine, "--format", "jsonl", "--stats"});
        ASSERT_EQ(f.status, 0) << f.err;
        const std::vector<std::string> lines = Lines(f.out);
        ASSERT_GE(lines.size(), 2u);
        unsigned cfg = 0, reads = 0, io = 0;
        for (const std::string& l : lines) {
            const auto j = nlohmann::json::parse(l);
            if (j["ev"] == "cfg") {
                ++cfg;
                reads += j["dir"] == "r";
            }
            if (j["ev"] == "io") ++io;
        }
        const auto result = nlohmann::json::parse(lines.back());
        ASSERT_EQ(result["ev"], "result");
        ASSERT_TRUE(result.contains("stats")) << engine;
        const auto& s = result["stats"];
        EXPECT_EQ(s["config_accesses"], cfg) << engine;
        EXPECT_EQ(s["config_reads"], reads) << engine;
        EXPECT_EQ(s["config_writes"], cfg - reads) << engine;
        EXPECT_EQ(s["port_writes"], io) << engine;
        if (std::string(engine) == "image") {
            ASSERT_TRUE(s.contains("instructions"));
            EXPECT_GT(s["instructions"].get<double>(), cfg);
            EXPECT_DOUBLE_EQ(s["instructions_per_config_access"].get<double>(), s["instructions"].get<double>() / cfg);
            EXPECT_GT(s["peak_stack_bytes"].get<int>(), 0);
        } else {
            EXPECT_FALSE(s.contains("instructions")) << "the host build has no instruction count";
        }
    }
    const Finished plain = Linksim({"run", "--engine", "image", "--format", "jsonl"});
    EXPECT_EQ(Lines(plain.out).back().find("\"stats\""), std::string::npos) << "only with --stats";
}

TEST(RunStats, TextGetsAStatsBlockAfterTheSummary) {
    const Finished image = Linksim({"run", "--engine", "image", "--stats"});
    ASSERT_EQ(image.status, 0) << image.err;
    // The newline in front ties the heading to the start of a line. The position found is used
    // twice below, so its absence ends the test here.
    const std::size_t at = image.out.find("\nstats:\n");
    ASSERT_NE(at, std::string::npos) << image.out;
    // The summary must come first. If the word is missing, find gives npos, the largest size_t,
    // and this check fails as well.
    EXPECT_LT(image.out.find("currentSpeed"), at);
    // The search starts at the heading, so the same words earlier in the summary cannot satisfy
    // it.
    for (const char* w : {"configuration accesses: ", "port writes: ", "instructions executed: ",
                          "instructions per configuration access: ", "peak stack: "})
        EXPECT_NE(image.out.find(w, at), std::string::npos) << w;
    const Finished host = Linksim({"run", "--stats"});
    ASSERT_EQ(host.status, 0) << host.err;
    EXPECT_NE(host.out.find("only under --engine image"), std::string::npos) << host.out;
    EXPECT_EQ(Linksim({"run"}).out.find("stats:"), std::string::npos);
}

// A six-byte image whose first instruction writes outside anything its header declares, made anew
// for each test in a directory of its own.
class StrayImage : public testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // directory.
        dir_ = std::filesystem::temp_directory_path() / ("linkinit-stray-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
        // mov [0x12345678], eax; ret
        std::ofstream(dir_ / "linkinit.bin", std::ios::binary) << std::string("\xA3\x78\x56\x34\x12\xC3", 6);
        // The entry equals the flash base, so the mov is the first instruction run. The size of 6
        // is five bytes of mov and one of ret, and must follow any change to the bytes above. Each
        // stream is a temporary, closed at the end of its statement, so both files are complete
        // before linksim starts.
        std::ofstream(dir_ / "linkinit_image.h") << "#define LINKINIT_FLASH_BASE 0xFFFC0000u\n"
                                                    "#define LINKINIT_ENTRY_ADDRESS 0xFFFC0000u\n"
                                                    "#define LINKINIT_BSS_ADDRESS 0x90000u\n"
                                                    "#define LINKINIT_BSS_SIZE 0u\n"
                                                    "#define LINKINIT_IMAGE_SIZE 6u\n";
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
};

TEST_F(StrayImage, IsStoppedWithTheAddressAndExitStatus1) {
    const Finished f = Linksim({"run", "--engine", "image", "--image", (dir_ / "linkinit.bin").string()});
    EXPECT_EQ(f.status, 1);
    // The operand bytes 78 56 34 12 are little-endian for 0x12345678, eax makes the write 4 bytes
    // wide, and the instruction's address is the entry address from the header.
    EXPECT_NE(f.err.find("the run was stopped: a write of 4 bytes at 0x12345678 by the instruction at 0xfffc0000"),
              std::string::npos)
        << f.err;
    // The reason goes to standard error, while standard output still carries the report with how
    // the run ended.
    EXPECT_NE(f.out.find("end: fault"), std::string::npos) << f.out;
}

// The image and its layout header are read as every input is: what is no
// regular file, too large, or holds a number beyond 32 bits is refused with
// exit status 2 and a message naming the file, never a hang or a crash.
TEST_F(StrayImage, AnImageOrLayoutThatCannotBeReadIsRefusedWithExitStatus2) {
    const std::string bin = (dir_ / "linkinit.bin").string(), header = (dir_ / "linkinit_image.h").string();
    const std::string layout = clitest::ReadFile(header);
    struct Case {
        std::string name;
        std::function<void()> make;
        std::string words;
    };
    const Case cases[] = {
        {"a pipe",
         [&] {
             std::filesystem::remove(bin);
             ::mkfifo(bin.c_str(), 0600);
         },
         bin + ": the image is a pipe, not a regular file"},
        {"a link to an endless device",
         [&] {
             std::filesystem::remove(bin);
             std::filesystem::create_symlink("/dev/zero", bin);
         },
         bin + ": the image is a character device, not a regular file"},
        {"a directory",
         [&] {
             std::filesystem::remove(bin);
             std::filesystem::create_directory(bin);
         },
         bin + ": the image is a directory, not a regular file"},
        {"more than 16 MiB", [&] { std::filesystem::resize_file(bin, (16u << 20) + 1); },
         bin + ": the image is larger than the limit of 16 MiB"},
        {"a 23-digit number",
         [&] { std::ofstream(header) << layout << "#define LINKINIT_BSS_SIZE 12345678901234567890123u\n"; },
         header + ":6: LINKINIT_BSS_SIZE: value 12345678901234567890123 does not fit 32 bits"},
        {"a number beyond 32 bits",
         [&] {
             std::ofstream(header) << "#define LINKINIT_FLASH_BASE 0x1FFFC0000u\n"
                                   << layout.substr(layout.find('\n') + 1);
         },
         header + ":1: LINKINIT_FLASH_BASE: value 0x1fffc0000 does not fit 32 bits"},
        {"a layout that is a directory",
         [&] {
             std::filesystem::remove(header);
             std::filesystem::create_directory(header);
         },
         header + ": the image layout is a directory, not a regular file"},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        c.make();
        const Finished f =
            emutest::RunProgram({"/usr/bin/timeout", "30", LINKSIM_PATH, "run", "--engine", "image", "--image", bin});
        EXPECT_EQ(f.status, 2) << c.name << "\n" << f.err;
        EXPECT_NE(f.err.find("linksim: " + c.words), std::string::npos) << c.name << "\n" << f.err;
        EXPECT_TRUE(f.out.empty()) << c.name;
    }
}

TEST(RunEngineOptions, MisusedOptionsAreRefusedWithExitStatus2) {
    const struct {
        std::vector<std::string> args;
        const char* words;
    } cases[] = {
        {{"run", "--image", emu::BuiltImagePath()}, "--image names the image for --engine image"},
        {{"run", "--engine", "image", "--image", "/nonexistent/linkinit.bin"}, "cannot read the image"},
        {{"run", "--engine", "qemu"}, "qemu"},
        {{"run", "--engine", "image", "/nonexistent/scenario.toml"}, "scenario.toml"},
    };
    for (const auto& c : cases) {
        const Finished f = Linksim(c.args);
        // Status 2 sets a refused command line apart from a run that began and was stopped, which
        // gives 1 in the test above.
        EXPECT_EQ(f.status, 2) << c.args.back() << "\n" << f.out << f.err;
        // Both streams are joined, so the test fixes the words and not where they are printed.
        EXPECT_NE((f.out + f.err).find(c.words), std::string::npos) << f.out << f.err;
        EXPECT_EQ(f.out.find("\"ev\""), std::string::npos) << "nothing was run";
    }
}

}  // namespace
