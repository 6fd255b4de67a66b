// linksim sweep: a platform booted to its end under every combination of the
// values of a few options, before anything is flashed.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>

#include "cli/commands.h"
#include "cli/common.h"
#include "cli/scenario_arg.h"
#include "emu/image.h"
#include "lib/sweep_plan.h"
#include "sim/scenario/platform_desc.h"
#include "sim/sweep/report.h"
#include "sim/sweep/sweep.h"

namespace linksim {
namespace {

constexpr int kExitInterrupted = 130;  // 128 + SIGINT, as shells report a command stopped by Ctrl-C
constexpr unsigned kDefaultMaxBoots = 8;

struct SweepCommandOptions {
    std::string scenario = kDefaultScenario;
    std::vector<std::string> vary;
    std::optional<std::uint64_t> sample;
    std::optional<std::uint64_t> seed;
    std::uint64_t limit = kDefaultSweepLimit;
    unsigned max_boots = kDefaultMaxBoots;
    unsigned jobs = 0;  // 0: every core
    EngineArgs engine;
    std::string format = "text";
    std::string svg;
};

std::atomic<bool> g_interrupted{false};
// Only stores the flag, since very little else is permitted inside a signal handler; the sweep is
// given the flag's address and Sweep reads it afterwards.
extern "C" void OnInterrupt(int) { g_interrupted.store(true); }

// Ctrl-C sets the flag while the sweep runs; the previous handler comes back after.
class InterruptGuard {
public:
    InterruptGuard() {
        // Cleared before the handler is installed; the other way round, a Ctrl-C arriving in
        // between would be lost.
        g_interrupted.store(false);
        struct sigaction sa {};
        sa.sa_handler = OnInterrupt;
        sa.sa_flags = SA_RESETHAND;  // a second Ctrl-C ends linksim at once
        sigemptyset(&sa.sa_mask);
        sigaction(SIGINT, &sa, &old_);
    }
    // As a destructor this also runs when the sweep throws, so the handler never outlasts the
    // sweep.
    ~InterruptGuard() { sigaction(SIGINT, &old_, nullptr); }

private:
    struct sigaction old_ {};
};

// Counts, rate and time left on stderr, redrawn in place; only when stdout and
// stderr are both terminals, and only once the sweep has run for a second.
class ProgressBar {
public:
    explicit ProgressBar(std::uint64_t total)
        : total_(total), enabled_(isatty(STDOUT_FILENO) && isatty(STDERR_FILENO)), start_(Clock::now()) {}
    // Can be called for every row: the two time tests keep it from drawing in the first second and
    // more often than ten times a second. With 300 of 1000 done after 2 seconds, the rate is
    // 150/s, 9 of the 30 cells are filled and 0:04 is left.
    void Update(std::uint64_t done) {
        if (!enabled_) return;
        const auto now = Clock::now();
        if (now - start_ < std::chrono::seconds(1) || now - last_ < std::chrono::milliseconds(100)) return;
        last_ = now;
        const double elapsed = std::chrono::duration<double>(now - start_).count();
        const double rate = static_cast<double>(done) / elapsed;
        // With nothing done the rate is zero, and the test avoids dividing by it.
        const double left = rate > 0 ? static_cast<double>(total_ - done) / rate : 0;
        constexpr int kWidth = 30;
        // Needs a total above zero and done no greater than it: beyond that, kWidth - filled would
        // turn negative and become a huge string length.
        const int filled = static_cast<int>(kWidth * static_cast<double>(done) / static_cast<double>(total_));
        // The carriage return goes back to the start of the line and the closing escape sequence
        // erases what a longer earlier drawing left behind. Minutes are not folded into hours:
        // 3700 seconds show as 61:40.
        std::fprintf(stderr, "\r[%s%s] %llu/%llu combinations  %.0f/s  %d:%02d left\033[K",
                     std::string(static_cast<std::size_t>(filled), '#').c_str(),
                     std::string(static_cast<std::size_t>(kWidth - filled), '.').c_str(),
                     static_cast<unsigned long long>(done), static_cast<unsigned long long>(total_), rate,
                     static_cast<int>(left) / 60, static_cast<int>(left) % 60);
        drawn_ = true;
    }
    // Erases the bar so that the next message starts on an empty line; with nothing drawn, no
    // escape sequence reaches stderr.
    ~ProgressBar() {
        if (drawn_) std::fprintf(stderr, "\r\033[K");
    }

private:
    using Clock = std::chrono::steady_clock;
    std::uint64_t total_;
    bool enabled_;
    bool drawn_ = false;
    Clock::time_point start_, last_{};
};

// Returns the status as well as printing, so that a check in Sweep can report and leave in one
// statement.
int BadInput(const std::string& message) {
    std::cerr << "linksim: " << message << "\n";
    return kExitBadInput;
}

int Sweep(const SweepCommandOptions& o) {
    namespace sw = sim::sweep;
    SweepSetup setup;
    try {
        setup = PlanSweep({o.vary, o.sample, o.seed, o.limit}, [&] { return ResolveScenario(o.scenario); });
    } catch (const sim::scenario::InputError& e) {
        return BadInput(e.what());
    }
    const sw::Plan& plan = setup.plan;

    if (o.svg == "-" && o.format != "text")
        return BadInput("--svg - and --format " + o.format +
                        " would both write to standard output; give the picture a file");
    if (!o.svg.empty()) {
        if (plan.axes.size() != 2)
            return BadInput("--svg " + o.svg + ": the picture is a grid of two varied keys; this sweep varies " +
                            std::to_string(plan.axes.size()));
        for (const sw::Axis& a : plan.axes)
            if (a.Count() > sw::kMaxGridValues)
                return BadInput("--svg " + o.svg + ": " + a.key.name + " has " + std::to_string(a.Count()) +
                                " values; a grid shows at most " + std::to_string(sw::kMaxGridValues));
    }

    sw::RunOptions run;
    run.boot.max_boots = o.max_boots;
    try {
        // Loaded once here; every worker process starts with it.
        run.boot.run = EngineFor(o.engine).Runner();
    } catch (const emu::ImageError& e) {
        return BadInput(e.what());
    }
    run.workers = o.jobs != 0 ? o.jobs : std::max(1u, std::thread::hardware_concurrency());
    run.cancel = &g_interrupted;

    std::optional<sw::Tally> tally;
    try {
        tally.emplace(plan);
    } catch (const sim::scenario::ScenarioError& e) {
        return BadInput(e.what());
    }
    if (o.format == "csv") sw::WriteCsvHeader(std::cout, plan);
    bool interrupted = false;
    try {
        InterruptGuard guard;
        ProgressBar bar(plan.Count());
        sw::Run(plan, run, [&](sw::Row&& row) {
            tally->Add(row);
            if (o.format == "jsonl")
                std::cout << sw::RowJson(plan, row).dump() << '\n';
            else if (o.format == "csv")
                sw::WriteCsvRow(std::cout, plan, row);
            bar.Update(tally->Ran());
        });
        interrupted = g_interrupted.load() && tally->Ran() < plan.Count();
    } catch (const std::exception& e) {
        std::cout.flush();
        std::cerr << "linksim: the sweep failed after " << tally->Ran()
                  << (tally->Ran() == 1 ? " combination: " : " combinations: ") << e.what() << "\n";
        return kExitFailure;
    }
    std::cout.flush();
    // Each class's example shrunk to the keys that matter; an interrupted sweep is left as it ran.
    if (!interrupted) tally->Shrink(run.boot);

    sw::SummaryContext context;
    context.scenario_arg = o.scenario;
    if (o.max_boots != kDefaultMaxBoots) context.boot_options = " --max-boots " + std::to_string(o.max_boots);
    if (o.engine.engine == "image") context.boot_options += " --engine image";
    if (!o.engine.image.empty()) context.boot_options += " --image " + o.engine.image;
    context.sample_seed = setup.seed;
    context.sample_covers_all = setup.sample_covers_all;
    context.interrupted = interrupted;
    // With rows or the picture on stdout, the summary goes to stderr.
    sw::WriteSummary(o.format == "text" && o.svg != "-" ? std::cout : std::cerr, plan, *tally, context);
    std::cout.flush();
    if (!std::cout) {
        std::cerr << "linksim: cannot write the output\n";
        return kExitFailure;
    }

    bool drawn = true;
    if (!o.svg.empty()) {
        const std::string title = (plan.base.name.empty() ? o.scenario : plan.base.name) + ": " +
                                  plan.axes[0].key.name + " by " + plan.axes[1].key.name;
        drawn = WriteOutput(o.svg, sw::GridSvg(plan, *tally, title));
    }
    if (interrupted) return kExitInterrupted;
    if (tally->AnyFault() || !drawn) return kExitFailure;
    return tally->AllComplete() ? kExitOk : kExitIncomplete;
}

}  // namespace

void AddSweepCommand(CLI::App& app) {
    auto opts = std::make_shared<SweepCommandOptions>();
    CLI::App* sweep =
        app.add_subcommand("sweep", "Boot a platform to its end under every combination of the values of some options");
    sweep->footer(
        "Each combination is booted boot after boot exactly as `linksim boot` boots it, until a run completes, a "
        "fatal stop, a reset loop or the boot limit, on every core by default. Prints the outcome classes with their "
        "counts and, for each class, the simplest combination that shows it as a `linksim boot` command line, "
        "shrunk to the fewest of its changed keys that keep the class (the summary names the keys dropped). "
        "KEY is a HostBlock field as `linksim hostblock decode` names it (e.g. requestedSpeed, "
        "socket0.port1.speed2.windowValue) or a platform-model parameter (e.g. platform.hub.revision; the list is in "
        "docs/scenarios.md). VALUES is a list (1,2,3), a range (0..15, 0x0..0xF:4 in steps of 4), both mixed "
        "(1,4..6), true,false for platform.socketN.present, or `all` for the key's whole range. Several --vary make "
        "the cross product; above --max-combinations, --sample N draws N of them at random. Ctrl-C stops the sweep "
        "and prints the summary of what ran.\n" +
        ExitStatusHelp({{kExitOk, "every combination completed"},
                        {kExitFailure, "the simulation failed, or the output or the picture could not be written"},
                        {kExitBadInput, "bad input: nothing was run"},
                        {kExitIncomplete, "some combination did not complete, or completed degraded"},
                        {kExitInterrupted, "interrupted by Ctrl-C; the summary covers what ran"}}));
    sweep->add_option("scenario", opts->scenario,
                      std::string("Scenario TOML file, or the name of a bundled scenario (default: ") +
                          kDefaultScenario + "; " + BundledNamesHelp() + ")");
    sweep->add_option("--vary", opts->vary, "KEY=VALUES: a key to vary and its values; repeat for the cross product")
        ->required()
        ->allow_extra_args(false);  // one KEY=VALUES per --vary, so that a scenario may follow
    sweep->add_option("--sample", opts->sample, "Boot N combinations drawn at random from the cross product");
    sweep->add_option("--seed", opts->seed,
                      "With --sample: the seed of the draw (default 1); the same seed draws the same combinations");
    sweep
        ->add_option("--max-combinations", opts->limit,
                     "The most combinations a sweep boots (default 1000000): a larger cross product needs --sample")
        ->check(CLI::Range(std::uint64_t{1}, std::uint64_t{1} << 32));
    sweep->add_option("--max-boots", opts->max_boots, "Boot limit of each combination (default 8)")
        ->check(CLI::Range(1u, 1000u));
    sweep->add_option("-j,--jobs", opts->jobs, "Worker processes (default: one per core; 1: in this process)")
        ->check(CLI::Range(1u, 1024u));
    AddEngineOptions(sweep, opts->engine);
    sweep
        ->add_option("--format", opts->format,
                     "Output: text (the summary), or jsonl or csv: one row per combination on stdout, with its "
                     "values, outcome, boots, final speeds and the requests behind each reset; the summary then goes "
                     "to stderr")
        ->check(CLI::IsMember({"text", "jsonl", "csv"}));
    sweep->add_option(
        "--svg", opts->svg,
        "For a sweep of two keys: draw the grid of their values, coloured by outcome, into FILE (-: standard "
        "output, and the summary goes to stderr)");
    sweep->callback([opts]() { throw CLI::RuntimeError(Sweep(*opts)); });
}

}  // namespace linksim
