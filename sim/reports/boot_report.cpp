#include "sim/reports/boot_report.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "common/host_block.h"
#include "regs/catalog.h"
#include "sim/core/json_line.h"
#include "sim/core/post_codes.h"
#include "sim/reports/topology.h"
#include "sim/scenario/notation.h"

namespace sim::reports {
namespace {

const TopologyContext& Context(const core::RunResult& r) {
    return reinterpret_cast<const HostBlock*>(r.block.data())->context;
}

// The last value written to, else read from, a register in a run.
std::optional<std::uint32_t> LastSeen(const core::RunResult& r, std::uint8_t bus, std::uint8_t dev, std::uint8_t fn,
                                      std::uint16_t off) {
    std::optional<std::uint32_t> v;
    for (const core::Event& e : r.events)
        if (e.kind == core::EventKind::kCfg && e.width == 32 && e.bus == bus && e.dev == dev && e.fn == fn &&
            e.off == off)
            v = static_cast<std::uint32_t>(e.value);
    return v;
}

// A register in lspci's notation with its name in the catalogue: "00:14.2 0cc HubResetControl".
std::string NamedRegister(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn, std::uint16_t off) {
    const linkinit::regs::RegisterInfo* reg = linkinit::regs::FindRegister(dev, fn, off);
    return scenario::RegisterAt(bus, dev, fn, off) + (reg == nullptr ? "" : std::string(" ") + reg->name);
}

// The speed the straps selected during a boot: the model's, else what the run read of D20:F2 0xD0 bits 1:0.
std::uint8_t StrapSpeed(const model::BootLog& log, const model::Boot& b) {
    if (log.model) return b.speed_in_force;
    std::optional<std::uint32_t> straps;
    for (const core::Event& e : b.run.events)
        if (e.kind == core::EventKind::kCfg && e.dir == 'r' && e.width == 32 && e.bus == 0 && e.dev == 20 &&
            e.fn == 2 && e.off == model::kStrapRegister)
            straps = static_cast<std::uint32_t>(e.value);
    return straps ? static_cast<std::uint8_t>((*straps & 3) + 1) : std::uint8_t{0};
}

// Why a link end is down, on the platform model.
std::string WhyDown(const model::BootLog& log, const scenario::LinkEnd& end) {
    if (!log.model) return "";
    for (const model::LinkState& l : log.links) {
        const auto ends = scenario::LinkEnds(l.id);
        if (!l.cabled || !(ends[0] == end || ends[1] == end)) continue;
        if (l.up) return "";
        return "link " + std::string(scenario::LinkKey(l.id)) + ": " + l.why;
    }
    return "not cabled";
}

std::string DownPorts(const model::BootLog& log, const TopologyContext& ctx, unsigned node) {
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

// The sockets' D0:F0 0xC0 registers the run wrote (the warm reset fills them in every present socket).
std::string WarmResetRegisters(const core::RunResult& r) {
    std::vector<std::uint8_t> buses;
    for (const core::Event& e : r.events)
        if (e.kind == core::EventKind::kCfg && e.dir == 'w' && e.dev == 0 && e.fn == 0 && (e.off & 0xFFC) == 0xC0 &&
            std::find(buses.begin(), buses.end(), e.bus) == buses.end())
            buses.push_back(e.bus);
    std::string s;
    for (std::size_t i = 0; i < buses.size(); ++i)
        s += (i == 0 ? "" : i + 1 == buses.size() ? " and " : ", ") + NamedRegister(buses[i], 0, 0, 0xC0);
    return s.empty() ? "the sockets' " + scenario::DevFn(0, 0) + " 0c0 keeps"
                     : s + (buses.size() == 1 ? " keeps" : " keep");
}

std::string ResetText(const model::BootLog& log, const model::Boot& b) {
    switch (b.reset) {
        case model::ResetAction::kWarm:
            return "warm reset: the module wrote the trigger (" + NamedRegister(0, 20, 2, model::kWarmResetRegister) +
                   " WarmReset[10]) in " + core::StatusText(b.trigger_status) +
                   scenario::Format(" (event #%zu)", b.trigger_event) + " and halted; " + WarmResetRegisters(b.run) +
                   " what it wrote, the links retrain";
        case model::ResetAction::kPlatform:
            return "platform reset (resetKind 1): the links retrain; a link comes up ready only when programmed "
                   "for the speed in force";
        case model::ResetAction::kSpeedChange: {
            const std::uint8_t strap = StrapSpeed(log, b);
            return "speed change (resetKind 2) to targetSpeed " + core::LinkSpeedText(b.speed) +
                   (strap == 0 ? std::string() : " from the strap speed " + core::LinkSpeedText(strap)) +
                   ": the straps and the sockets' current ratio move to it, then the links retrain";
        }
        case model::ResetAction::kNone:
            break;
    }
    return "none";
}

// The reset the last boot asks for, which the caller does not perform: the boots end before it.
std::string UnperformedText(const model::BootLog& log, const model::Boot& b) {
    std::string asked;
    switch (b.asked) {
        case model::ResetAction::kWarm:
            asked = "the warm reset it triggered";
            break;
        case model::ResetAction::kPlatform:
            asked = "the platform reset it asks for (resetKind 1)";
            break;
        case model::ResetAction::kSpeedChange:
            asked = "the speed change it asks for (resetKind 2) to targetSpeed " + core::LinkSpeedText(b.speed);
            break;
        case model::ResetAction::kNone:
            return "none";
    }
    if (log.end == model::BootsEnd::kResetLoop)
        return "none, the boots end (reset-loop): " + asked + " would bring back the state boot " +
               std::to_string(log.loop_boot) + " started from";
    return "none, the boots end (" + std::string(model::BootsEndName(log.end)) + "): " + asked + " is not performed";
}

}  // namespace

std::string FatalText(const model::BootLog& log, const model::Boot& boot) {
    const std::optional<std::uint32_t> error = LastSeen(boot.run, 0, 20, 1, 0xA0);
    const std::uint32_t e = error.value_or(0);
    const auto major = static_cast<std::uint8_t>(e >> 24), minor = static_cast<std::uint8_t>(e >> 16);
    std::string s = scenario::Format("fatal stop %02X/%02X", major, minor);
    // The evidence: the ErrorRegister write that recorded the code.
    for (std::size_t i = boot.run.events.size(); i-- > 0;) {
        const core::Event& ev = boot.run.events[i];
        if (ev.kind == core::EventKind::kCfg && ev.dir == 'w' && ev.bus == 0 && ev.dev == 20 && ev.fn == 1 &&
            ev.off == 0xA0) {
            s += scenario::Format(" (event #%zu)", i + 1);
            break;
        }
    }
    const std::string meaning = core::FatalMeaning(major, minor);
    if (!meaning.empty()) s += ": " + meaning;
    const TopologyContext& ctx = Context(boot.run);
    std::string where;
    if (major == 0xE1 && minor == 2) {
        for (unsigned n = 0; n < 2 && where.empty(); ++n)
            if (ctx.nodes[n].present != 0) where = DownPorts(log, ctx, n);
    } else if (major == 0xE1 && minor == 3) {
        where = DownPorts(log, ctx, scenario::kHub);
    } else if (major == 0xE0 && minor == 0) {
        const std::uint32_t d4 = LastSeen(boot.run, 0, 20, 2, 0xD4).value_or(0);
        for (unsigned s2 = 0; s2 < 2; ++s2) {
            const bool in_use = (d4 >> (11 - s2) & 1) != 0;
            if (in_use && ctx.nodes[s2].present == 0) {
                if (!where.empty()) where += "; ";
                where += "hub port " + std::to_string(s2) + " is in use but socket" + std::to_string(s2) +
                         " does not answer";
                if (const std::optional<std::string> silent = SilentIdentity(log, boot, s2))
                    where += " (" + *silent + ")";
            }
        }
    } else if (major == 0xE1 && minor == 5) {
        for (unsigned p = 0; p < 2; ++p) {
            const PortRecord& port = ctx.nodes[scenario::kHub].ports[p];
            bool any = false;
            for (std::uint8_t b : port.rxParamBytes) any = any || b != 0;
            if (port.active != 0 && !any) {
                if (!where.empty()) where += "; ";
                where += "hub port " + std::to_string(p) + " received no parameters from socket" + std::to_string(p);
            }
        }
    }
    // The hub is what every phase needs: when it read all ones, that is the cause before anything it reported.
    if (const std::optional<std::string> hub = SilentIdentity(log, boot, scenario::kHub))
        where = "hub " + *hub + (where.empty() ? "" : "; " + where);
    if (!where.empty()) s += " [" + where + "]";
    return s;
}

std::string OutcomeText(const model::BootLog& log) {
    const std::size_t n = log.boots.size();
    const std::string boots = std::to_string(n) + (n == 1 ? " boot" : " boots");
    switch (log.end) {
        case model::BootsEnd::kComplete:
            return "complete after " + boots;
        case model::BootsEnd::kDegraded: {
            std::string s = "degraded after " + boots + ": the run completed, but ";
            for (std::size_t i = 0; i < log.lost.size(); ++i) s += (i == 0 ? "" : "; ") + log.lost[i];
            return s;
        }
        case model::BootsEnd::kFatal:
            return "fatal stop in boot " + std::to_string(n) + ": " + FatalText(log, log.boots.back());
        case model::BootsEnd::kResetLoop:
            // The raw form's register file does not change at a reset: a loop there says nothing about the module.
            return "reset loop: boot " + std::to_string(n + 1) + " would start from the state boot " +
                   std::to_string(log.loop_boot) + " started from, so the boots would repeat for ever" +
                   (log.model ? ""
                              : " (a raw scenario's registers do not change at a reset, so its boots repeat; "
                                "a [platform] table models what the hardware does between boots)");
        case model::BootsEnd::kBootLimit:
            return "boot limit: " + boots + " ran and the last asked for another reset";
        case model::BootsEnd::kStopped:
        case model::BootsEnd::kHaltWithoutReset:
        case model::BootsEnd::kBadRequest:
        case model::BootsEnd::kFault:
            return std::string(model::BootsEndName(log.end)) + " in boot " + std::to_string(n) + ": " + log.detail;
    }
    return "?";
}

void WriteBootLog(std::ostream& out, const model::BootLog& log, const std::optional<TraceFilter>& trace, bool color,
                  const EventNotes* notes) {
    for (std::size_t k = 0; k < log.boots.size(); ++k) {
        const model::Boot& b = log.boots[k];
        out << "boot " << b.n << "\n";
        if (trace) {
            TraceReader reader(*trace, color);
            for (std::size_t i = 0; i < b.run.events.size(); ++i) {
                const std::optional<std::string> text = reader.Text(b.run.events[i]);
                if (!text) continue;
                std::istringstream lines(*text);  // a phase heading and its first line, or one line
                for (std::string line; std::getline(lines, line);) out << "  " << line << "\n";
                if (notes != nullptr && notes->text)
                    if (const std::string note = notes->text(k, i); !note.empty()) out << "  " << note << "\n";
            }
        }
        out << "  phases:";
        for (std::uint8_t c : b.progress) out << scenario::Format(" %02X", c);
        out << "\n";
        for (const model::RaisedRequest& r : b.requests) {
            out << "  request: kind " << r.kind << " (" << core::RequestKindMeaning(r.kind) << "), raised in "
                << core::StatusText(r.status)
                << (r.status_event == 0 ? std::string() : scenario::Format(" (event #%zu)", r.status_event)) << "\n";
        }
        const core::RunResult& r = b.run;
        out << "  end: " << core::EndHowName(r.how);
        switch (r.how) {
            case core::EndHow::kReturn: {
                const std::uint8_t last = b.progress.empty() ? 0 : b.progress.back();
                const auto step = static_cast<std::uint8_t>(b.final_status >> 16);
                if (step == 0xE8 || step == 0xEB)
                    out << scenario::Format(", step %02X: ", step) << core::PhaseName(step);
                else
                    out << scenario::Format(", phase %02X: ", last) << core::PhaseName(last);
                out << scenario::Format("; ResetRequest 0x%08x, resetKind %u", r.ResetRequest(), r.ResetKind());
                if (r.ResetKind() == 2) out << ", targetSpeed " << core::LinkSpeedText(r.TargetSpeed());
                if (last == 0xEA) out << ", currentSpeed " << core::LinkSpeedText(r.CurrentSpeed());
                break;
            }
            case core::EndHow::kHalt:
                out << ", in " << core::StatusText(b.final_status);
                break;
            case core::EndHow::kFatal:
                out << ", " << FatalText(log, b);
                break;
            case core::EndHow::kFault:
                out << ": " << r.fault;
                break;
        }
        out << "\n";
        if (r.how == core::EndHow::kReturn) {
            // Each ResetRequest bit as linksim run decodes it.
            for (unsigned bit = 0; bit < 32; ++bit) {
                if ((r.ResetRequest() >> bit & 1) == 0) continue;
                const std::string m = core::ResetRequestBitMeaning(bit);
                out << scenario::Format("    ResetRequest bit %u: ", bit)
                    << (m.empty() ? "(never set by the module)" : m) << "\n";
            }
        }
        if (b.reset != model::ResetAction::kNone)
            out << "  reset: " << ResetText(log, b) << "\n";
        else if (b.asked != model::ResetAction::kNone)
            out << "  reset: " << UnperformedText(log, b) << "\n";
    }
    out << "summary: " << OutcomeText(log) << "\n";
    if ((log.end == model::BootsEnd::kComplete || log.end == model::BootsEnd::kDegraded) && !log.boots.empty() &&
        log.boots.back().run.ResetKind() != 0) {
        const core::RunResult& r = log.boots.back().run;
        out << scenario::Format("  the complete run left resetKind %u (ResetRequest 0x%08x): ", r.ResetKind(),
                                r.ResetRequest())
            << "a platform reset makes the feature change take effect\n";
    }
    WriteTopologyText(out, BuildTopology(log));
    out << "  boots: " << log.boots.size() << "\n";
}

nlohmann::ordered_json BootSummaryJson(const model::BootLog& log, std::size_t index) {
    const model::Boot& b = log.boots.at(index);
    const bool last = index + 1 == log.boots.size();
    nlohmann::ordered_json j;
    j["ev"] = "boot_summary";
    j["n"] = b.n;
    j["outcome"] = b.reset != model::ResetAction::kNone ? model::ResetActionName(b.reset)
                   : last                               ? model::BootsEndName(log.end)
                                                        : "none";
    j["how"] = core::EndHowName(b.run.how);
    j["last_progress"] = b.progress.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(b.progress.back());
    j["status"] = b.final_status;
    j["stopped_in"] = core::StatusText(b.final_status);
    nlohmann::ordered_json requests = nlohmann::ordered_json::array();
    for (const model::RaisedRequest& r : b.requests)
        requests.push_back({{"kind", r.kind},
                            {"meaning", core::RequestKindMeaning(r.kind)},
                            {"phase", r.status >> 24},
                            {"step", (r.status >> 16) & 0xFF},
                            {"sub_step", (r.status >> 8) & 0xFF},
                            {"detail", r.status & 0xFF},
                            {"raised_in", core::StatusText(r.status)},
                            {"status_seq", r.status_event}});
    j["requests"] = requests;
    j["ResetRequest"] = b.run.ResetRequest();
    j["resetKind"] = b.run.ResetKind();
    j["reset"] = model::ResetActionName(b.reset);
    if (b.reset == model::ResetAction::kSpeedChange) j["targetSpeed"] = b.speed;
    if (b.reset == model::ResetAction::kWarm) j["trigger_seq"] = b.trigger_event;
    nlohmann::ordered_json links = nlohmann::ordered_json::array();
    for (const TopoLink& l : BuildTopology(log, index).links) {
        nlohmann::ordered_json link{{"a", EndText(l.a)}, {"b", EndText(l.b)}, {"state", l.state}, {"speed", l.speed}};
        if (l.calibration) link["calibration"] = *l.calibration;
        if (l.calibration && l.window) link["calibration_window"] = {l.window->first, l.window->second};
        links.push_back(link);
    }
    j["links"] = links;
    return j;
}

nlohmann::ordered_json BootsEndJson(const model::BootLog& log) {
    const Topology t = BuildTopology(log);
    nlohmann::ordered_json j;
    j["ev"] = "boots_end";
    j["end"] = model::BootsEndName(log.end);
    j["boots"] = log.boots.size();
    j["summary"] = OutcomeText(log);
    if (log.end == model::BootsEnd::kResetLoop) j["loop_boot"] = log.loop_boot;
    if (log.end == model::BootsEnd::kDegraded) j["lost"] = log.lost;
    j["final_speed"] = t.speed;
    nlohmann::ordered_json nodes = nlohmann::ordered_json::array();
    for (unsigned n = 0; n < 3; ++n) {
        const TopoNode& node = t.nodes[n];
        nlohmann::ordered_json o{
            {"node", scenario::NodeName(n)}, {"present", node.present}, {"answering", node.answering}};
        if (node.node_id) o["node_id"] = *node.node_id;
        nodes.push_back(o);
    }
    j["nodes"] = nodes;
    return j;
}

void WriteBootsJsonl(std::ostream& out, const model::BootLog& log, const TraceFilter& filter, const EventNotes* notes) {
    for (std::size_t i = 0; i < log.boots.size(); ++i) {
        const model::Boot& b = log.boots[i];
        std::string header;
        core::JsonLine(header).String("ev", "boot").Number("n", b.n).End();
        out << header;
        WriteFilteredJsonl(out, b.run, filter, {}, notes, i);
        out << BootSummaryJson(log, i).dump() << '\n';
    }
    out << BootsEndJson(log).dump() << '\n';
}

}  // namespace sim::reports
