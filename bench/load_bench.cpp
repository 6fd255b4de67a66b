// Time to load a scenario against its size: a file of N unknown keys (read
// to its first error), a platform with N faults, and a raw scenario with N
// register dwords, read by the lean reader and, for comparison, through
// toml11's whole tree. Loading must stay linear in the input; reported, never
// asserted.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "sim/scenario/scenario.h"

namespace {

std::string Keys(std::int64_t n) {
    std::string text;
    for (std::int64_t i = 0; i < n; ++i) text += "k" + std::to_string(i) + " = 1\n";
    return text;
}

std::string Faults(std::int64_t n) {
    std::string text = "[host_block]\nconfigBase = 0xE0000000\nsocket0Bus = 0xFF\nlinkSetupEnable = 1\n\n[platform]\n";
    char buf[160];
    for (std::int64_t i = 0; i < n; ++i) {
        std::snprintf(
            buf, sizeof buf,
            "[[platform.faults]]\ntype = \"stuck_bit\"\nregister = [0x00, 0x14, 2, 0x%03X]\nbit = %u\nvalue = 0\n",
            static_cast<unsigned>(0x100 + 4 * (i / 32 % 960)), static_cast<unsigned>(i % 32));
        text += buf;
    }
    return text;
}

std::string Dwords(std::int64_t n) {
    std::string text = "[host_block]\nconfigBase = 0xE0000000\n\n[registers]\ndwords = [\n";
    char buf[96];
    for (std::int64_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "  [0x%02X, 0x%02X, %u, 0x%03X, 0x%08X],\n",
                      static_cast<unsigned>(i >> 15 & 0xFF), static_cast<unsigned>(i >> 10 & 0x1F),
                      static_cast<unsigned>(i >> 7 & 7), static_cast<unsigned>(4 * (i & 0x7F)),
                      static_cast<unsigned>(i));
        text += buf;
    }
    return text + "]\n";
}

void Load(benchmark::State& state, std::string (*make)(std::int64_t),
          sim::scenario::ScenarioReader reader = sim::scenario::ScenarioReader::kLean) {
    const std::string text = make(state.range(0));
    for (auto _ : state) {
        try {
            benchmark::DoNotOptimize(sim::scenario::ParseScenario(text, "bench.toml", reader));
        } catch (const sim::scenario::ScenarioError&) {  // the unknown keys are refused: the time to the refusal counts
        }
    }
    state.counters["bytes"] = static_cast<double>(text.size());
    state.SetComplexityN(state.range(0));
}

void UnknownKeys(benchmark::State& state) { Load(state, Keys); }
void PlatformFaults(benchmark::State& state) { Load(state, Faults); }
void RegisterDwords(benchmark::State& state) { Load(state, Dwords); }
void RegisterDwordsWholeTree(benchmark::State& state) {
    Load(state, Dwords, sim::scenario::ScenarioReader::kWholeTree);
}

BENCHMARK(UnknownKeys)->RangeMultiplier(4)->Range(1 << 10, 1 << 20)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(PlatformFaults)->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(RegisterDwords)->RangeMultiplier(4)->Range(1 << 10, 1 << 18)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(RegisterDwordsWholeTree)
    ->RangeMultiplier(4)
    ->Range(1 << 10, 1 << 16)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

}  // namespace

BENCHMARK_MAIN();
