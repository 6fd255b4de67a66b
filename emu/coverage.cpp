#include "emu/coverage.h"

#include <algorithm>

namespace emu {

Coverage CoverageOf(const SourceMap& map, const std::map<std::uint32_t, std::uint64_t>& profile) {
    Coverage c;
    for (const LineRow& row : map.Rows()) {
        std::uint64_t count = 0;
        for (auto it = profile.lower_bound(row.address); it != profile.end() && it->first < row.end; ++it)
            count = std::max(count, it->second);
        std::uint64_t& line = c.files[row.file].lines[row.line];
        line = std::max(line, count);
        // Each frame's function runs its line here: the innermost this row's,
        // a caller the line of the call inlined there, which runs with it.
        for (const SourceFrame& f : map.At(row.address).frames) {
            std::uint64_t& call = c.files[f.file].lines[f.line];
            call = std::max(call, count);
            if (f.function == "?") continue;
            auto [it, fresh] = c.files[f.file].functions.try_emplace(f.function, FileCoverage::Function{f.line, count});
            if (!fresh) {
                it->second.line = std::min(it->second.line, f.line);
                it->second.count = std::max(it->second.count, count);
            }
        }
    }
    for (const auto& [name, file] : c.files) {
        c.lines += file.lines.size();
        c.functions += file.functions.size();
        for (const auto& [n, count] : file.lines) c.lines_hit += count > 0;
        for (const auto& [n, f] : file.functions) c.functions_hit += f.count > 0;
    }
    return c;
}

std::string LcovText(const Coverage& coverage, const SourceMap& map, const std::string& test_name) {
    std::string out = "TN:" + test_name + "\n";
    for (const auto& [name, file] : coverage.files) {
        out += "SF:" + map.FullPath(name) + "\n";
        std::size_t hit = 0;
        for (const auto& [fn, f] : file.functions) out += "FN:" + std::to_string(f.line) + "," + fn + "\n";
        for (const auto& [fn, f] : file.functions) {
            out += "FNDA:" + std::to_string(f.count) + "," + fn + "\n";
            hit += f.count > 0;
        }
        out += "FNF:" + std::to_string(file.functions.size()) + "\nFNH:" + std::to_string(hit) + "\n";
        hit = 0;
        for (const auto& [line, count] : file.lines) {
            out += "DA:" + std::to_string(line) + "," + std::to_string(count) + "\n";
            hit += count > 0;
        }
        out += "LF:" + std::to_string(file.lines.size()) + "\nLH:" + std::to_string(hit) + "\nend_of_record\n";
    }
    return out;
}

}  // namespace emu
