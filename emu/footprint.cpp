// linkinit-footprint: what the flat image costs in a boot flash. Prints the
// image's section sizes and largest functions (from the linker map), and for
// every bundled scenario the instructions the image executes, instructions
// per configuration access and peak stack, against the goals. The exit status
// is 0 whatever the figures are, except with --budget, which prints only the
// budget's verdict and exits 1 when the flat image or a scenario's peak stack
// is over it (the build runs it so).
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "emu/image.h"
#include "emu/image_engine.h"
#include "emu/stats.h"
#include "sim/scenario/bundled.h"

namespace {

// The budget comes from the build (one number for the image build and this report).
#ifndef LINKINIT_IMAGE_BUDGET
#define LINKINIT_IMAGE_BUDGET 12288
#endif
#ifndef LINKINIT_STACK_BUDGET
#define LINKINIT_STACK_BUDGET 256
#endif
constexpr std::uint32_t kGoalImageBytes = LINKINIT_IMAGE_BUDGET;
constexpr std::uint32_t kGoalPeakStack = LINKINIT_STACK_BUDGET;
constexpr double kGoalPerAccess = 20.0;
// The scenario the per-access goal is judged on, and the only one whose run is profiled.
constexpr const char* kGoalScenario = "default";

struct Symbol {
    std::uint32_t address;
    std::uint32_t size;
    std::string name;
};

// Addresses here are the linked ones. The image runs in place at its link address, so the
// addresses in a profile can be looked up among these functions directly.
struct MapFile {
    std::map<std::string, std::uint32_t> sections;  // output section sizes
    std::vector<Symbol> functions;                  // symbols of .text
};

// The linker map of ld.lld: VMA, LMA, size, alignment, then the output
// section, an input section (8 more columns in) or a symbol (16 more).
MapFile ReadMap(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read the linker map " + path);
    // The one literal space before the third group is the column separator, so the length of that
    // group is the depth of the row: 0 for .text itself, 8 for an input section, 16 for a symbol.
    // The heading row does not start with a hex number, fails the match and is skipped.
    static const std::regex row(R"(^\s*([0-9a-fA-F]+)\s+[0-9a-fA-F]+\s+([0-9a-fA-F]+)\s+[0-9]+ ( *)(\S.*)$)");
    MapFile map;
    std::string line, section;
    while (std::getline(in, line)) {
        std::smatch m;
        if (!std::regex_match(line, m, row)) continue;
        const std::uint32_t address = static_cast<std::uint32_t>(std::stoul(m[1], nullptr, 16));
        const std::uint32_t size = static_cast<std::uint32_t>(std::stoul(m[2], nullptr, 16));
        const std::size_t indent = m[3].length();
        const std::string name = m[4];
        // An output section row sets the context for the rows below it: a symbol counts as a
        // function only while the last such row was .text. Rows containing an equals sign between
        // spaces are linker script assignments, not symbols, and are left out.
        if (indent == 0) {
            section = name;
            map.sections[name] = size;
        } else if (indent >= 16 && section == ".text" && name.find(" = ") == std::string::npos) {
            map.functions.push_back({address, size, name});
        }
    }
    return map;
}

// Fills on the right and never cuts: a text longer than width pushes its row out of line instead
// of losing characters.
std::string Pad(std::string s, std::size_t width) {
    if (s.size() < width) s.append(width - s.size(), ' ');
    return s;
}

std::string Fixed(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    return buf;
}

const char* Verdict(bool ok) { return ok ? "within the goal" : "OVER the goal"; }

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "linkinit-footprint: size of the flat image, and instructions and stack it spends on every bundled "
        "scenario under emulation (figures are reported; only --budget judges them by the exit status)"};
    std::string bin = emu::BuiltImagePath();
    std::string map_path;
    unsigned top = 10;
    bool budget = false;
    app.add_option("--image", bin, "The linkinit.bin to measure (default: this build's)");
    app.add_option("--map", map_path, "Its linker map (default: linkinit.map beside the image)");
    app.add_option("--top", top, "How many functions to list in each ranking (default 10)");
    app.add_flag("--budget", budget,
                 "Print only whether the flat image and every scenario's peak stack are within the budget; exit 1 "
                 "when one is over it");
    CLI11_PARSE(app, argc, argv);

    emu::Image image;
    MapFile map;
    try {
        image = emu::LoadImage(bin);
        if (map_path.empty()) map_path = (std::filesystem::path(bin).parent_path() / "linkinit.map").string();
        map = ReadMap(map_path);
    } catch (const std::exception& e) {
        std::cerr << "linkinit-footprint: " << e.what() << "\n";
        return 2;
    }

    std::ostringstream quiet;
    std::ostream& out = budget ? quiet : std::cout;
    const auto size_of = [&](const char* s) { return map.sections.count(s) ? map.sections.at(s) : 0u; };
    const std::uint32_t flat = static_cast<std::uint32_t>(image.bytes.size());
    out << "image " << bin << "\n";
    out << "  text " << size_of(".text") << " bytes, rodata " << size_of(".rodata") << " bytes, bss " << size_of(".bss")
        << " bytes\n";
    out << "  flat image (text + rodata, in flash) " << flat << " bytes (" << Fixed(flat / 1024.0)
        << " KiB): " << Verdict(flat <= kGoalImageBytes) << " of at most " << kGoalImageBytes / 1024 << " KiB\n";

    std::vector<Symbol> largest = map.functions;
    std::sort(largest.begin(), largest.end(), [](const Symbol& a, const Symbol& b) { return a.size > b.size; });
    out << "\nlargest functions (" << map_path << "):\n";
    for (std::size_t i = 0; i < largest.size() && i < top; ++i)
        out << "  " << Pad(std::to_string(largest[i].size), 6) << " " << largest[i].name << "\n";

    out << "\nper bundled scenario, the image under emulation:\n";
    out << "  " << Pad("scenario", 24) << Pad("end", 8) << Pad("cfg", 7) << Pad("instructions", 14)
        << Pad("per access", 12) << "peak stack\n";
    std::uint32_t worst_stack = 0;
    std::string worst_stack_scenario;
    std::vector<std::string> unmeasured;  // scenarios the image could not run: their stack is unknown
    std::optional<double> goal_per_access;
    std::map<std::uint32_t, std::uint64_t> profile;
    for (const sim::scenario::BundledScenario& b : sim::scenario::BundledScenarios()) {
        const std::optional<sim::scenario::Scenario> s = sim::scenario::LoadBundled(b.name);
        if (!s) continue;
        emu::ImageOptions options;
        const bool is_goal = std::string(b.name) == kGoalScenario;
        if (is_goal) options.profile = &profile;
        emu::ImageRun run;
        try {
            run = emu::RunImageEngine(image, *s, options);
        } catch (const std::exception& e) {
            out << "  " << Pad(b.name, 24) << "cannot run: " << e.what() << "\n";
            unmeasured.push_back(b.name);
            continue;
        }
        const emu::RunStats stats = emu::CountStats(run.result, run.stats);
        const std::optional<double> per = stats.InstructionsPerAccess();
        if (is_goal) goal_per_access = per;
        if (run.stats.PeakStack() > worst_stack) {
            worst_stack = run.stats.PeakStack();
            worst_stack_scenario = b.name;
        }
        out << "  " << Pad(b.name, 24) << Pad(sim::core::EndHowName(run.result.how), 8)
            << Pad(std::to_string(stats.ConfigAccesses()), 7) << Pad(std::to_string(run.stats.instructions), 14)
            << Pad(per ? Fixed(*per) : "-", 12) << run.stats.PeakStack() << " bytes\n";
        if (run.result.how == sim::core::EndHow::kFault) out << "    fault: " << run.result.fault << "\n";
    }

    if (!profile.empty()) {
        std::map<std::string, std::uint64_t> by_function;
        std::uint64_t total = 0;
        for (const auto& [address, count] : profile) {
            total += count;
            std::string name = "(outside any function)";
            for (const Symbol& f : map.functions)
                if (address >= f.address && address < f.address + f.size) name = f.name;
            by_function[name] += count;
        }
        std::vector<std::pair<std::string, std::uint64_t>> ranked(by_function.begin(), by_function.end());
        std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
        out << "\nwhere the " << kGoalScenario << " scenario's " << total << " instructions go:\n";
        for (std::size_t i = 0; i < ranked.size() && i < top; ++i)
            out << "  " << Pad(std::to_string(ranked[i].second), 8)
                << Pad(Fixed(100.0 * static_cast<double>(ranked[i].second) / static_cast<double>(total)) + "%", 7)
                << ranked[i].first << "\n";
    }

    out << "\ngoals:\n";
    out << "  peak stack at most " << kGoalPeakStack << " bytes: " << Verdict(worst_stack <= kGoalPeakStack)
        << " (largest " << worst_stack << " bytes, " << worst_stack_scenario << ")\n";
    if (goal_per_access)
        out << "  at most " << Fixed(kGoalPerAccess) << " instructions per configuration access on the "
            << kGoalScenario << " scenario: " << Verdict(*goal_per_access <= kGoalPerAccess) << " ("
            << Fixed(*goal_per_access) << ")\n";
    out << "  flat image at most " << kGoalImageBytes / 1024 << " KiB: " << Verdict(flat <= kGoalImageBytes) << " ("
        << flat << " bytes)\n";
    if (budget) {
        const bool image_ok = flat <= kGoalImageBytes, stack_ok = worst_stack <= kGoalPeakStack;
        std::cout << "budget: flat image " << flat << " of at most " << kGoalImageBytes << " bytes"
                  << (image_ok ? "" : " (OVER)") << ", peak stack " << worst_stack << " (" << worst_stack_scenario
                  << ") of at most " << kGoalPeakStack << " bytes" << (stack_ok ? "" : " (OVER)") << "\n";
        for (const std::string& name : unmeasured) std::cout << "budget: cannot measure the " << name << " scenario\n";
        if (!image_ok || !stack_ok || !unmeasured.empty()) return 1;
    }
    return 0;
}
