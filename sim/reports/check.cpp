#include "sim/reports/check.h"

#include <algorithm>
#include <cstdio>

#include "sim/host_engine.h"
#include "sim/model/make_platform.h"
#include "sim/reports/boot_report.h"

namespace sim::model {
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
        if constexpr (std::is_same_v<T, std::string>) return '"' + v + '"';
        else return hex ? Hex(v) : std::to_string(v);
    };
    c.differences.push_back(std::string("expect.") + key + ": " + text(*want) + " expected, the run gave " + text(got));
}

}  // namespace

ExpectCheck CheckExpectation(const Scenario& s, const BootRunner& run) {
    if (!s.expect) throw ScenarioError(s.source + ": no [expect] table: nothing to check");
    const Expectation& e = *s.expect;
    if (!s.platform && (e.boots || e.boots_end))
        throw ScenarioError(s.source + ": expect." + (e.boots ? "boots" : "boots_end") +
                            ": only a [platform] scenario is booted; a raw scenario runs once");
    ExpectCheck c;
    RunResult r;
    if (s.platform) {
        const BootLog log = RunBoots(s, {std::max(8u, e.boots.value_or(0)), run});
        r = log.boots.back().run;
        c.outcome = OutcomeText(log);
        Compare<std::string>(c, "boots_end", e.boots_end, BootsEndName(log.end), false);
        Compare<unsigned>(c, "boots", e.boots, static_cast<unsigned>(log.boots.size()), false);
    } else {  // one run, as linksim run does it
        const std::unique_ptr<Platform> platform = MakePlatform(s);
        r = RunWith(run, s, *platform);
        c.outcome = std::string("one run, end ") + EndHowName(r.how);
    }
    if (r.how == EndHow::kFault) c.differences.push_back("the simulator stopped the run: " + r.fault);
    Compare<std::string>(c, "end", e.end, EndHowName(r.how), false);
    if (e.last_progress) {
        const bool own = r.block[0x224] != 0;
        const std::uint16_t port = own ? static_cast<std::uint16_t>(r.block[0x225] | r.block[0x226] << 8) : 0x80;
        std::optional<std::uint8_t> last;
        for (const Event& ev : r.events)
            if (ev.kind == EventKind::kIo && ev.port == port) last = static_cast<std::uint8_t>(ev.value);
        if (!last) c.differences.push_back("expect.last_progress: " + Hex(*e.last_progress) + " expected, no progress code was sent");
        else Compare<unsigned>(c, "last_progress", unsigned{*e.last_progress}, unsigned{*last}, true);
    }
    Compare<std::uint32_t>(c, "ResetRequest", e.reset_request, r.ResetRequest(), true);
    Compare<unsigned>(c, "resetKind", e.reset_kind ? std::optional<unsigned>(*e.reset_kind) : std::nullopt,
                      unsigned{r.ResetKind()}, false);
    return c;
}

}  // namespace sim::model
