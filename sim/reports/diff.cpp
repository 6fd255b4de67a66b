#include "sim/reports/diff.h"

#include <cstdio>
#include <set>
#include <tuple>

#include "sim/host_engine.h"
#include "sim/model/make_platform.h"
#include "sim/model/model_platform.h"
#include "sim/reports/boot_report.h"
#include "sim/text_trace.h"

namespace sim::model {
namespace {

using Key = std::tuple<std::uint8_t, std::uint8_t, std::uint8_t, std::uint16_t>;

// The value a register holds at the end, as a read would return it.
std::uint32_t Final(const Platform& p, const Key& k) {
    const auto [bus, dev, fn, off] = k;
    if (const auto* m = dynamic_cast<const ModelPlatform*>(&p)) return m->Peek32(bus, dev, fn, off);
    if (const auto* f = dynamic_cast<const RegisterFile*>(&p)) return f->Peek32(bus, dev, fn, off);
    return 0;
}

void Touched(const BootLog& log, std::set<Key>& keys) {
    for (const Boot& b : log.boots) {
        for (const Event& e : b.run.events) {
            if (e.kind != EventKind::kCfg) continue;
            keys.insert({e.bus, e.dev, e.fn, static_cast<std::uint16_t>(e.off & 0xFFC)});
            if ((e.off & 3) + e.width / 8 > 4)
                keys.insert({e.bus, e.dev, e.fn, static_cast<std::uint16_t>(((e.off & 0xFFC) + 4) & 0xFFF)});
        }
    }
}

std::string Format(const char* fmt, auto... args) {
    char buf[256];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

std::string Describe(const BootLog& log) {
    std::size_t events = 0;
    for (const Boot& b : log.boots) events += b.run.events.size();
    std::string s = std::to_string(events) + " events";
    if (log.model) s += " in " + std::to_string(log.boots.size()) + " boots, " + OutcomeText(log);
    else if (!log.boots.empty()) s += ", end " + std::string(EndHowName(log.boots.back().run.how));
    return s;
}

const Event* EventAt(const BootLog& log, const EventPosition& p) {
    if (p.boot >= log.boots.size() || p.event >= log.boots[p.boot].run.events.size()) return nullptr;
    return &log.boots[p.boot].run.events[p.event];
}

// A raw scenario is one run, exactly as linksim run does it: the block as the
// scenario gives it, and no caller acting on the results.
BootLog Run(const Scenario& s, const BootOptions& options) {
    if (s.platform) return RunBoots(s, options);
    BootLog log;
    log.platform = MakePlatform(s);
    Boot boot;
    boot.n = 1;
    boot.run = RunHostEngine(s, *log.platform);
    if (boot.run.how == EndHow::kFault) {
        log.end = BootsEnd::kFault;
        log.detail = boot.run.fault;
    }
    log.boots.push_back(std::move(boot));
    return log;
}

}  // namespace

bool RunDifference::Same() const { return !first && registers.empty() && block_bytes == 0 && a.end == b.end; }

RunDifference DiffRuns(const Scenario& a, const Scenario& b, const BootOptions& options) {
    RunDifference d;
    d.a = Run(a, options);
    d.b = Run(b, options);
    for (std::size_t boot = 0; boot < std::max(d.a.boots.size(), d.b.boots.size()) && !d.first; ++boot) {
        if (boot >= d.a.boots.size() || boot >= d.b.boots.size()) {
            d.first = EventPosition{boot, 0};
            break;
        }
        const auto& ea = d.a.boots[boot].run.events;
        const auto& eb = d.b.boots[boot].run.events;
        const std::size_t common = std::min(ea.size(), eb.size());
        for (std::size_t i = 0; i < common && !d.first; ++i)
            if (!(ea[i] == eb[i])) d.first = EventPosition{boot, i};
        if (!d.first && ea.size() != eb.size()) d.first = EventPosition{boot, common};
    }
    std::set<Key> keys;
    Touched(d.a, keys);
    Touched(d.b, keys);
    for (const Key& k : keys) {
        const std::uint32_t va = Final(*d.a.platform, k), vb = Final(*d.b.platform, k);
        if (va != vb) d.registers.push_back({std::get<0>(k), std::get<1>(k), std::get<2>(k), std::get<3>(k), va, vb});
    }
    if (!d.a.boots.empty() && !d.b.boots.empty()) {
        const auto& ba = d.a.boots.back().run.block;
        const auto& bb = d.b.boots.back().run.block;
        for (std::size_t i = 0; i < ba.size(); ++i) d.block_bytes += ba[i] != bb[i];
    }
    return d;
}

void WriteDifference(std::ostream& out, const RunDifference& d, const std::string& name_a, const std::string& name_b) {
    out << "A: " << name_a << " (" << Describe(d.a) << ")\n";
    out << "B: " << name_b << " (" << Describe(d.b) << ")\n";
    if (d.Same()) {
        out << "no difference: the same accesses, the same end, the same block and every register alike\n";
        return;
    }
    if (d.first) {
        const EventPosition p = *d.first;
        const auto& events = p.boot < d.a.boots.size() ? d.a.boots[p.boot].run.events : d.b.boots[p.boot].run.events;
        out << "first difference in boot " << p.boot + 1 << " at event " << p.event << ", in "
            << StatusText(StatusBefore(events, p.event)) << ":\n";
        for (std::size_t k = p.event >= 3 ? p.event - 3 : 0; k < p.event; ++k)
            out << "    " << EventText(events[k]) << "\n";
        const Event* ea = EventAt(d.a, p);
        const Event* eb = EventAt(d.b, p);
        out << "  A " << (ea ? EventText(*ea) : "(no more events)") << "\n";
        out << "  B " << (eb ? EventText(*eb) : "(no more events)") << "\n";
    } else {
        out << "the traces are the same\n";
    }
    if (d.registers.empty()) {
        out << "no register differs at the end\n";
    } else {
        out << "registers whose final value differs (" << d.registers.size() << "):\n";
        for (const RegisterDifference& r : d.registers)
            out << Format("  %02x:%02x.%x %03x  A 0x%08x  B 0x%08x\n", r.bus, r.dev, r.fn, r.off, r.a, r.b);
    }
    if (!d.a.boots.empty() && !d.b.boots.empty()) {
        const RunResult& a = d.a.boots.back().run;
        const RunResult& b = d.b.boots.back().run;
        if (a.how != b.how) out << "end: A " << EndHowName(a.how) << ", B " << EndHowName(b.how) << "\n";
        if (a.ResetRequest() != b.ResetRequest() || a.ResetKind() != b.ResetKind() ||
            a.TargetSpeed() != b.TargetSpeed() || a.CurrentSpeed() != b.CurrentSpeed()) {
            out << Format("results: A ResetRequest 0x%08x resetKind %u targetSpeed 0x%02x currentSpeed 0x%02x\n",
                          a.ResetRequest(), a.ResetKind(), a.TargetSpeed(), a.CurrentSpeed());
            out << Format("         B ResetRequest 0x%08x resetKind %u targetSpeed 0x%02x currentSpeed 0x%02x\n",
                          b.ResetRequest(), b.ResetKind(), b.TargetSpeed(), b.CurrentSpeed());
        }
    }
    if (d.block_bytes != 0)
        out << "HostBlock: " << d.block_bytes << (d.block_bytes == 1 ? " byte differs" : " bytes differ")
            << " at the end (options included)\n";
}

}  // namespace sim::model
