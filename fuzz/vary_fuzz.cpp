// The --vary and --set parser on any text: it gives an axis whose values all
// lie in the key's range, or refuses with SweepError; nothing else.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sim/sweep/sweep.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const sim::sweep::Axis axis = sim::sweep::ParseVary(text);
        const std::uint64_t n = axis.Count();
        if (n == 0) std::abort();
        // The first and last values and a few between, without walking a huge axis.
        for (std::uint64_t k : {std::uint64_t{0}, n / 3, n / 2, n - 1}) {
            const std::uint64_t v = axis.ValueAt(k);
            if (v < axis.key.min || v > axis.key.max) {
                std::fprintf(stderr, "finding: value %llu of %s is outside its range\n",
                             static_cast<unsigned long long>(v), axis.key.name.c_str());
                std::abort();
            }
        }
    } catch (const sim::sweep::SweepError&) {
    }
    try {
        const auto [key, value] = sim::sweep::ParseSetting(text);
        if (value < key.min || value > key.max) std::abort();
    } catch (const sim::sweep::SweepError&) {
    }
    return 0;
}
