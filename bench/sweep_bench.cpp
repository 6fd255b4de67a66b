// Combinations per second of `linksim sweep` on the bundled default
// platform, each booted to its end: the host build on one worker and on
// every core, and the image under emulation on every core. Reported, never
// asserted. On one worker, also the allocations a combination makes.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <new>
#include <optional>
#include <thread>

#include "emu/image.h"
#include "lib/engine.h"
#include "sim/scenario/bundled.h"
#include "sim/sweep/sweep.h"

// Every allocation of this process counted, for the allocations a combination makes on one worker (the
// workers of a parallel sweep count in their own processes, which the figure leaves out).
namespace {
std::atomic<std::uint64_t> allocations{0};
}  // namespace

// GCC takes the free below for a mismatch with the operator new it replaces.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

sim::sweep::Plan DefaultPlan(const std::vector<std::string>& vary) {
    sim::sweep::Plan plan;
    std::optional<sim::scenario::Scenario> s = sim::scenario::LoadBundled("platform-default");
    if (!s) {
        std::cerr << "sweep_bench: the bundled default platform is missing\n";
        std::exit(1);
    }
    plan.base = *s;
    for (const std::string& v : vary) plan.axes.push_back(sim::sweep::ParseVary(v));
    plan.product = *sim::sweep::ProductSize(plan.axes);
    return plan;
}

unsigned Workers(const benchmark::State& state) {
    return state.range(0) > 0 ? static_cast<unsigned>(state.range(0))
                              : std::max(1u, std::thread::hardware_concurrency());
}

void Sweep(benchmark::State& state, const sim::sweep::Plan& plan, const sim::model::BootOptions& boot) {
    sim::sweep::RunOptions options;
    options.boot = boot;
    options.workers = Workers(state);
    std::uint64_t combinations = 0, boots = 0;
    const std::uint64_t allocated_before = allocations.load();
    for (auto _ : state) {
        sim::sweep::Run(plan, options, [&](sim::sweep::Row&& row) {
            ++combinations;
            boots += row.boots;
        });
    }
    state.counters["workers"] = options.workers;
    state.counters["combinations"] = benchmark::Counter(static_cast<double>(combinations), benchmark::Counter::kIsRate);
    state.counters["boots_per_combination"] = static_cast<double>(boots) / static_cast<double>(combinations);
    if (options.workers == 1)
        state.counters["allocations_per_combination"] =
            static_cast<double>(allocations.load() - allocated_before) / static_cast<double>(combinations);
}

// 16,384 combinations: every coherence mode by 64 values of the second hub route option.
void SweepHost(benchmark::State& state) {
    static const sim::sweep::Plan plan = DefaultPlan({"coherenceMode=all", "hubRouteOptionB=0..63"});
    Sweep(state, plan, {});
}
BENCHMARK(SweepHost)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// 65,536 combinations on every core: long enough that starting the workers is a small part of the time, as
// in a sweep a user waits for.
void SweepHostLarge(benchmark::State& state) {
    static const sim::sweep::Plan plan = DefaultPlan({"coherenceMode=all", "hubRouteOptionB=0..255"});
    Sweep(state, plan, {});
}
BENCHMARK(SweepHostLarge)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// 4,096 combinations of the image: every coherence mode by 16 values of the second hub route option; on one
// worker and on every core, for the scaling.
void SweepImage(benchmark::State& state) {
    static const sim::sweep::Plan plan = DefaultPlan({"coherenceMode=all", "hubRouteOptionB=0..15"});
    sim::model::BootOptions boot;
    try {
        boot.run = linksim::Engine::Named("image").Runner();  // as linksim sweep --engine image runs it
    } catch (const emu::ImageError& e) {
        state.SkipWithError(e.what());
        return;
    }
    Sweep(state, plan, boot);
}
BENCHMARK(SweepImage)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
