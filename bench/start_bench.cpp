// How long a short linksim command takes from exec to exit, against
// `linksim --version` (the cost of starting linksim at all) and an empty
// program (the cost of starting any process), measured in one run on the
// same core (run it under taskset). Reported, never asserted.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench/spawn.h"

namespace {

void Start(benchmark::State& state, const std::vector<std::string>& argv) {
    for (auto _ : state)
        if (bench::RunToEnd(argv) != 0) {
            state.SkipWithError(("could not run " + argv[0]).c_str());
            return;
        }
}

void EmptyProgram(benchmark::State& state) { Start(state, {LINKINIT_EMPTY_PROGRAM}); }
void LinksimVersion(benchmark::State& state) { Start(state, {bench::Linksim(), "--version"}); }
void LinksimBoot(benchmark::State& state) { Start(state, {bench::Linksim(), "boot"}); }
void LinksimRun(benchmark::State& state) { Start(state, {bench::Linksim(), "run", "default"}); }
void LinksimRunJsonl(benchmark::State& state) {
    Start(state, {bench::Linksim(), "run", "default", "--format", "jsonl"});
}

BENCHMARK(EmptyProgram)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(LinksimVersion)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(LinksimBoot)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(LinksimRun)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(LinksimRunJsonl)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
