// The module's folders are layers: no include runs from a lower layer to a
// higher one, and the phase folders never include each other. The host
// simulator's folders (sim/) are layers too, each folder one namespace, and
// no file of sim/ includes itself round a circle.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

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

// sim/: core/ at the bottom (trace, register file, machine, host engine),
// then scenario/ (reading scenarios), model/ (the platform model, boot after
// boot), reports/ (what the boots show), sweep/ on top.
const std::map<std::string, int> kSimLayer = {
    {"core", 0}, {"scenario", 1}, {"model", 2}, {"reports", 3}, {"sweep", 4},
};

struct SimFile {
    std::string path;    // relative to the source tree: "sim/core/trace.h"
    std::string folder;  // "core"
    std::vector<std::pair<unsigned, std::string>> lines;
};

std::vector<SimFile> SimFiles() {
    const std::filesystem::path source(LINKINIT_SOURCE_DIR);
    std::vector<SimFile> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(source / "sim")) {
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
        SimFile f;
        f.path = std::filesystem::relative(entry.path(), source).generic_string();
        const std::filesystem::path in_sim = std::filesystem::relative(entry.path(), source / "sim");
        f.folder = std::next(in_sim.begin()) == in_sim.end() ? "" : in_sim.begin()->string();
        std::ifstream in(entry.path());
        std::string line;
        for (unsigned n = 1; std::getline(in, line); ++n) f.lines.emplace_back(n, line);
        files.push_back(std::move(f));
    }
    return files;
}

const std::regex kSimInclude(R"re(^\s*#\s*include\s*"(sim/([a-z_]+)/[a-z_]+\.h)")re");

// sim/ lies under the image engine, the library and the command: it includes none of them.
TEST(SimLayers, NoIncludeRunsUpward) {
    const std::regex above(R"re(^\s*#\s*include\s*[<"](emu|lib|cli|python|linksim)/)re");
    unsigned checked = 0;
    for (const SimFile& f : SimFiles()) {
        ASSERT_TRUE(kSimLayer.count(f.folder)) << "a file of no layer: " << f.path;
        for (const auto& [n, line] : f.lines) {
            const std::string where = f.path + ":" + std::to_string(n) + ": " + line;
            EXPECT_FALSE(std::regex_search(line, above)) << "includes what is built on sim/: " << where;
            std::smatch m;
            if (!std::regex_search(line, m, kSimInclude)) continue;
            ASSERT_TRUE(kSimLayer.count(m[2])) << where;
            EXPECT_LE(kSimLayer.at(m[2]), kSimLayer.at(f.folder)) << "includes a higher layer: " << where;
            ++checked;
        }
    }
    EXPECT_GT(checked, 100u);
}

// A header and its .cpp count as one: a.cpp including b.h while b.h includes
// a.h is a circle as much as two headers including each other.
TEST(SimLayers, NoIncludeCircle) {
    auto unit = [](std::string path) {
        if (path.size() > 4 && path.compare(path.size() - 4, 4, ".cpp") == 0) path.replace(path.size() - 4, 4, ".h");
        return path;
    };
    std::map<std::string, std::set<std::string>> edges;
    for (const SimFile& f : SimFiles()) {
        for (const auto& [n, line] : f.lines) {
            std::smatch m;
            if (std::regex_search(line, m, kSimInclude) && unit(m[1]) != unit(f.path)) {
                edges[unit(f.path)].insert(unit(m[1]));
            }
        }
    }
    ASSERT_GT(edges.size(), 20u);
    std::map<std::string, int> state;  // 1: on the path being walked, 2: done
    std::vector<std::string> path;
    std::function<void(const std::string&)> walk = [&](const std::string& u) {
        state[u] = 1;
        path.push_back(u);
        for (const std::string& next : edges[u]) {
            if (state[next] == 1) {
                std::string circle;
                for (auto it = std::find(path.begin(), path.end(), next); it != path.end(); ++it)
                    circle += *it + " -> ";
                ADD_FAILURE() << "an include circle: " << circle << next;
            } else if (state[next] == 0) {
                walk(next);
            }
        }
        path.pop_back();
        state[u] = 2;
    };
    for (const auto& [u, _] : edges) {
        if (state[u] == 0) walk(u);
    }
}

// Each file's code lies in the namespace of its folder: sim::core in sim/core/.
TEST(SimLayers, NamespaceIsTheFolder) {
    const std::regex opens(R"re(^namespace\s+([A-Za-z_:]+)\s*\{)re");
    unsigned checked = 0;
    for (const SimFile& f : SimFiles()) {
        unsigned named = 0;
        for (const auto& [n, line] : f.lines) {
            std::smatch m;
            if (!std::regex_search(line, m, opens)) continue;
            EXPECT_EQ(m[1].str(), "sim::" + f.folder) << f.path << ":" << n << ": " << line;
            ++named;
        }
        // A file without a namespace only gathers others (sim/sweep/sweep.h): includes and comments.
        const bool gathers = std::all_of(f.lines.begin(), f.lines.end(), [](const auto& l) {
            return l.second.empty() || l.second.rfind("//", 0) == 0 || l.second.rfind("#", 0) == 0;
        });
        EXPECT_TRUE(named > 0 || gathers) << f.path << " declares something outside sim::" << f.folder;
        ++checked;
    }
    EXPECT_GT(checked, 60u);
}

}  // namespace
