// Coverage of the firmware's source by the flat image: which lines and
// functions the instructions executed come from, as an lcov tracefile.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "emu/source_map.h"

namespace emu {

struct FileCoverage {
    // Every line with code in the image, its own or that of a call inlined at
    // it: the count of its most executed instruction.
    std::map<int, std::uint64_t> lines;
    struct Function {
        int line = 0;             // the first line of its code in this file
        std::uint64_t count = 0;  // the count of its most executed instruction, its inlined callees' included
    };
    std::map<std::string, Function> functions;
};

struct Coverage {
    std::map<std::string, FileCoverage> files;  // by the file's name as the line tables give it (short)
    std::size_t lines = 0, lines_hit = 0, functions = 0, functions_hit = 0;
};

// profile: instructions executed at each address, over every run counted.
Coverage CoverageOf(const SourceMap& map, const std::map<std::uint32_t, std::uint64_t>& profile);

// The lcov tracefile: one record per source file (named by its full path,
// as the build gave it, so that genhtml finds the source), FN/FNDA/DA lines.
std::string LcovText(const Coverage& coverage, const SourceMap& map, const std::string& test_name);

}  // namespace emu
