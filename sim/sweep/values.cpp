#include "sim/sweep/values.h"

#include <algorithm>
#include <charconv>
#include <random>
#include <unordered_set>

namespace sim::sweep {
namespace {

// A decimal or 0x hexadecimal number; nothing when it is none (overflow: nothing, with overflow set).
std::optional<std::uint64_t> ParseNumber(const std::string& t, bool& overflow) {
    std::uint64_t v = 0;
    const bool hex = t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X');
    const char* first = t.data() + (hex ? 2 : 0);
    const char* last = t.data() + t.size();
    const auto [end, ec] = std::from_chars(first, last, v, hex ? 16 : 10);
    overflow = ec == std::errc::result_out_of_range;
    if (t.empty() || first == last || ec != std::errc() || end != last) return std::nullopt;
    return v;
}

std::uint64_t ParseValue(const Key& key, const std::string& text) {
    const std::string t = Trim(text);
    if (key.boolean && (t == "true" || t == "false")) return t == "true" ? 1 : 0;
    bool overflow = false;
    const std::optional<std::uint64_t> v = ParseNumber(t, overflow);
    if (!v && !overflow)
        throw SweepError(key.name + ": \"" + t + "\" is not a value (decimal, 0x hex" +
                         (key.boolean ? ", true or false" : "") + ")");
    if (overflow || *v < key.min || *v > key.max)
        throw SweepError(key.name + ": value " + t + " is outside the key's range (" + RangeText(key) + ")");
    return *v;
}

Span ParseItem(const Key& key, const std::string& item) {
    const std::size_t dots = item.find("..");
    if (dots == std::string::npos) {
        const std::uint64_t v = ParseValue(key, item);
        return {v, v, 1};
    }
    std::string rest = item.substr(dots + 2);
    std::uint64_t step = 1;
    if (const std::size_t colon = rest.find(':'); colon != std::string::npos) {
        bool overflow = false;
        const std::string step_text = Trim(rest.substr(colon + 1));
        const std::optional<std::uint64_t> n = ParseNumber(step_text, overflow);
        if (overflow)
            throw SweepError(key.name + ": \"" + Trim(item) + "\": the step " + step_text + " does not fit 64 bits");
        if (!n || *n == 0)
            throw SweepError(key.name + ": \"" + Trim(item) + "\": the step after ':' must be a number above 0");
        step = *n;
        rest = rest.substr(0, colon);
    }
    const Span span{ParseValue(key, item.substr(0, dots)), ParseValue(key, rest), step};
    if (span.first > span.last)
        throw SweepError(key.name + ": range \"" + Trim(item) + "\" runs backwards (write FIRST..LAST, FIRST <= LAST)");
    return span;
}

}  // namespace

std::uint64_t Axis::Count() const {
    std::uint64_t n = 0;
    for (const Span& s : spans) n += s.Count();
    return n;
}

std::uint64_t Axis::ValueAt(std::uint64_t k) const {
    for (const Span& s : spans) {
        if (k < s.Count()) return s.first + k * s.step;
        k -= s.Count();
    }
    throw std::out_of_range("value index beyond the axis");
}

Axis ParseVary(const std::string& text) {
    const std::size_t eq = text.find('=');
    if (eq == std::string::npos)
        throw SweepError("\"" + text + "\": expected KEY=VALUES, e.g. platform.hub.strap_speed=1..3");
    Axis axis;
    axis.key = RequireKey(Trim(text.substr(0, eq)));
    axis.text = Trim(text.substr(eq + 1));
    if (axis.text.empty()) throw SweepError(axis.key.name + ": no values after '='");
    if (axis.text == "all") {
        axis.spans.push_back({axis.key.min, axis.key.max, 1});
        return axis;
    }
    for (const std::string& item : Split(axis.text, ',')) {
        if (Trim(item).empty()) throw SweepError(axis.key.name + ": an empty value in \"" + axis.text + "\"");
        if (Trim(item) == "all") throw SweepError(axis.key.name + ": `all` stands alone, it is the key's whole range");
        axis.spans.push_back(ParseItem(axis.key, item));
    }
    // Each value once: a value given twice would boot its combinations twice and count them twice.
    std::vector<Span> sorted = axis.spans;
    std::sort(sorted.begin(), sorted.end(), [](const Span& a, const Span& b) { return a.first < b.first; });
    for (std::size_t i = 1; i < sorted.size(); ++i)
        if (sorted[i].first <= sorted[i - 1].last)
            throw SweepError(axis.key.name + ": value " + ValueText(axis.key, sorted[i].first) +
                             " is given twice, or two ranges overlap, in \"" + axis.text + "\"");
    return axis;
}

std::pair<Key, std::uint64_t> ParseSetting(const std::string& text) {
    const Axis axis = ParseVary(text);
    if (axis.Count() != 1) throw SweepError(axis.key.name + ": expected one value, not \"" + axis.text + "\"");
    return {axis.key, axis.ValueAt(0)};
}

std::optional<std::uint64_t> ProductSize(const std::vector<Axis>& axes) {
    std::uint64_t n = 1;
    for (const Axis& a : axes) {
        const std::uint64_t c = a.Count();
        if (c != 0 && n > UINT64_MAX / c) return std::nullopt;
        n *= c;
    }
    return n;
}

void CombinationInto(std::vector<std::uint64_t>& values, const std::vector<Axis>& axes, std::uint64_t index) {
    values.resize(axes.size());
    for (std::size_t i = axes.size(); i-- > 0;) {
        const std::uint64_t c = axes[i].Count();
        values[i] = axes[i].ValueAt(index % c);
        index /= c;
    }
}

std::vector<std::uint64_t> Combination(const std::vector<Axis>& axes, std::uint64_t index) {
    std::vector<std::uint64_t> values;
    CombinationInto(values, axes, index);
    return values;
}

std::vector<std::uint64_t> SampleIndices(std::uint64_t product, std::uint64_t count, std::uint64_t seed) {
    if (count > product) throw std::invalid_argument("a sample larger than the product");
    // mt19937_64 and an unbiased reduction of our own: the same seed draws the same sample everywhere.
    std::mt19937_64 rng(seed);
    const auto uniform = [&](std::uint64_t bound) {  // in [0, bound]
        if (bound == UINT64_MAX) return static_cast<std::uint64_t>(rng());
        const std::uint64_t range = bound + 1, reject = (0 - range) % range;
        for (;;)
            if (const std::uint64_t x = rng(); x >= reject) return x % range;
    };
    // Floyd's algorithm: count distinct draws in count steps.
    std::unordered_set<std::uint64_t> chosen;
    chosen.reserve(count);
    for (std::uint64_t j = product - count; j < product; ++j) {
        const std::uint64_t t = uniform(j);
        chosen.insert(chosen.count(t) ? j : t);
    }
    std::vector<std::uint64_t> out(chosen.begin(), chosen.end());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace sim::sweep
