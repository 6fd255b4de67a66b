// linksim boot: boot after boot until the links are up, with every reset explained.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>

#include "cli/commands.h"
#include "cli/common.h"
#include "cli/scenario_arg.h"
#include "cli/seeing.h"
#include "sim/core/host_engine.h"
#include "sim/reports/boot_report.h"
#include "sim/reports/html_report.h"
#include "sim/reports/timeline.h"
#include "sim/reports/topology.h"

// Turns the boot command line into a series of boots, a report, an optional picture and an exit
// status. The option fields live in one shared BootCommandOptions, which the callback passes to
// Boot after parsing. Boot refuses conflicting options, resolves and adjusts the scenario, runs
// the boots into a BootLog, and derives the report, the topology graph and the status from that
// log. RenderSvg passes the graph text to a spawned dot process through a temporary file, and
// environ gives that process this one's environment.
extern char** environ;

namespace linksim {
namespace {

struct BootCommandOptions {
    std::string scenario = kDefaultScenario;
    std::string format = "text";
    unsigned max_boots = 8;
    std::string dot;
    std::string svg;
    bool trace = false;
    EngineArgs engine;
    FilterArgs filter;
    std::vector<std::string> set;  // KEY=VALUE, as linksim sweep varies them
    SeeArgs see;
    std::string html;
};

// Whether text is a whole SVG document: dot cut short (a signal, a full
// pipe) may still exit 0 with half a picture.
bool WholeSvg(const std::string& text) {
    const auto end = text.find_last_not_of(" \t\r\n");
    const std::string closing = "</svg>";
    return text.find("<svg") != std::string::npos && end != std::string::npos && end + 1 >= closing.size() &&
           text.compare(end + 1 - closing.size(), closing.size(), closing) == 0;
}

// Renders the graph with Graphviz's dot, started with an argument vector
// (never through a shell): the graph goes to its standard input and the
// picture is taken from its standard output, then written as every output
// is, and only when whole.
bool RenderSvg(const std::string& dot_text, const std::string& svg_path) {
    int in[2] = {-1, -1}, out[2] = {-1, -1};
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
        std::cerr << "linksim: cannot start dot: " << std::strerror(errno) << "\n";
        for (int fd : {in[0], in[1], out[0], out[1]})
            if (fd >= 0) ::close(fd);
        return false;
    }
    std::string program = "dot", format = "-Tsvg";
    char* argv[] = {program.data(), format.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    pid_t pid = 0;
    const int err = posix_spawnp(&pid, "dot", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    if (err != 0) {
        ::close(in[1]);
        ::close(out[0]);
        if (err == ENOENT)
            std::cerr << "linksim: --svg needs Graphviz's dot program, which is not on PATH; install graphviz, "
                         "or write the graph with --dot FILE and render it elsewhere\n";
        else
            std::cerr << "linksim: cannot start dot: " << std::strerror(err) << "\n";
        return false;
    }
    // The graph is written while the picture is read, so that neither pipe can fill and stall both
    // programs; a dot that stops reading is an error, never a signal that ends linksim.
    void (*old_pipe)(int) = std::signal(SIGPIPE, SIG_IGN);
    ::fcntl(in[1], F_SETFL, O_NONBLOCK);
    std::string svg;
    std::size_t sent = 0;
    bool fed = true;
    pollfd fds[2] = {{in[1], POLLOUT, 0}, {out[0], POLLIN, 0}};
    if (dot_text.empty()) {
        ::close(in[1]);
        fds[0].fd = -1;
    }
    while (fds[1].fd >= 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[0].fd >= 0 && fds[0].revents != 0) {
            const ssize_t n = ::write(in[1], dot_text.data() + sent, dot_text.size() - sent);
            if (n > 0) sent += static_cast<std::size_t>(n);
            if ((n < 0 && errno != EAGAIN && errno != EINTR) || sent == dot_text.size()) {
                fed = sent == dot_text.size();
                ::close(in[1]);
                fds[0].fd = -1;
            }
        }
        if (fds[1].revents != 0) {
            char buf[65536];
            const ssize_t n = ::read(out[0], buf, sizeof buf);
            if (n > 0)
                svg.append(buf, static_cast<std::size_t>(n));
            else if (n == 0 || errno != EINTR)
                fds[1].fd = -1;
        }
    }
    if (fds[0].fd >= 0) ::close(in[1]);
    ::close(out[0]);
    std::signal(SIGPIPE, old_pipe);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!fed || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || !WholeSvg(svg)) {
        std::cerr << "linksim: dot failed to draw " << svg_path << "; the picture was not written\n";
        return false;
    }
    return WriteOutput(svg_path, svg);
}

int Boot(const BootCommandOptions& o) {
    const bool filtered =
        !o.filter.phases.empty() || !o.filter.devices.empty() || !o.filter.registers.empty() || o.filter.no_progress;
    if (o.trace && o.format == "jsonl") {
        std::cerr << "linksim: --trace is for --format text; the JSON Lines hold every boot's events already\n";
        return kExitBadInput;
    }
    int to_stdout = 0;
    for (const std::string* path : {&o.dot, &o.svg, &o.see.timeline, &o.html}) to_stdout += *path == "-";
    if (to_stdout > 1) {
        std::cerr << "linksim: only one of --dot, --svg, --timeline and --html may write to standard output (-); give "
                     "the others a file\n";
        return kExitBadInput;
    }
    sim::scenario::Scenario scenario;
    sim::model::BootLog log;
    std::optional<emu::Image> image;
    std::shared_ptr<const emu::SourceMap> source;
    const auto record = std::make_shared<emu::RunRecord>();
    try {
        scenario = ResolveScenario(o.scenario);
        ApplySettings(scenario, o.set, "--set ");
        const Engine engine = EngineFor(o.engine);
        if (engine.IsImage()) image = *engine.Image();
        source = SourceMapFor(o.see, image);
        record->sites = image && (source || !o.see.timeline.empty() || !o.html.empty());
        log = sim::model::RunBoots(scenario, {o.max_boots, engine.Runner(record)});
    } catch (const std::exception& e) {
        return ExitFor(e);
    }
    // A picture written to standard output keeps it to itself: the report goes to standard error.
    std::ostream& report = to_stdout > 0 ? std::cerr : std::cout;
    const sim::reports::TraceFilter filter = MakeFilter(o.filter);
    const sim::reports::EventNotes notes = source ? SourceNotes(source, record) : sim::reports::EventNotes{};
    if (o.format == "jsonl") {
        sim::reports::WriteBootsJsonl(report, log, filter, &notes);
    } else {
        if (!scenario.name.empty()) report << "scenario: " << scenario.name << "\n";
        // A filter asks for the accesses it selects, and so does --source: each implies --trace.
        sim::reports::WriteBootLog(report, log, o.trace || filtered || source ? std::optional(filter) : std::nullopt,
                                   &report == &std::cout && ColorWanted(), &notes);
    }
    report.flush();
    bool drawn = true;
    sim::reports::TimelineInput in{&log,
                                   image ? sim::reports::TimeAxis::kInstructions : sim::reports::TimeAxis::kAccesses};
    in.title = scenario.name.empty() ? o.scenario : scenario.name;
    for (std::size_t k = 0; image && k < record->run_sites.size(); ++k) {
        std::vector<std::uint64_t>& t = in.event_instructions.emplace_back();
        for (const emu::AccessSite& site : record->run_sites[k]) t.push_back(site.instructions);
        in.boot_instructions.push_back(record->run_stats[k].instructions);
    }
    if (!o.see.timeline.empty())
        drawn = WriteFileWhole(o.see.timeline, sim::reports::TimelineJson(in).dump() + "\n") && drawn;
    if (!o.html.empty()) {
        sim::reports::HtmlReportInput report_in{in, {}};
        if (source)
            report_in.event_extra = [&](std::size_t boot, std::size_t event, nlohmann::ordered_json& row) {
                if (const std::string note = notes.text(boot, event); !note.empty())
                    row["src"] = note.substr(note.find_first_not_of(' '));
            };
        drawn = WriteFileWhole(o.html, sim::reports::HtmlReport(report_in)) && drawn;
    }
    if (!o.dot.empty() || !o.svg.empty()) {
        const std::string title = (scenario.name.empty() ? o.scenario : scenario.name) + ": " +
                                  sim::reports::OutcomeText(log).substr(0, sim::reports::OutcomeText(log).find(':'));
        const std::string dot = sim::reports::TopologyDot(sim::reports::BuildTopology(log), title);
        if (!o.dot.empty()) drawn = WriteOutput(o.dot, dot) && drawn;
        if (!o.svg.empty()) drawn = RenderSvg(dot, o.svg) && drawn;
    }
    if (log.end == sim::model::BootsEnd::kFault) {
        std::cerr << "linksim: boot " << log.boots.size() << " was stopped: " << log.detail << "\n";
        return kExitFailure;
    }
    if (!drawn) return kExitFailure;
    if (log.end == sim::model::BootsEnd::kDegraded) return kExitDegraded;
    return log.end == sim::model::BootsEnd::kComplete ? kExitOk : kExitIncomplete;
}

}  // namespace

