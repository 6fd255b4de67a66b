// linksim scenarios: the bundled scenarios; linksim check: scenarios held to their [expect] tables.
#include <algorithm>
#include <iostream>
#include <memory>

#include "cli/commands.h"
#include "cli/common.h"
#include "cli/scenario_arg.h"
#include "cli/settings.h"
#include "lib/batch.h"
#include "sim/reports/check.h"
#include "sim/scenario/bundled.h"
#include "sim/scenario/notation.h"

namespace linksim {
namespace {

int Scenarios() {
    std::size_t width = 4;
    for (const auto& b : sim::scenario::BundledScenarios()) width = std::max(width, std::string(b.name).size());
    auto row = [&](const std::string& name, const std::string& form, const std::string& description) {
        std::cout << name << std::string(width - name.size() + 2, ' ') << form << std::string(10 - form.size(), ' ')
                  << description << "\n";
    };
    row("NAME", "FORM", "DESCRIPTION");
    for (const auto& b : sim::scenario::BundledScenarios()) {
        const std::optional<sim::scenario::Scenario> s = sim::scenario::LoadBundled(b.name);
        std::string description = s->name;
        if (std::string(b.name) == kDefaultScenario) description += " (what run and boot take without a scenario)";
        row(b.name, s->platform ? "platform" : "raw", description);
    }
    return kExitOk;  // main reports a failed write of standard output
}

struct CheckOptions {
    std::vector<std::string> files;
    std::string junit;
    std::vector<std::string> set;  // KEY=VALUE, applied to every scenario
    EngineArgs engine;
};

// One scenario's verdict, for the tally and the JUnit report.
struct Verdict {
    std::string file;
    enum { kAsExpected, kDiffers, kBad, kFailed } result = kAsExpected;
    std::string summary;  // the line printed for it, or the error
    std::vector<std::string> evidence;
};

// JUnit XML as CI servers read it: one test case per scenario; a difference is
// a failure with its evidence, a bad file or a failed run an error.
std::string JunitXml(const std::vector<Verdict>& verdicts) {
    unsigned failures = 0, errors = 0;
    for (const Verdict& v : verdicts) {
        failures += v.result == Verdict::kDiffers;
        errors += v.result == Verdict::kBad || v.result == Verdict::kFailed;
    }
    const std::string counts = "tests=\"" + std::to_string(verdicts.size()) + "\" failures=\"" +
                               std::to_string(failures) + "\" errors=\"" + std::to_string(errors) + "\"";
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites " + counts + ">\n";
    x += "  <testsuite name=\"linksim check\" " + counts + ">\n";
    for (const Verdict& v : verdicts) {
        x += "    <testcase classname=\"linksim.check\" name=\"" + sim::scenario::XmlEscape(v.file) + "\"";
        if (v.result == Verdict::kAsExpected) {
            x += "/>\n";
            continue;
        }
        std::string body;
        for (const std::string& e : v.evidence) body += e + "\n";
        const char* tag = v.result == Verdict::kDiffers ? "failure" : "error";
        x += ">\n      <" + std::string(tag) + " message=\"" + sim::scenario::XmlEscape(v.summary) + "\">" +
             sim::scenario::XmlEscape(body) + "</" + tag + ">\n    </testcase>\n";
    }
    x += "  </testsuite>\n</testsuites>\n";
    return x;
}

int Check(const CheckOptions& o) {
    std::vector<std::string> files;
    bool any_directory = false;
    sim::model::BootRunner runner;
    try {
        runner = EngineFor(o.engine).Runner();
        files = ExpandScenarios(o.files, any_directory);
    } catch (const std::exception& e) {
        std::cerr << "linksim: " << e.what() << "\n";
        return kExitBadInput;
    }
    // The XML on standard output keeps it to itself: the report goes to standard error.
    std::ostream& out = o.junit == "-" ? std::cerr : std::cout;
    std::vector<Verdict> verdicts;
    for (const std::string& file : files) {
        Verdict v{file};
        try {
            sim::scenario::Scenario scenario = ResolveScenario(file);
            ApplySettings(scenario, o.set, "--set ");
            const sim::reports::ExpectCheck c = sim::reports::CheckExpectation(scenario, runner);
            v.evidence = c.differences;
            if (c.differences.empty()) {
                v.summary = "as expected (" + c.outcome + ")";
            } else {
                v.result = Verdict::kDiffers;
                v.summary = "differs from its [expect] table (" + c.outcome + ")";
            }
            out << file << ": " << v.summary << "\n";
            for (const std::string& d : c.differences) out << "  " << d << "\n";
        } catch (const sim::scenario::InputError& e) {  // the file itself, or what it says
            v.result = Verdict::kBad;
            v.summary = e.what();
            std::cerr << "linksim: " << e.what() << "\n";
        } catch (const std::exception& e) {
            v.result = Verdict::kFailed;
            v.summary = file + ": " + e.what();
            std::cerr << "linksim: " << file << ": " << e.what() << "\n";
        }
        verdicts.push_back(std::move(v));
    }
    unsigned count[4] = {};
    for (const Verdict& v : verdicts) ++count[v.result];
    if (verdicts.size() > 1 || any_directory) {
        out << verdicts.size() << " scenarios: " << count[Verdict::kAsExpected] << " as expected, "
            << count[Verdict::kDiffers] << (count[Verdict::kDiffers] == 1 ? " differs" : " differ");
        if (count[Verdict::kBad] != 0) out << ", " << count[Verdict::kBad] << " bad";
        if (count[Verdict::kFailed] != 0) out << ", " << count[Verdict::kFailed] << " failed";
        out << "\n";
    }
    if (!o.junit.empty()) {
        std::cout.flush();
        if (!WriteOutput(o.junit, JunitXml(verdicts))) return kExitFailure;
    }
    return count[Verdict::kBad]       ? kExitBadInput
           : count[Verdict::kFailed]  ? kExitFailure
           : count[Verdict::kDiffers] ? kExitDiffers
                                      : kExitOk;
}

}  // namespace

void AddScenariosCommand(CLI::App& app) {
    CLI::App* cmd =
        app.add_subcommand("scenarios", "List the bundled scenarios: name, form (raw or platform) and description");
    cmd->footer("Every command that takes a scenario takes these names as well as TOML files.\n" +
                ExitStatusHelp({{kExitOk, "the list was printed"},
                                {kExitFailure, "the output could not be written"},
                                {kExitBadInput, "bad usage"}}));
    cmd->callback([]() { throw CLI::RuntimeError(Scenarios()); });
}

void AddCheckCommand(CLI::App& app) {
    auto opts = std::make_shared<CheckOptions>();
    CLI::App* cmd = app.add_subcommand(
        "check", "Hold each scenario to its [expect] table: regression scenarios of your own boards");
    cmd->footer(
        "A raw scenario runs once, as linksim run does; a [platform] scenario boots boot after boot as linksim boot "
        "does (up to 8 boots, or expect.boots if more), and end, last_progress, ResetRequest and resetKind then "
        "describe the last boot; a [platform] scenario's [expect] must give boots_end. A directory stands for every "
        "*.toml file directly in it. Every file is checked; each one that differs is named with what differs and "
        "the boot that shows it, and with more than one a tally line follows.\n" +
        ExitStatusHelp({{kExitOk, "every scenario ends as its [expect] table says"},
                        {kExitFailure, "a run failed in the simulator"},
                        {kExitBadInput,
                         "a file is bad, has no or an empty [expect] table, or a [platform] scenario's "
                         "lacks boots_end (the others are still checked)"},
                        {kExitDiffers, "a scenario differs from its [expect] table"}}));
    cmd->add_option("files", opts->files, "Scenario TOML files, directories of them, or names of bundled scenarios")
        ->required();
    cmd->add_option("--junit", opts->junit,
                    "Also write a JUnit XML report to FILE (-: standard output, the report then goes to standard "
                    "error): one test case per scenario, a difference as a failure with its evidence, a bad file or a "
                    "failed run as an error");
    AddSetOption(cmd, opts->set, "--set", "of every scenario before checking it");
    AddEngineOptions(cmd, opts->engine);
    cmd->callback([opts]() { throw CLI::RuntimeError(Check(*opts)); });
}

}  // namespace linksim
