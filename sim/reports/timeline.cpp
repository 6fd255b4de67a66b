#include "sim/reports/timeline.h"

#include <cstdio>
#include <optional>
#include <tuple>

#include "sim/core/post_codes.h"
#include "sim/reports/text_trace.h"
#include "sim/scenario/notation.h"

namespace sim::reports {
namespace {

constexpr int kPid = 1;

bool IsStatusWrite(const core::Event& e) {
    return e.kind == core::EventKind::kCfg && e.dir == 'w' && e.bus == 0 && e.dev == 20 && e.fn == 1 && e.off == 0x9C &&
           e.width == 32;
}

nlohmann::ordered_json Slice(const std::string& name, const char* cat, unsigned tid, std::uint64_t from,
                             std::uint64_t to, nlohmann::ordered_json args) {
    return {{"name", name}, {"cat", cat}, {"ph", "X"},        {"pid", kPid},
            {"tid", tid},   {"ts", from}, {"dur", to - from}, {"args", std::move(args)}};
}

nlohmann::ordered_json Instant(const std::string& name, const char* cat, unsigned tid, std::uint64_t at,
                               nlohmann::ordered_json args) {
    return {{"name", name}, {"cat", cat}, {"ph", "i"}, {"s", "t"},
            {"pid", kPid},  {"tid", tid}, {"ts", at},  {"args", std::move(args)}};
}

nlohmann::ordered_json Meta(const char* what, unsigned tid, nlohmann::ordered_json args) {
    return {{"name", what}, {"ph", "M"}, {"pid", kPid}, {"tid", tid}, {"args", std::move(args)}};
}

}  // namespace

nlohmann::ordered_json TimelineJson(const TimelineInput& in) {
    const bool instructions = in.axis == TimeAxis::kInstructions;
    nlohmann::ordered_json events = nlohmann::ordered_json::array();
    events.push_back(Meta("process_name", 0, {{"name", "linksim boot: " + in.title}}));
    // The boots follow one another on one axis: each track starts where the boot before it ended.
    std::uint64_t origin = 0;
    for (std::size_t k = 0; k < in.log->boots.size(); ++k) {
        const model::Boot& b = in.log->boots[k];
        const unsigned tid = b.n;
        const std::vector<core::Event>& ev = b.run.events;
        const auto at = [&](std::size_t i) -> std::uint64_t {
            if (!instructions) return origin + i;
            const std::vector<std::uint64_t>& t = in.event_instructions.at(k);
            return origin + (i < t.size() ? t[i] : in.boot_instructions.at(k));
        };
        const std::uint64_t end = instructions ? origin + in.boot_instructions.at(k) : origin + ev.size();
        events.push_back(Meta("thread_name", tid, {{"name", "boot " + std::to_string(b.n)}}));
        events.push_back(Meta("thread_sort_index", tid, {{"sort_index", b.n}}));

        // Phases from the progress port, steps from the StatusRegister, each until the next.
        std::optional<std::pair<std::uint8_t, std::uint64_t>> phase;                // code, start
        std::optional<std::tuple<std::uint8_t, std::uint8_t, std::uint64_t>> step;  // phase, step, start
        const auto close_step = [&](std::uint64_t t) {
            if (!step) return;
            const auto [p, s, from] = *step;
            const std::string meaning = core::StepMeaning(p, s);
            events.push_back(Slice("step " + scenario::Format("%02X", s) + (meaning.empty() ? "" : ": " + meaning),
                                   "step", tid, from, t, {{"phase", p}, {"step", s}}));
            step.reset();
        };
        const auto close_phase = [&](std::uint64_t t) {
            close_step(t);
            if (!phase) return;
            const std::string name = core::PhaseName(phase->first);
            events.push_back(
                Slice("phase " + scenario::Format("%02X", phase->first) + (name.empty() ? "" : ": " + name), "phase",
                      tid, phase->second, t, {{"phase", phase->first}}));
            phase.reset();
        };
        TraceReader reader;
        for (std::size_t i = 0; i < ev.size(); ++i) {
            const core::Event& e = ev[i];
            const std::uint64_t t = at(i);
            if (e.kind == core::EventKind::kIo && e.port == 0x80) {
                close_phase(t);
                phase = {{static_cast<std::uint8_t>(e.value), t}};
            } else if (IsStatusWrite(e)) {
                const auto p = static_cast<std::uint8_t>(e.value >> 24), s = static_cast<std::uint8_t>(e.value >> 16);
                if (!step || std::get<0>(*step) != p || std::get<1>(*step) != s) {
                    close_step(t);
                    if (s != 0 && phase && phase->first == p) step = {{p, s, t}};
                }
            }
            nlohmann::ordered_json args = *reader.Json(e);
            args["index"] = i;
            args["text"] = EventText(e);
            const std::string what = args.contains("reg") && args["reg"].is_string() ? args["reg"].get<std::string>()
                                                                                     : args["ev"].get<std::string>();
            const char* dir = e.kind == core::EventKind::kIo      ? " out"
                              : e.kind == core::EventKind::kCpuid ? ""
                              : e.dir == 'w'                      ? " write"
                                                                  : " read";
            events.push_back(Instant(what + dir, "access", tid, t, std::move(args)));
        }
        close_phase(end);
        for (const model::RaisedRequest& r : b.requests)
            events.push_back(Instant(
                "request: kind " + std::to_string(r.kind) + " (" + core::RequestKindMeaning(r.kind) + ")", "request",
                tid, at(r.before_event), {{"kind", r.kind}, {"raised_in", core::StatusText(r.status)}}));
        std::string how = std::string("end: ") + core::EndHowName(b.run.how);
        events.push_back(Instant(how, "end", tid, end, {{"how", core::EndHowName(b.run.how)}}));
        if (b.reset != model::ResetAction::kNone) {
            nlohmann::ordered_json args{{"reset", model::ResetActionName(b.reset)}};
            if (b.reset == model::ResetAction::kSpeedChange) args["targetSpeed"] = b.speed;
            events.push_back(
                Instant(std::string("reset: ") + model::ResetActionName(b.reset), "reset", tid, end, args));
        }
        origin = end;
    }
    nlohmann::ordered_json out;
    out["traceEvents"] = std::move(events);
    out["otherData"] = {
        {"scenario", in.title},
        {"engine", instructions ? "image" : "host"},
        {"time_axis", instructions ? "instructions" : "accesses"},
        {"time_unit", instructions ? "one microsecond on the axis is one instruction executed by the image"
                                   : "one microsecond on the axis is one access of the module to the platform"},
        {"boots", in.log->boots.size()},
        {"end", model::BootsEndName(in.log->end)}};
    return out;
}

}  // namespace sim::reports
