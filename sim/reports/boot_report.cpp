#include "sim/reports/boot_report.h"

#include <cstdio>

#include "common/host_block.h"
#include "sim/reports/topology.h"
#include "sim/post_codes.h"

namespace sim::model {
namespace {

std::string Format(const char* fmt, auto... args) {
    char buf[256];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

const TopologyContext& Context(const RunResult& r) {
    return reinterpret_cast<const HostBlock*>(r.block.data())->context;
}

// The last value written to, else read from, a register in a run.
std::optional<std::uint32_t> LastSeen(const RunResult& r, std::uint8_t bus, std::uint8_t dev, std::uint8_t fn,
                                      std::uint16_t off) {
    std::optional<std::uint32_t> v;
    for (const Event& e : r.events)
        if (e.kind == EventKind::kCfg && e.width == 32 && e.bus == bus && e.dev == dev && e.fn == fn && e.off == off)
            v = static_cast<std::uint32_t>(e.value);
    return v;
}

// Why a link end is down, on the platform model.
std::string WhyDown(const BootLog& log, const LinkEnd& end) {
    if (!log.model) return "";
    for (const LinkState& l : log.links) {
        const auto ends = LinkEnds(l.id);
        if (!l.cabled || !(ends[0] == end || ends[1] == end)) continue;
        if (l.up) return "";
        return "link " + std::string(LinkKey(l.id)) + ": " + l.why;
    }
    return "not cabled";
}

std::string DownPorts(const BootLog& log, const TopologyContext& ctx, unsigned node) {
    std::string out;
    const NodeRecord& rec = ctx.nodes[node];
    for (unsigned p = 0; p < rec.portCount && p < 2; ++p) {
        if (rec.ports[p].active != 0) continue;
        if (!out.empty()) out += "; ";
        out += EndText({node, p}) + " is down";
        const std::string why = WhyDown(log, {node, p});
        if (!why.empty()) out += " (" + why + ")";
    }
    return out;
}

std::string ResetText(const Boot& b) {
    switch (b.reset) {
        case ResetAction::kWarm:
            return "warm reset: the module wrote the trigger (D20:F2 0xCC bit 10) in " + StatusText(b.trigger_status) +
                   " and halted; D0:F0 0xC0 of the sockets keeps what it wrote, the links retrain";
        case ResetAction::kPlatform:
            return "platform reset (resetKind 1): the links retrain; a link comes up ready only when programmed "
                   "for the speed in force";
        case ResetAction::kSpeedChange:
            return "speed change (resetKind 2) to targetSpeed " + LinkSpeedText(b.speed) +
                   ": the straps and the sockets' current ratio move to it, then the links retrain";
        case ResetAction::kNone: break;
    }
    return "none";
}

}  // namespace

std::string StatusText(std::uint32_t status) {
    const auto phase = static_cast<std::uint8_t>(status >> 24), step = static_cast<std::uint8_t>(status >> 16);
    std::string s = Format("phase %02X", phase);
    const std::string name = PhaseName(phase);
    if (!name.empty()) s += " (" + name + ")";
    s += Format(" step %02X", step);
    const std::string meaning = StepMeaning(phase, step);
    if (!meaning.empty()) s += " (" + meaning + ")";
    if ((status & 0xFFFF) != 0) s += Format(" sub-step %02X detail %02X", (status >> 8) & 0xFF, status & 0xFF);
    return s;
}

std::string FatalText(const BootLog& log, const Boot& boot) {
    const std::optional<std::uint32_t> error = LastSeen(boot.run, 0, 20, 1, 0xA0);
    const std::uint32_t e = error.value_or(0);
    const auto major = static_cast<std::uint8_t>(e >> 24), minor = static_cast<std::uint8_t>(e >> 16);
    std::string s = Format("fatal stop %02X/%02X", major, minor);
    const std::string meaning = FatalMeaning(major, minor);
    if (!meaning.empty()) s += ": " + meaning;
    const TopologyContext& ctx = Context(boot.run);
    std::string where;
    if (major == 0xE1 && minor == 2) {
        for (unsigned n = 0; n < 2 && where.empty(); ++n)
            if (ctx.nodes[n].present != 0) where = DownPorts(log, ctx, n);
    } else if (major == 0xE1 && minor == 3) {
        where = DownPorts(log, ctx, kHub);
    } else if (major == 0xE0 && minor == 0) {
        const std::uint32_t d4 = LastSeen(boot.run, 0, 20, 2, 0xD4).value_or(0);
        for (unsigned s2 = 0; s2 < 2; ++s2) {
            const bool in_use = (d4 >> (11 - s2) & 1) != 0;
            if (in_use && ctx.nodes[s2].present == 0) {
                if (!where.empty()) where += "; ";
                where += "hub port " + std::to_string(s2) + " is in use but socket" + std::to_string(s2) +
                         " does not answer";
            }
        }
    } else if (major == 0xE1 && minor == 5) {
        for (unsigned p = 0; p < 2; ++p) {
            const PortRecord& port = ctx.nodes[kHub].ports[p];
            bool any = false;
            for (std::uint8_t b : port.rxParamBytes) any = any || b != 0;
            if (port.active != 0 && !any) {
                if (!where.empty()) where += "; ";
                where += "hub port " + std::to_string(p) + " received no parameters from socket" + std::to_string(p);
            }
        }
    }
    if (!where.empty()) s += " [" + where + "]";
    return s;
}

std::string OutcomeText(const BootLog& log) {
    const std::size_t n = log.boots.size();
    const std::string boots = std::to_string(n) + (n == 1 ? " boot" : " boots");
    switch (log.end) {
        case BootsEnd::kComplete: return "complete after " + boots;
        case BootsEnd::kFatal: return "fatal stop in boot " + std::to_string(n) + ": " + FatalText(log, log.boots.back());
        case BootsEnd::kResetLoop:
            return "reset loop: boot " + std::to_string(n + 1) + " would start from the state boot " +
                   std::to_string(log.loop_boot) + " started from, so the boots would repeat for ever";
        case BootsEnd::kBootLimit: return "boot limit: " + boots + " ran and the last asked for another reset";
        case BootsEnd::kStopped:
        case BootsEnd::kHaltWithoutReset:
        case BootsEnd::kBadRequest:
        case BootsEnd::kFault: return std::string(BootsEndName(log.end)) + " in boot " + std::to_string(n) + ": " + log.detail;
    }
    return "?";
}

void WriteBootLog(std::ostream& out, const BootLog& log) {
    for (const Boot& b : log.boots) {
        out << "boot " << b.n << "\n";
        out << "  phases:";
        for (std::uint8_t c : b.progress) out << Format(" %02X", c);
        out << "\n";
        for (const RaisedRequest& r : b.requests) {
            out << "  request: kind " << r.kind << " (" << RequestKindMeaning(r.kind) << "), raised in "
                << StatusText(r.status) << "\n";
        }
        const RunResult& r = b.run;
        out << "  end: " << EndHowName(r.how);
        switch (r.how) {
            case EndHow::kReturn: {
                const std::uint8_t last = b.progress.empty() ? 0 : b.progress.back();
                const auto step = static_cast<std::uint8_t>(b.final_status >> 16);
                if (step == 0xE8 || step == 0xEB) out << Format(", step %02X: ", step) << PhaseName(step);
                else out << Format(", phase %02X: ", last) << PhaseName(last);
                out << Format("; ResetRequest 0x%08x, resetKind %u", r.ResetRequest(), r.ResetKind());
                if (r.ResetKind() == 2) out << ", targetSpeed " << LinkSpeedText(r.TargetSpeed());
                if (last == 0xEA) out << ", currentSpeed " << LinkSpeedText(r.CurrentSpeed());
                break;
            }
            case EndHow::kHalt: out << ", in " << StatusText(b.final_status); break;
            case EndHow::kFatal: out << ", " << FatalText(log, b); break;
            case EndHow::kFault: out << ": " << r.fault; break;
        }
        out << "\n";
        if (b.reset != ResetAction::kNone) out << "  reset: " << ResetText(b) << "\n";
    }
    out << "summary: " << OutcomeText(log) << "\n";
    if (log.end == BootsEnd::kComplete && !log.boots.empty() && log.boots.back().run.ResetKind() != 0) {
        const RunResult& r = log.boots.back().run;
        out << Format("  the complete run left resetKind %u (ResetRequest 0x%08x): ", r.ResetKind(), r.ResetRequest())
            << "a platform reset makes the feature change take effect\n";
    }
    WriteTopologyText(out, BuildTopology(log));
    out << "  boots: " << log.boots.size() << "\n";
}

void WriteBootsJsonl(std::ostream& out, const BootLog& log) {
    for (const Boot& b : log.boots) {
        nlohmann::ordered_json j;
        j["ev"] = "boot";
        j["n"] = b.n;
        out << j.dump() << '\n';
        WriteJsonl(out, b.run);
    }
}

}  // namespace sim::model
