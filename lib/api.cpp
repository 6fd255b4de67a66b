// The public API of include/linksim/linksim.h over the library: the one place
// where its types meet sim/'s and emu/'s. Every report is made by the same
// writer the command uses, then read back as JSON Lines.
#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <thread>

#include "emu/image_engine.h"
#include "lib/engine.h"
#include "lib/scenario_arg.h"
#include "lib/sweep_plan.h"
#include "linksim/linksim.h"
#include "sim/model/boots.h"
#include "sim/reports/boot_report.h"
#include "sim/reports/check.h"
#include "sim/reports/diff.h"
#include "sim/reports/text_trace.h"
#include "sim/scenario/bundled.h"
#include "sim/sweep/report.h"
#include "sim/sweep/sweep.h"

namespace linksim {

// What a scenario Load was given as text is called.
constexpr const char* kTextSource = "<string>";

struct Scenario::Impl {
    sim::scenario::Scenario scenario;
    std::string given;  // the path or bundled name Load was given, or kTextSource
};

struct SweepPlan::Impl {
    SweepSetup setup;
    sim::model::BootOptions boot;
};

namespace {

// The messages of sim/ name the place as "FILE:LINE: KEY: what is wrong"; file, when they do not.
[[noreturn]] void ThrowInput(const std::string& message, const std::string& file = {}) {
    static const std::regex where(R"(^(.+?):(\d+): ([^\s:]+): )");
    std::smatch m;
    if (std::regex_search(message, m, where))
        throw InputError(message, m[1].str(), static_cast<unsigned>(std::stoul(m[2].str())), m[3].str());
    throw InputError(message, file);
}

// Calls body, turning the library's exceptions into the API's.
template <typename F>
auto Guard(F&& body) -> decltype(body()) {
    try {
        return body();
    } catch (const Error&) {
        throw;
    } catch (const sim::scenario::InputError& e) {
        ThrowInput(e.what());
    } catch (const emu::ImageError& e) {
        throw InputError(e.what());
    } catch (const emu::LayoutError& e) {
        throw InputError(e.what());
    } catch (const sim::sweep::SweepError& e) {
        throw InputError(e.what());
    } catch (const std::exception& e) {
        throw RunError(e.what());
    }
}

nlohmann::ordered_json Parse(const std::string& json) {
    return json.empty() ? nlohmann::ordered_json::object() : nlohmann::ordered_json::parse(json);
}

std::vector<Record> SplitLines(const std::string& text) {
    std::vector<Record> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.emplace_back(std::move(line));
    return lines;
}

// The image Options::image names, else ImageFile().
std::string ImagePath(const Options& o) { return o.image.empty() && o.engine == "image" ? ImageFile() : o.image; }

Engine EngineOf(const Options& o) { return Engine::Named(o.engine, ImagePath(o)); }

// Each setting on top of the previous ones.
sim::scenario::Scenario WithSettings(const Scenario& s, const Options& o) {
    Scenario set = s;
    for (const auto& [key, value] : o.set) set = set.With(key, value);
    return set.Internals().scenario;
}

RunResult FromRun(const sim::core::RunResult& run) {
    std::ostringstream out;
    sim::reports::WriteFilteredJsonl(out, run, {});
    RunResult r;
    r.lines = SplitLines(out.str());
    for (const Record& line : r.lines) {
        const std::string kind = line.Kind();
        if (kind == "end")
            r.end = line;
        else if (kind == "result")
            r.result = line;
        else
            r.events.push_back(line);
    }
    r.how = sim::core::EndHowName(run.how);
    r.fault = run.fault;
    r.host_block.assign(run.block.begin(), run.block.end());
    r.status = RunStatus(run);
    return r;
}

}  // namespace

Error::Error(const std::string& message, std::string file, unsigned line, std::string key)
    : std::runtime_error(message), file_(std::move(file)), line_(line), key_(std::move(key)) {}

std::string Record::Kind() const { return Has("ev") ? Text("ev") : std::string(); }

bool Record::Has(const std::string& key) const { return Parse(json_).contains(key); }

std::string Record::Value(const std::string& key) const {
    const auto j = Parse(json_);
    return j.contains(key) ? j[key].dump() : std::string();
}

std::uint64_t Record::Unsigned(const std::string& key) const {
    const auto j = Parse(json_);
    if (!j.contains(key) || !j[key].is_number_unsigned())
        throw Error(key + ": no unsigned integer in " + json_, {}, 0, key);
    return j[key].get<std::uint64_t>();
}

std::string Record::Text(const std::string& key) const {
    const auto j = Parse(json_);
    if (!j.contains(key) || !j[key].is_string()) throw Error(key + ": no string in " + json_, {}, 0, key);
    return j[key].get<std::string>();
}

std::vector<Record> Record::Objects(const std::string& key) const {
    std::vector<Record> out;
    const auto j = Parse(json_);
    if (j.contains(key) && j[key].is_array())
        for (const auto& o : j[key]) out.emplace_back(o.dump());
    return out;
}

const std::string& Scenario::Name() const { return impl_->scenario.name; }
const std::string& Scenario::Source() const { return impl_->given; }
bool Scenario::IsPlatform() const { return impl_->scenario.platform.has_value(); }

Scenario Scenario::With(const std::string& key, const std::string& value) const {
    return Guard([&] {
        auto impl = std::make_shared<Impl>(*impl_);
        try {
            ApplySettings(impl->scenario, {key + "=" + value}, "set ");
        } catch (const sim::scenario::ScenarioError& e) {
            throw InputError(e.what(), impl_->scenario.source, 0, key);
        }
        return Scenario(std::move(impl));
    });
}

Scenario Load(const std::string& text) {
    return Guard([&] {
        auto impl = std::make_shared<Scenario::Impl>();
        // One line without '=' names a file or a bundled scenario; TOML text has a key = value.
        const bool names = text.find('\n') == std::string::npos && text.find('=') == std::string::npos;
        impl->given = names ? text : kTextSource;
        try {
            impl->scenario = names ? ResolveScenario(text) : sim::scenario::ParseScenario(text, kTextSource);
        } catch (const sim::scenario::InputError& e) {
            ThrowInput(e.what(), names ? text : kTextSource);
        }
        return Scenario(std::move(impl));
    });
}

std::vector<std::string> BundledScenarios() {
    std::vector<std::string> names;
    for (const auto& b : sim::scenario::BundledScenarios()) names.emplace_back(b.name);
    return names;
}

RunResult Run(const Scenario& scenario, const Options& options) {
    return Guard([&] { return FromRun(EngineOf(options).Run(WithSettings(scenario, options))); });
}

BootLog Boot(const Scenario& scenario, const Options& options) {
    return Guard([&] {
        const sim::model::BootLog run =
            sim::model::RunBoots(WithSettings(scenario, options), {options.max_boots, EngineOf(options).Runner()});
        std::ostringstream out;
        sim::reports::WriteBootsJsonl(out, run, {});
        BootLog log;
        log.lines = SplitLines(out.str());
        for (Record line : log.lines) {
            const std::string kind = line.Kind();
            if (kind == "boot") {
                log.boots.emplace_back();
                log.boots.back().n = static_cast<unsigned>(line.Unsigned("n"));
            } else if (kind == "boots_end") {
                log.outcome = line.Text("end");
                log.summary = line.Text("summary");
                log.last = std::move(line);
            } else if (log.boots.empty() || !log.last.Json().empty()) {
                continue;  // a line outside every boot stays in lines only
            } else if (BootRecord& b = log.boots.back(); kind == "end") {
                b.end = std::move(line);
            } else if (kind == "result") {
                b.result = std::move(line);
            } else if (kind == "boot_summary") {
                b.outcome = line.Text("outcome");
                b.requests = line.Objects("requests");
                b.links = line.Objects("links");
                for (const Record& r : b.requests) {
                    nlohmann::ordered_json j = Parse(r.Json());
                    j["boot"] = b.n;
                    log.requests.emplace_back(j.dump());
                }
                b.summary = std::move(line);
            } else {
                b.events.push_back(std::move(line));
            }
        }
        if (!log.boots.empty()) log.links = log.boots.back().links;
        log.status = run.end == sim::model::BootsEnd::kFault      ? 1
                     : run.end == sim::model::BootsEnd::kComplete ? 0
                     : run.end == sim::model::BootsEnd::kDegraded ? 5
                                                                  : 3;
        return log;
    });
}

Difference Diff(const Scenario& a, const Scenario& b, const Options& options) {
    return Guard([&] {
        const sim::reports::RunDifference d = sim::reports::DiffRuns(WithSettings(a, options), WithSettings(b, options),
                                                                     {options.max_boots, EngineOf(options).Runner()});
        std::ostringstream out;
        sim::reports::WriteDifferenceJsonl(out, d, a.Source(), b.Source());
        Difference r;
        r.same = d.Same();
        r.lines = SplitLines(out.str());
        for (const Record& line : r.lines) {
            const std::string kind = line.Kind();
            if (kind == "first_difference")
                r.first = line;
            else if (kind == "register_difference")
                r.registers.push_back(line);
            else if (kind == "block_difference")
                r.blocks.push_back(line);
        }
        const bool stopped = d.a.end == sim::model::BootsEnd::kFault || d.b.end == sim::model::BootsEnd::kFault;
        r.status = stopped ? 1 : r.same ? 0 : 4;
        return r;
    });
}

CheckResult Check(const Scenario& scenario, const Options& options) {
    return Guard([&] {
        const sim::reports::ExpectCheck c =
            sim::reports::CheckExpectation(WithSettings(scenario, options), EngineOf(options).Runner());
        return CheckResult{c.outcome, c.differences};
    });
}

std::uint64_t SweepPlan::Count() const { return impl_->setup.plan.Count(); }

Record SweepPlan::Row(std::uint64_t k) const {
    return Guard([&] {
        const sim::sweep::Plan& plan = impl_->setup.plan;
        if (k >= plan.Count()) throw Error("combination " + std::to_string(k) + " of " + std::to_string(plan.Count()));
        return Record(
            sim::sweep::RowJson(plan, sim::sweep::BootCombination(plan, plan.IndexAt(k), impl_->boot)).dump());
    });
}

std::uint64_t SweepPlan::Run(const std::function<void(const Record&)>& on_row, unsigned jobs) const {
    return Guard([&] {
        sim::sweep::RunOptions run;
        run.boot = impl_->boot;
        run.workers = jobs != 0 ? jobs : std::max(1u, std::thread::hardware_concurrency());
        const sim::sweep::Plan& plan = impl_->setup.plan;
        return sim::sweep::Run(plan, run,
                               [&](sim::sweep::Row&& row) { on_row(Record(sim::sweep::RowJson(plan, row).dump())); });
    });
}

SweepPlan Sweep(const Scenario& scenario, const SweepOptions& o) {
    return Guard([&] {
        auto impl = std::make_shared<SweepPlan::Impl>();
        impl->setup =
            PlanSweep({o.vary, o.sample, o.seed, o.max_combinations}, [&] { return WithSettings(scenario, o.boot); });
        impl->boot = {o.boot.max_boots, EngineOf(o.boot).Runner()};
        return SweepPlan(std::move(impl));
    });
}

std::string Version() { return LINKSIM_VERSION; }

std::string ImageFile() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&ImageFile), &info) != 0 && info.dli_fname != nullptr) {
        const std::filesystem::path installed =
            std::filesystem::path(info.dli_fname).parent_path() / LINKSIM_IMAGE_FROM_LIBRARY / "linkinit.bin";
        std::error_code ec;
        if (std::filesystem::is_regular_file(installed, ec)) return installed.lexically_normal().string();
    }
    return emu::BuiltImagePath();
}

}  // namespace linksim
