// The module's folders are layers: no include runs from a lower layer to a
// higher one, and the phase folders never include each other.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>

namespace {

// platform/ at the bottom, then regs/, then common/, then the four phases, boot/ on top.
const std::map<std::string, int> kLayer = {
    {"platform", 0},   {"regs", 1},       {"common", 2},       {"discovery", 3},
    {"link_speed", 3}, {"link_layer", 3}, {"hub_protocol", 3}, {"boot", 4},
};

TEST(ModuleLayers, NoIncludeRunsUpwardOrAcrossPhases) {
    const std::filesystem::path root = std::filesystem::path(LINKINIT_SOURCE_DIR) / "firmware";
    const std::regex include(R"re(^\s*#\s*include\s*"([a-z_]+)/)re");
    unsigned checked = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
        const std::string folder = std::filesystem::relative(entry.path(), root).begin()->string();
        ASSERT_TRUE(kLayer.count(folder)) << "a folder of no layer: " << folder;
        std::ifstream in(entry.path());
        std::string line;
        for (unsigned n = 1; std::getline(in, line); ++n) {
            std::smatch m;
            if (!std::regex_search(line, m, include)) continue;
            const std::string target = m[1];
            const std::string where = entry.path().string() + ":" + std::to_string(n) + ": " + line;
            ASSERT_TRUE(kLayer.count(target)) << where;
            EXPECT_LE(kLayer.at(target), kLayer.at(folder)) << "includes a higher layer: " << where;
            if (kLayer.at(folder) == 3 && kLayer.at(target) == 3) {
                EXPECT_EQ(target, folder) << "one phase includes another: " << where;
            }
            ++checked;
        }
    }
    EXPECT_GT(checked, 100u);
}

// Above regs/ and platform/, registers are reached only by register and field
// (regs/access.h): no raw access, address arithmetic or hand-placed field.
TEST(ModuleLayers, PhasesReachRegistersOnlyThroughTheRegisterMap) {
    const std::filesystem::path root = std::filesystem::path(LINKINIT_SOURCE_DIR) / "firmware";
    const struct {
        const char* what;
        std::regex pattern;
    } forbidden[] = {
        {"a raw access of a width", std::regex(R"(\b(Read|Write|Update)(8|16|32|64)\s*\()")},
        {"an update at an address", std::regex(R"(\bUpdateAt(8|16|32)\s*\()")},
        {"an address formed by hand", std::regex(R"(\bConfigAddress\s*\(|\.base\b)")},
        {"a mask over a register", std::regex(R"(\bBits\s*\{|\.Place\s*\(|\bkWhole\b|\.Mask\s*\(\)\s*<<)")},
    };
    unsigned files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
        const std::string folder = std::filesystem::relative(entry.path(), root).begin()->string();
        if (folder == "regs" || folder == "platform") continue;
        ++files;
        std::ifstream in(entry.path());
        std::string line;
        for (unsigned n = 1; std::getline(in, line); ++n) {
            for (const auto& f : forbidden) {
                EXPECT_FALSE(std::regex_search(line, f.pattern))
                    << f.what << ": " << entry.path().string() << ":" << n << ": " << line;
            }
        }
    }
    EXPECT_GT(files, 40u);
}

}  // namespace
