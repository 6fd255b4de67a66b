// linksim coverage: the lcov tracefile of the firmware lines the image runs.
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "tests/seeing/seeing_test.h"

namespace {

using clitest::Has;
using clitest::Lines;
using clitest::Linksim;
using clitest::ReadFile;

// One file's records of a tracefile: line -> count, function -> count.
struct Record {
    std::map<int, long> lines;
    std::map<std::string, long> functions;
};

// By the source file's name from firmware/ on; checks the counts each record states.
std::map<std::string, Record> Parse(const std::string& lcov) {
    std::map<std::string, Record> out;
    Record* r = nullptr;
    long lf = -1, lh = -1, fnf = -1, fnh = -1;
    for (const std::string& line : Lines(lcov)) {
        if (line.rfind("SF:", 0) == 0) {
            const std::size_t at = line.rfind("/firmware/");
            EXPECT_NE(at, std::string::npos) << line;
            EXPECT_TRUE(std::filesystem::exists(line.substr(3))) << line;  // genhtml reads the source
            r = &out[line.substr(at + 1)];
        } else if (line.rfind("DA:", 0) == 0) {
            const std::size_t comma = line.find(',');
            r->lines[std::stoi(line.substr(3, comma - 3))] = std::stol(line.substr(comma + 1));
        } else if (line.rfind("FNDA:", 0) == 0) {
            const std::size_t comma = line.find(',');
            r->functions[line.substr(comma + 1)] = std::stol(line.substr(5, comma - 5));
        } else if (line.rfind("LF:", 0) == 0) {
            lf = std::stol(line.substr(3));
        } else if (line.rfind("LH:", 0) == 0) {
            lh = std::stol(line.substr(3));
        } else if (line.rfind("FNF:", 0) == 0) {
            fnf = std::stol(line.substr(4));
        } else if (line.rfind("FNH:", 0) == 0) {
            fnh = std::stol(line.substr(4));
        } else if (line == "end_of_record") {
            long hit = 0, fhit = 0;
            for (const auto& [n, c] : r->lines) hit += c > 0;
            for (const auto& [n, c] : r->functions) fhit += c > 0;
            EXPECT_EQ(lf, static_cast<long>(r->lines.size()));
            EXPECT_EQ(lh, hit);
            EXPECT_EQ(fnf, static_cast<long>(r->functions.size()));
            EXPECT_EQ(fnh, fhit);
        }
    }
    return out;
}

class Coverage : public clitest::TempDir {};

// The default platform boots to its end without a fatal stop: the phase
// report runs, the fatal paths do not; over every bundled scenario a fatal
// stop is reached.
TEST_F(Coverage, DefaultPlatformReachesKnownLinesAndMissesTheFatalPaths) {
    const auto r = Linksim({"coverage", "--engine", "image", "-o", Path("default.info")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "over 1 scenario, 4 boots")) << r.out;
    const auto files = Parse(ReadFile(Path("default.info")));
    const Record& report = files.at("firmware/common/report.cpp");
    EXPECT_GT(report.lines.at(seeing::LineOf("firmware/common/report.cpp", "PortWrite8(ProgressPort(ctx), code);")), 0);
    EXPECT_GT(report.functions.at("ReportPhaseCode"), 0);
    EXPECT_EQ(report.lines.at(seeing::LineOf("firmware/common/report.cpp", "PortWrite8(ProgressPort(ctx), major);")),
              0);
    EXPECT_EQ(report.functions.at("ReportError"), 0);
    const int presence = seeing::LineOf("firmware/discovery/node_presence.cpp", "FatalStop(ctx, kFatalPresence");
    const Record& discovery = files.at("firmware/discovery/node_presence.cpp");
    EXPECT_EQ(discovery.lines.at(presence), 0);
    EXPECT_GT(files.at("firmware/boot/entry.cpp").functions.at("LinkInitEntry"), 0);

    const auto all = Linksim({"coverage", std::string(LINKINIT_SOURCE_DIR) + "/scenarios", "-o", Path("all.info")});
    ASSERT_EQ(all.status, 0) << all.err;
    EXPECT_TRUE(Has(all.out, "over 18 scenarios")) << all.out;
    const auto every = Parse(ReadFile(Path("all.info")));
    EXPECT_GT(every.at("firmware/common/report.cpp").functions.at("ReportError"), 0);
    EXPECT_GT(every.at("firmware/common/report.cpp")
                  .lines.at(seeing::LineOf("firmware/common/report.cpp", "PortWrite8(ProgressPort(ctx), major);")),
              0);
}

// genhtml, from the distribution's lcov, renders the file.
TEST_F(Coverage, GenhtmlRendersIt) {
    if (std::system("command -v genhtml >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "genhtml (Debian's lcov) is not installed";
    ASSERT_EQ(Linksim({"coverage", "-o", Path("cov.info")}).status, 0);
    const auto r =
        emutest::RunProgram({"/bin/sh", "-c", "genhtml -q -o \"$0\" \"$1\"", Path("html"), Path("cov.info")});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(Has(ReadFile(Path("html/index.html")), "report.cpp") ||
                Has(ReadFile(Path("html/index.html")), "common"));
}

// Bad input writes nothing: exit 2 naming what is wrong, the old file as it was.
TEST_F(Coverage, BadInputLeavesTheOldFile) {
    const std::string old = "TN:old\n";
    const std::string out = Write("cov.info", old);
    const std::string bad = Write("bad.toml", "[host_block]\naddress = \"nope\"\n");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"coverage", bad, "-o", out}, "bad.toml"},
        {{"coverage", "--engine", "host", "-o", out}, "--engine image only"},
        {{"coverage", "no-such-scenario", "-o", out}, "no-such-scenario"},
        {{"coverage", Path("empty-dir"), "-o", out}, "no scenario files"},
    };
    std::filesystem::create_directories(Path("empty-dir"));
    for (const Case& c : cases) {
        const auto r = Linksim(c.args);
        EXPECT_EQ(r.status, 2) << c.message << ": " << r.err;
        EXPECT_TRUE(Has(r.err, c.message)) << r.err;
        EXPECT_EQ(ReadFile(out), old);
    }
}

}  // namespace

namespace {

// Written whole, the output keeps what it is: a symbolic link stays a link
// to the file rewritten, a pipe is written into and stays a pipe.
TEST_F(Coverage, OutputThroughALinkOrAPipeKeepsIt) {
    namespace fs = std::filesystem;
    const std::string target = Write("target.info", "old");
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink(target, Path("link.info"));
    ASSERT_EQ(Linksim({"coverage", "-o", Path("link.info")}).status, 0);
    EXPECT_TRUE(fs::is_symlink(Path("link.info")));
    EXPECT_EQ(ReadFile(target).rfind("TN:", 0), 0u);
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    const std::string fifo = Path("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    emutest::Background reader({"/bin/cat", fifo}, Path("read.txt"));
    ASSERT_TRUE(reader.Started());
    ASSERT_EQ(Linksim({"coverage", "-o", fifo}).status, 0);
    EXPECT_TRUE(
        reader.WaitFor([&] { return reader.Exited(); }, std::chrono::seconds(60)));  // cat ends at the end of the data
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(Has(ReadFile(Path("read.txt")), "end_of_record"));
}

}  // namespace
