// Boots per second of the bundled default platform: the host build, and the
// image under emulation for comparison. Reported, never asserted.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>

#include "emu/image.h"
#include "emu/image_engine.h"
#include "sim/bundled.h"
#include "sim/host_engine.h"
#include "sim/model/make_platform.h"

namespace {

const sim::Scenario& DefaultScenario() {
    static const sim::Scenario scenario = [] {
        std::optional<sim::Scenario> s = sim::LoadBundled("default");
        if (!s) {
            std::cerr << "linkinit_bench: the bundled default scenario is missing\n";
            std::exit(1);
        }
        return *s;
    }();
    return scenario;
}

void HostBoot(benchmark::State& state) {
    const sim::Scenario& scenario = DefaultScenario();
    std::size_t events = 0;
    for (auto _ : state) {
        const sim::RunResult r = sim::RunHostEngine(scenario);
        events = r.events.size();
        benchmark::DoNotOptimize(r.block.data());
    }
    state.counters["boots"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["events"] = static_cast<double>(events);
}
BENCHMARK(HostBoot)->Unit(benchmark::kMicrosecond);

void ImageBoot(benchmark::State& state) {
    const sim::Scenario& scenario = DefaultScenario();
    emu::Image image;
    try {
        image = emu::BuiltImage();
    } catch (const emu::ImageError& e) {
        state.SkipWithError(e.what());
        return;
    }
    std::uint64_t instructions = 0;
    for (auto _ : state) {
        const emu::ImageRun r = emu::RunImageEngine(image, scenario);
        instructions = r.stats.instructions;
        benchmark::DoNotOptimize(r.result.block.data());
    }
    state.counters["boots"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["instructions"] = static_cast<double>(instructions);
}
BENCHMARK(ImageBoot)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
