#include "sim/reports/check.h"

#include <algorithm>
#include <cstdio>

#include "sim/core/host_engine.h"
#include "sim/model/make_platform.h"
#include "sim/reports/boot_report.h"
#include "sim/reports/topology.h"
#include "sim/scenario/notation.h"

namespace sim::reports {
namespace {

std::string Hex(std::uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%x", v);
    return buf;
}

template <typename T>
void Compare(ExpectCheck& c, const char* key, const std::optional<T>& want, const T& got, bool hex) {
    if (!want || *want == got) return;
    auto text = [&](const T& v) {
        if constexpr (std::is_same_v<T, std::string>)
            return '"' + v + '"';
        else
            return hex ? Hex(v) : std::to_string(v);
    };
    c.differences.push_back(std::string("expect.") + key + ": " + text(*want) + " expected, the run gave " + text(got));
}

// "FILE:LINE: KEY", the line where the [expect] table gives the key (else the table's).
std::string At(const scenario::Scenario& s, const std::string& key) {
    const scenario::Expectation& e = *s.expect;
    const auto it = e.key_lines.find(key);
    const unsigned line = it != e.key_lines.end() ? it->second : e.line;
    return s.source + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": " + key;
}

// The keys only a booted scenario can give.
constexpr const char* kPlatformOnly[] = {"expect.boots", "expect.boots_end", "expect.final_speed",
                                         "expect.links", "expect.node_ids",  "expect.registers"};

std::string LinkStateOf(const Topology& t, scenario::LinkId id) {
    for (const TopoLink& l : t.links)
        if (scenario::LinkEnds(id) == std::array<scenario::LinkEnd, 2>{l.a, l.b}) return l.state;
    return "not cabled";
}

void CheckTopology(ExpectCheck& c, const scenario::Expectation& e, const model::BootLog& log) {
    const Topology t = BuildTopology(log);
    const std::string last = " (boot " + std::to_string(log.boots.size()) + ")";
    if (e.final_speed && *e.final_speed != t.speed)
        c.differences.push_back(
            "expect.final_speed: " + std::to_string(*e.final_speed) + " expected, the boots ended at " +
            (t.speed == 0 ? std::string("no known speed") : "speed " + std::to_string(t.speed)) + last);
    for (const auto& [key, want] : e.links) {
        scenario::LinkId id{};
        for (unsigned i = 0; i < scenario::kLinkCount; ++i)
            if (key == scenario::LinkKey(static_cast<scenario::LinkId>(i))) id = static_cast<scenario::LinkId>(i);
        const std::string got = LinkStateOf(t, id);
        if (got != want)
            c.differences.push_back("expect.links." + key + ": \"" + want + "\" expected, the boots left it \"" + got +
                                    "\"" + last);
    }
    for (const auto& [name, want] : e.node_ids) {
        unsigned node = 0;
        while (node < 3 && name != scenario::NodeName(node)) ++node;
        const std::optional<std::uint8_t> got = node < 3 ? t.nodes[node].node_id : std::nullopt;
        if (got != want)
            c.differences.push_back(
                "expect.node_ids." + name + ": " + std::to_string(want) + " expected, " +
                (got ? "the module formed " + std::to_string(*got) : std::string("none was formed")) + last);
    }
    for (std::size_t i = 0; i < e.registers.size(); ++i) {
        const scenario::Expectation::Register& r = e.registers[i];
        const std::string key =
            "expect.registers[" + std::to_string(i) + "]: " + scenario::RegisterAt(r.bus, r.dev, r.fn, r.off);
        if (r.boot > log.boots.size()) {
            c.differences.push_back(key + ": no boot " + std::to_string(r.boot) + ", the boots ended after " +
                                    std::to_string(log.boots.size()));
            continue;
        }
        const std::uint32_t got = log.boots[r.boot - 1].watched.at(i);
        if ((got & r.mask) != (r.value & r.mask))
            c.differences.push_back(key + scenario::Format(" & 0x%08x: 0x%08x expected, after boot %u it reads 0x%08x",
                                                           r.mask, r.value & r.mask, r.boot, got & r.mask));
    }
}

}  // namespace

ExpectCheck CheckExpectation(const scenario::Scenario& s, const model::BootRunner& run) {
    if (!s.expect) throw scenario::ScenarioError(s.source + ": no [expect] table: nothing to check");
    const scenario::Expectation& e = *s.expect;
    if (e.key_lines.empty()) throw scenario::ScenarioError(At(s, "expect") + ": the table is empty: nothing to check");
    if (!s.platform) {
        for (const char* key : kPlatformOnly)
            if (e.key_lines.count(key) != 0)
                throw scenario::ScenarioError(At(s, key) +
                                              ": only a [platform] scenario is booted; a raw scenario runs once");
    } else if (!e.boots_end) {
        // Without it a scenario whose boots never complete would pass on the keys of its last boot.
        throw scenario::ScenarioError(At(s, "expect") +
                                      ": boots_end is absent: a [platform] scenario's [expect] must say how its "
                                      "boots end (\"complete\", \"degraded\", \"fatal\", ...)");
    }
    ExpectCheck c;
    core::RunResult r;
    std::string in_boot;  // the keys of the last boot say which boot they describe
    if (s.platform) {
        model::BootOptions options{std::max(8u, e.boots.value_or(0)), run, {}};
        for (const scenario::Expectation::Register& reg : e.registers) {
            options.max_boots = std::max(options.max_boots, reg.boot);
            options.watch.push_back({reg.bus, reg.dev, reg.fn, reg.off});
        }
        const model::BootLog log = model::RunBoots(s, options);
        r = log.boots.back().run;
        c.outcome = OutcomeText(log);
        in_boot = " in boot " + std::to_string(log.boots.size());
        Compare<std::string>(c, "boots_end", e.boots_end, model::BootsEndName(log.end), false);
        Compare<unsigned>(c, "boots", e.boots, static_cast<unsigned>(log.boots.size()), false);
        CheckTopology(c, e, log);
    } else {  // one run, as linksim run does it
        const std::unique_ptr<core::Platform> platform = model::MakePlatform(s);
        r = model::RunWith(run, s, *platform);
        c.outcome = std::string("one run, end ") + core::EndHowName(r.how);
    }
    const std::size_t before = c.differences.size();
    if (r.how == core::EndHow::kFault) c.differences.push_back("the simulator stopped the run: " + r.fault);
    Compare<std::string>(c, "end", e.end, core::EndHowName(r.how), false);
    if (e.last_progress) {
        const bool own = r.block[0x224] != 0;
        const std::uint16_t port = own ? static_cast<std::uint16_t>(r.block[0x225] | r.block[0x226] << 8) : 0x80;
        std::optional<std::uint8_t> last;
        for (const core::Event& ev : r.events)
            if (ev.kind == core::EventKind::kIo && ev.port == port) last = static_cast<std::uint8_t>(ev.value);
        if (!last)
            c.differences.push_back("expect.last_progress: " + Hex(*e.last_progress) +
                                    " expected, no progress code was sent");
        else
            Compare<unsigned>(c, "last_progress", unsigned{*e.last_progress}, unsigned{*last}, true);
    }
    Compare<std::uint32_t>(c, "ResetRequest", e.reset_request, r.ResetRequest(), true);
    Compare<unsigned>(c, "resetKind", e.reset_kind ? std::optional<unsigned>(*e.reset_kind) : std::nullopt,
                      unsigned{r.ResetKind()}, false);
    for (std::size_t i = before; i < c.differences.size(); ++i) c.differences[i] += in_boot;
    return c;
}

}  // namespace sim::reports
