// Boots per second of the bundled default platform on both engines, and
// scenarios per second of a batch of every bundled scenario, as a long check
// runs them. Reported, never asserted.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>
#include <vector>

#include "emu/batch.h"
#include "emu/image.h"
#include "emu/image_engine.h"
#include "lib/engine.h"
#include "sim/core/host_engine.h"
#include "sim/model/make_platform.h"
#include "sim/scenario/bundled.h"

namespace {

sim::scenario::Scenario Bundled(const char* name) {
    std::optional<sim::scenario::Scenario> s = sim::scenario::LoadBundled(name);
    if (!s) {
        std::cerr << "linkinit_bench: the bundled scenario " << name << " is missing\n";
        std::exit(1);
    }
    return *s;
}

const sim::scenario::Scenario& DefaultScenario() {
    static const sim::scenario::Scenario scenario = Bundled("default");
    return scenario;
}

const std::vector<sim::scenario::Scenario>& AllBundled() {
    static const std::vector<sim::scenario::Scenario> all = [] {
        std::vector<sim::scenario::Scenario> v;
        for (const sim::scenario::BundledScenario& b : sim::scenario::BundledScenarios()) v.push_back(Bundled(b.name));
        return v;
    }();
    return all;
}

const emu::Image* TheImage(benchmark::State& state) {
    static const std::optional<emu::Image> image = []() -> std::optional<emu::Image> {
        try {
            return emu::BuiltImage();
        } catch (const emu::ImageError& e) {
            std::cerr << "linkinit_bench: " << e.what() << "\n";
            return std::nullopt;
        }
    }();
    if (!image) state.SkipWithError("this build has no image");
    return image ? &*image : nullptr;
}

void Rate(benchmark::State& state, const char* name, std::size_t per_iteration) {
    state.counters[name] =
        benchmark::Counter(static_cast<double>(state.iterations() * per_iteration), benchmark::Counter::kIsRate);
}

// One run at a time through the entry point every caller uses: the platform built for each run.
void HostBoot(benchmark::State& state) {
    const sim::scenario::Scenario& scenario = DefaultScenario();
    std::size_t events = 0;
    for (auto _ : state) {
        const sim::core::RunResult r = sim::model::RunHostEngine(scenario);
        events = r.events.size();
        benchmark::DoNotOptimize(r.block.data());
    }
    Rate(state, "boots", 1);
    state.counters["events"] = static_cast<double>(events);
}
BENCHMARK(HostBoot)->Unit(benchmark::kMicrosecond);

// The engine object a loop over one scenario keeps: the platform rolled back, the trace recorded into the
// buffer it reuses, in the machine's compact form.
void HostEngineBoot(benchmark::State& state) {
    sim::model::HostEngine engine(DefaultScenario());
    std::size_t events = 0;
    for (auto _ : state) {
        engine.Run();
        events = engine.Trace().Size();
        benchmark::DoNotOptimize(&engine.Trace());
    }
    Rate(state, "boots", 1);
    state.counters["events"] = static_cast<double>(events);
}
BENCHMARK(HostEngineBoot)->Unit(benchmark::kMicrosecond);

// The same with every run's trace converted to the events a RunResult carries.
void HostEngineBootEvents(benchmark::State& state) {
    sim::model::HostEngine engine(DefaultScenario());
    std::size_t events = 0;
    for (auto _ : state) {
        engine.Run();
        const sim::core::RunResult& r = engine.Result();
        events = r.events.size();
        benchmark::DoNotOptimize(r.block.data());
    }
    Rate(state, "boots", 1);
    state.counters["events"] = static_cast<double>(events);
}
BENCHMARK(HostEngineBootEvents)->Unit(benchmark::kMicrosecond);

// The image under emulation, with every check and the --stats figures on.
void ImageBoot(benchmark::State& state) {
    const emu::Image* image = TheImage(state);
    if (image == nullptr) return;
    const sim::scenario::Scenario& scenario = DefaultScenario();
    std::uint64_t instructions = 0;
    for (auto _ : state) {
        const emu::ImageRun r = emu::RunImageEngine(*image, scenario);
        instructions = r.stats.instructions;
        benchmark::DoNotOptimize(r.result.block.data());
    }
    Rate(state, "boots", 1);
    state.counters["instructions"] = static_cast<double>(instructions);
}
BENCHMARK(ImageBoot)->Unit(benchmark::kMillisecond);

// Every bundled scenario once, in this process, each run's JSON Lines trace made (emu::RunBatch on the engine).
void Batch(benchmark::State& state, bool on_image) {
    const emu::Image* image = on_image ? TheImage(state) : nullptr;
    if (on_image && image == nullptr) return;
    const sim::model::BootRunner run = (image != nullptr ? linksim::Engine(*image) : linksim::Engine()).Runner();
    const std::vector<sim::scenario::Scenario>& all = AllBundled();
    std::size_t bytes = 0;
    for (auto _ : state) {
        emu::RunBatch(
            all.size(), [&](std::size_t i) { return all[i]; },
            [&](std::size_t, std::string&& trace) { bytes += trace.size(); }, {.run = run});
    }
    benchmark::DoNotOptimize(bytes);
    Rate(state, "scenarios", all.size());
}
void BatchHost(benchmark::State& state) { Batch(state, false); }
void BatchImage(benchmark::State& state) { Batch(state, true); }
BENCHMARK(BatchHost)->Unit(benchmark::kMillisecond);
BENCHMARK(BatchImage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
