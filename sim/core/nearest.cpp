#include "sim/core/nearest.h"

#include <algorithm>
#include <cctype>

namespace sim::core {
namespace {

std::size_t Distance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                              std::tolower(static_cast<unsigned char>(b[j - 1]));
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

std::vector<std::string> NearestNames(const std::string& given, const std::vector<std::string>& candidates,
                                      std::size_t max) {
    // A slip is a few characters: at most a third of the name, and at least 2.
    const std::size_t limit = std::max<std::size_t>(2, given.size() / 3);
    std::vector<std::pair<std::size_t, std::string>> scored;
    for (const std::string& c : candidates) {
        const std::size_t d = Distance(given, c);
        if (d <= limit) scored.emplace_back(d, c);
    }
    std::stable_sort(scored.begin(), scored.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    std::vector<std::string> out;
    for (const auto& [d, c] : scored) {
        if (d != scored.front().first) break;  // only the nearest: a farther one is rarely what was meant
        if (std::find(out.begin(), out.end(), c) != out.end()) continue;
        if (out.size() == max) break;
        out.push_back(c);
    }
    return out;
}

std::string DidYouMean(const std::string& given, const std::vector<std::string>& candidates) {
    const std::vector<std::string> near = NearestNames(given, candidates);
    if (near.empty()) return "";
    std::string s = "; did you mean ";
    for (std::size_t i = 0; i < near.size(); ++i) s += (i == 0 ? "" : i + 1 == near.size() ? " or " : ", ") + near[i];
    return s + "?";
}

}  // namespace sim::core
