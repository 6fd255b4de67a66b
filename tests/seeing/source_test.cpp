// linksim run and boot --source: every access of the image named with the
// instruction, the function (inlined calls as Caller > Callee) and the line.
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "sim/scenario/bundled.h"
#include "tests/seeing/seeing_test.h"

namespace {

using clitest::Has;
using clitest::Lines;
using clitest::Linksim;

const std::string kImageDir = LINKINIT_IMAGE_DIR;

// Every access of every boot of every bundled scenario names a function of
// the firmware and a line of one of its files.
TEST(Source, EveryAccessOfEveryBundledScenarioHasAFunctionAndALine) {
    for (const auto& bundled : sim::scenario::BundledScenarios()) {
        SCOPED_TRACE(bundled.name);
        const auto r = Linksim({"boot", bundled.name, "--engine", "image", "--source", "--format", "jsonl"});
        ASSERT_NE(r.status, 2) << r.err;
        std::size_t accesses = 0;
        for (const std::string& line : Lines(r.out)) {
            const auto j = nlohmann::json::parse(line);
            const std::string ev = j["ev"];
            if (ev != "cfg" && ev != "io" && ev != "msr" && ev != "mem" && ev != "cpuid") continue;
            ++accesses;
            ASSERT_TRUE(j.contains("src")) << line;
            const auto& src = j["src"];
            EXPECT_GE(src["ip"].get<std::uint64_t>(), 0xFFFC0000u) << line;
            EXPECT_FALSE(Has(src["function"].get<std::string>(), "?")) << line;
            EXPECT_EQ(src["file"].get<std::string>().rfind("firmware/", 0), 0u) << line;
            EXPECT_GT(src["line"].get<int>(), 0) << line;
            ASSERT_FALSE(src["frames"].empty()) << line;
            EXPECT_EQ(src["frames"].back()["line"], src["line"]) << line;
            // The module's own line that asked for the access, above the layer that makes it, where the
            // function holding the instruction has one (an accessor of its own has none).
            if (src.contains("caller")) {
                const std::string caller = src["caller"];
                EXPECT_EQ(caller.rfind("firmware/", 0), 0u) << line;
                EXPECT_NE(caller.rfind("firmware/platform/", 0), 0u) << line;
            }
        }
        EXPECT_GT(accesses, 0u);
    }
}

// The progress code goes out from the phase report, under the entry's call of a phase.
TEST(Source, NamesTheFunctionsAndTheModuleLineOfAnAccess) {
    const auto r = Linksim({"run", "--engine", "image", "--source", "--format", "jsonl"});
    ASSERT_EQ(r.status, 0) << r.err;
    const int report_line = seeing::LineOf("firmware/common/report.cpp", "PortWrite8(ProgressPort(ctx), code);");
    bool seen = false;
    for (const std::string& line : Lines(r.out)) {
        const auto j = nlohmann::json::parse(line);
        if (j["ev"] != "io") continue;
        seen = true;
        EXPECT_TRUE(Has(j["src"]["function"], "ReportPhaseCode > ")) << line;
        EXPECT_EQ(j["src"]["caller"], "firmware/common/report.cpp:" + std::to_string(report_line)) << line;
    }
    EXPECT_TRUE(seen);
}

// The text form: a line under each access, "0x... in A > B at file:line".
TEST(Source, TextPutsTheSiteUnderEachAccess) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"run", "--engine", "image", "--source"},
                                                 std::vector<std::string>{"boot", "--engine", "image", "--source"}}) {
        const auto r = Linksim(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<std::string> lines = Lines(r.out);
        std::size_t accesses = 0;
        for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
            std::string l = lines[i];
            l.erase(0, l.find_first_not_of(' '));
            if (l.rfind('#', 0) == 0) l.erase(0, l.find_first_not_of(' ', l.find(' ')));  // the event's number
            if (l.rfind("cfg ", 0) != 0 && l.rfind("io ", 0) != 0 && l.rfind("msr ", 0) != 0) continue;
            ++accesses;
            EXPECT_TRUE(Has(lines[i + 1], " 0xfffc")) << lines[i + 1];
            EXPECT_TRUE(Has(lines[i + 1], " in ")) << lines[i + 1];
            EXPECT_TRUE(Has(lines[i + 1], " at firmware/")) << lines[i + 1];
        }
        EXPECT_GT(accesses, 100u) << args[0];
    }
}

// Without the image's own line tables nothing is attributed: exit 2, naming what is wrong.
class SourceRefused : public clitest::TempDir {};

TEST_F(SourceRefused, HostEngineMissingStaleOrBareElf) {
    const auto host = Linksim({"run", "--source"});
    EXPECT_EQ(host.status, 2);
    EXPECT_TRUE(Has(host.err, "--source needs --engine image")) << host.err;

    namespace fs = std::filesystem;
    const auto copy_image = [&](const std::string& dir) {
        fs::create_directories(Path(dir));
        fs::copy_file(kImageDir + "/linkinit.bin", Path(dir + "/linkinit.bin"));
        fs::copy_file(kImageDir + "/linkinit_image.h", Path(dir + "/linkinit_image.h"));
        return Path(dir + "/linkinit.bin");
    };
    struct Case {
        std::string dir;
        std::string elf_from;  // empty: none beside the image
        std::string message;
    };
    const Case cases[] = {
        {"missing", "", "cannot read"},
        {"bare", kImageDir + "/linkinit-plain.elf", "has no line tables"},
        {"stale", "stale", "does not hold the code of the image"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir);
        const std::string bin = copy_image(c.dir);
        const std::string elf = Path(c.dir + "/linkinit.elf");
        if (c.elf_from == "stale") {
            // The ELF of this build beside an image one of whose bytes differs.
            fs::copy_file(kImageDir + "/linkinit.elf", elf);
            std::fstream f(bin, std::ios::in | std::ios::out | std::ios::binary);
            f.seekp(0x10);
            f.put('\x90');
        } else if (!c.elf_from.empty()) {
            fs::copy_file(c.elf_from, elf);
        }
        const auto r = Linksim({"run", "--engine", "image", "--image", bin, "--source"});
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_TRUE(Has(r.err, c.message)) << r.err;
        EXPECT_TRUE(Has(r.err, elf)) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
}

}  // namespace
