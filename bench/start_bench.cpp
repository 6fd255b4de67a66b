// How long a short linksim command takes from exec to exit, against
// `linksim --version` (the cost of starting linksim at all) and an empty
// program (the cost of starting any process), measured in one run on the
// same core (run it under taskset). Reported, never asserted.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

extern char** environ;

namespace {

// Runs argv to its end, its output thrown away; false when it could not be started or failed.
bool RunToEnd(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int err = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void Start(benchmark::State& state, const std::vector<std::string>& argv) {
    for (auto _ : state)
        if (!RunToEnd(argv)) {
            state.SkipWithError(("could not run " + argv[0]).c_str());
            return;
        }
}

// LINKSIM in the environment names another build's linksim to measure.
std::string Linksim() {
    const char* other = std::getenv("LINKSIM");
    return other != nullptr && *other != '\0' ? other : LINKSIM_PATH;
}

void EmptyProgram(benchmark::State& state) { Start(state, {LINKINIT_EMPTY_PROGRAM}); }
void LinksimVersion(benchmark::State& state) { Start(state, {Linksim(), "--version"}); }
void LinksimBoot(benchmark::State& state) { Start(state, {Linksim(), "boot"}); }
void LinksimRun(benchmark::State& state) { Start(state, {Linksim(), "run", "default"}); }
void LinksimRunJsonl(benchmark::State& state) { Start(state, {Linksim(), "run", "default", "--format", "jsonl"}); }

BENCHMARK(EmptyProgram)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(LinksimVersion)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(LinksimBoot)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(LinksimRun)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(LinksimRunJsonl)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
