// Scenarios per second of `linksim run DIR --format jsonl -j 1`, a directory
// batch of 1,000 raw scenarios (the bundled raw ones over and over), as a
// check of a board's register dumps runs them: loading, running and the
// JSON Lines out of one process on one core (run it under taskset).
// Reported, never asserted.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/spawn.h"

namespace {

namespace fs = std::filesystem;

constexpr int kScenarios = 1000;

// A directory removed when the benchmark ends.
struct TempDir {
    fs::path path;
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// The bundled scenarios without a [platform] table, copied round until there are kScenarios.
fs::path RawBatch() {
    static const TempDir dir{[] {
        const fs::path d = fs::temp_directory_path() / ("linkinit-batch-bench-" + std::to_string(::getpid()));
        fs::create_directories(d);
        std::vector<std::string> raw;
        for (const auto& entry : fs::directory_iterator(fs::path(LINKINIT_SOURCE_DIR) / "scenarios")) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            if (text.str().find("[platform") == std::string::npos) raw.push_back(text.str());
        }
        for (int i = 0; i < kScenarios && !raw.empty(); ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "%04d.toml", i);
            std::ofstream(d / name, std::ios::binary) << raw[static_cast<std::size_t>(i) % raw.size()];
        }
        return d;
    }()};
    return dir.path;
}

void RawBatchJsonl(benchmark::State& state) {
    const std::string dir = RawBatch().string();
    for (auto _ : state) {
        // 3: some scenarios end in the fatal stop, as they are meant to.
        const int status = bench::RunToEnd({bench::Linksim(), "run", dir, "--format", "jsonl", "-j", "1"});
        if (status != 0 && status != 3) {
            state.SkipWithError("linksim run failed on the batch");
            break;
        }
    }
    state.counters["scenarios"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kScenarios), benchmark::Counter::kIsRate);
}
BENCHMARK(RawBatchJsonl)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
