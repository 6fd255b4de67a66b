// The values a sweep gives its keys: lists and ranges as written, axes,
// their cross product and samples of it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/sweep/keys.h"

namespace sim::sweep {

// first, first + step, ... up to last.
struct Span {
    std::uint64_t first = 0, last = 0, step = 1;
    std::uint64_t Count() const { return (last - first) / step + 1; }
};

// One varied key and its values, in the order given.
struct Axis {
    Key key;
    std::vector<Span> spans;
    std::string text;  // the values as given
    std::uint64_t Count() const;
    std::uint64_t ValueAt(std::uint64_t k) const;
};

// "KEY=VALUES": VALUES is a comma-separated list of values (decimal, 0x hex,
// true/false for a boolean key) and ranges FIRST..LAST or FIRST..LAST:STEP,
// or `all` for the key's whole range. Throws SweepError naming the key.
Axis ParseVary(const std::string& text);
// "KEY=VALUE": one value (linksim boot --set). Throws SweepError.
std::pair<Key, std::uint64_t> ParseSetting(const std::string& text);

// The number of combinations of the cross product; nothing when it exceeds 2^64 - 1.
std::optional<std::uint64_t> ProductSize(const std::vector<Axis>& axes);
// The values of combination index (the last axis varies fastest).
std::vector<std::uint64_t> Combination(const std::vector<Axis>& axes, std::uint64_t index);
// Combination into values, which keeps its room from one combination to the next.
void CombinationInto(std::vector<std::uint64_t>& values, const std::vector<Axis>& axes, std::uint64_t index);
// count distinct indexes of [0, product), drawn at random from seed, in increasing order.
std::vector<std::uint64_t> SampleIndices(std::uint64_t product, std::uint64_t count, std::uint64_t seed);

}  // namespace sim::sweep