void AddBootCommand(CLI::App& app) {
    auto opts = std::make_shared<BootCommandOptions>();
    CLI::App* boot =
        app.add_subcommand("boot", "Boot the module boot after boot until the links are up, explaining every reset");
    boot->footer(
        "Performs the resets the module asks for (warm reset, platform reset, speed change) until a run completes "
        "(phase EA), a fatal stop, a reset loop (a boot that would start from a state seen before), or the boot "
        "limit; a completion that lost a declared node or cabled link is reported as degraded. Prints per boot the "
        "phase codes, how it ended and each reset request with the phase and step that "
        "raised it, then the final link speed, node ids and links.\n" +
        ExitStatusHelp({{kExitOk, "a run completed"},
                        {kExitFailure, "the simulation failed, or the picture or the output could not be written"},
                        {kExitBadInput, "bad input: nothing was run"},
                        {kExitIncomplete, "the boots ended without a complete run"},
                        {kExitDegraded,
                         "degraded: a run completed, but a node the platform declares does not answer "
                         "or a cabled link is down"}}));
    boot->add_option("scenario", opts->scenario,
                     std::string("Scenario TOML file (- reads standard input), or the name of a bundled scenario "
                                 "(default: ") +
                         kDefaultScenario + ", the bundled default model platform; linksim scenarios lists them)");
    boot->add_option("--max-boots", opts->max_boots, "Boot limit (default 8)")->check(CLI::Range(1u, 1000u));
    boot->add_option("--format", opts->format,
                     "Output: text (for people) or jsonl (each boot's events after {\"ev\":\"boot\",\"n\":N}, then "
                     "its end, result and boot_summary; a boots_end line last)")
        ->check(CLI::IsMember({"text", "jsonl"}));
    boot->add_flag("--trace", opts->trace,
                   "With --format text: print each boot's decoded accesses under its heading (the filters below "
                   "imply it)");
    AddEngineOptions(boot, opts->engine);
    AddFilterOptions(boot, opts->filter);
    boot->add_option("--set", opts->set,
                     "KEY=VALUE: set a HostBlock field or a platform-model parameter before booting, as `linksim "
                     "sweep --vary` names them (repeatable)")
        ->allow_extra_args(false);  // one KEY=VALUE per --set, so that a scenario may follow
    boot->add_option("--dot", opts->dot, "Write the final topology as a Graphviz graph to FILE (-: standard output)");
    boot->add_option("--svg", opts->svg,
                     "Draw the final topology as SVG into FILE (-: standard output; runs Graphviz's dot). With a "
                     "picture on standard output the report goes to standard error");
    AddSeeOptions(boot, opts->see);
    boot->add_option("--html", opts->html,
                     "Write the boots as one self-contained HTML file to FILE (-: standard output): the outcome with "
                     "its evidence, the topology, a timeline per boot and the decoded trace with filters by boot, "
                     "phase, device and register and a search box (with --source, each access's source line)")
        ->type_name("FILE");
    boot->callback([opts]() { throw CLI::RuntimeError(Boot(*opts)); });
}

}  // namespace linksim
