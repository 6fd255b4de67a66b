// The sweep's pages say what linksim does: the keys a sweep can vary, and the
// example with its summary and its picture.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "sim/sweep/sweep.h"
#include "tests/emu/process.h"

namespace {

// Holds the documentation pages against the sweep library and the program, so a changed key, range
// or output fails here until the pages follow. Doc reads a page through ReadFile, in binary so
// that line ends are compared as they are stored. A page that cannot be opened reads as empty
// text, in which the searches then find nothing.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Doc(const std::string& name) { return ReadFile(std::string(LINKINIT_SOURCE_DIR) + "/docs/" + name); }

TEST(SweepDocs, TheScenarioPageListsEveryPlatformParameterWithItsRange) {
    const std::string page = Doc("scenarios.md");
    for (const sim::sweep::Key& k : sim::sweep::PlatformKeys()) {
        // One row stands for both sockets and both ports, and for every link.
        const std::string linked =
            std::regex_replace(k.name, std::regex("socket0-hub|socket1-hub|socket0-socket1"), "LINK");
        const std::string generic = std::regex_replace(std::regex_replace(linked, std::regex("socket[01]"), "socketN"),
                                                       std::regex("port[01]"), "portP");
        const std::string range = sim::sweep::RangeText(k);
        EXPECT_NE(page.find("| `" + generic + "` | " + range), std::string::npos) << generic << " " << range;
    }
}

TEST(SweepDocs, TheExampleShowsWhatTheCommandPrintsAndDraws) {
    const std::string page = Doc("sweeping.md");
    const std::string svg =
        (std::filesystem::temp_directory_path() / ("linksim-sweep-docs-" + std::to_string(::getpid()) + ".svg"))
            .string();
    const emutest::Finished f = emutest::RunProgram({LINKSIM_PATH, "sweep", "platform-default", "--vary",
                                                     "platform.socket1.port0.max_ratio=16..26", "--vary",
                                                     "platform.hub.strap_speed=1..3", "--svg", svg});
    EXPECT_EQ(f.status, 3) << f.err;
    EXPECT_NE(page.find("```\n" + f.out + "```\n"), std::string::npos) << f.out;
    EXPECT_EQ(ReadFile(svg), Doc("sweep-ratio-by-straps.svg"));
    std::filesystem::remove(svg);
}

TEST(SweepDocs, TheShrunkExampleShowsWhatTheCommandPrints) {
    const std::string page = Doc("sweeping.md");
    const emutest::Finished f = emutest::RunProgram({LINKSIM_PATH, "sweep", "platform-default", "--vary",
                                                     "platform.socket1.port0.max_ratio=16..26", "--vary",
                                                     "platform.hub.strap_speed=1..3", "--vary", "requestedSpeed=1..3"});
    EXPECT_EQ(f.status, 3) << f.err;
    const std::size_t at = f.out.find("the simplest combination");
    ASSERT_NE(at, std::string::npos) << f.out;
    EXPECT_NE(f.out.find("(shrunk: "), std::string::npos) << f.out;
    EXPECT_NE(page.find("```\n" + f.out.substr(at) + "```\n"), std::string::npos) << f.out;
}

}  // namespace
