#include "sim/reports/diff.h"

#include <cstdio>
#include <set>
#include <tuple>

#include "sim/core/host_engine.h"
#include "sim/core/post_codes.h"
#include "sim/model/make_platform.h"
#include "sim/model/model_platform.h"
#include "sim/reports/boot_report.h"
#include "sim/reports/host_block_dump.h"
#include "sim/reports/text_trace.h"
#include "sim/scenario/host_block_fields.h"
#include "sim/scenario/notation.h"

namespace sim::reports {
namespace {

using Key = std::tuple<std::uint8_t, std::uint8_t, std::uint8_t, std::uint16_t>;

// The value a register holds at the end, as a read would return it.
std::uint32_t Final(const core::Platform& p, const Key& k) {
    const auto [bus, dev, fn, off] = k;
    if (const auto* m = dynamic_cast<const model::ModelPlatform*>(&p)) return m->Peek32(bus, dev, fn, off);
    if (const auto* f = dynamic_cast<const core::RegisterFile*>(&p)) return f->Peek32(bus, dev, fn, off);
    return 0;
}

void Touched(const model::BootLog& log, std::set<Key>& keys) {
    for (const model::Boot& b : log.boots) {
        for (const core::Event& e : b.run.events) {
            if (e.kind != core::EventKind::kCfg) continue;
            keys.insert({e.bus, e.dev, e.fn, static_cast<std::uint16_t>(e.off & 0xFFC)});
            if ((e.off & 3) + e.width / 8 > 4)
                keys.insert({e.bus, e.dev, e.fn, static_cast<std::uint16_t>(((e.off & 0xFFC) + 4) & 0xFFF)});
        }
    }
}

std::string Describe(const model::BootLog& log) {
    std::size_t events = 0;
    for (const model::Boot& b : log.boots) events += b.run.events.size();
    std::string s = std::to_string(events) + " events";
    if (log.model)
        s += " in " + std::to_string(log.boots.size()) + " boots, " + OutcomeText(log);
    else if (!log.boots.empty())
        s += ", end " + std::string(core::EndHowName(log.boots.back().run.how));
    return s;
}

const core::Event* EventAt(const model::BootLog& log, const EventPosition& p) {
    if (p.boot >= log.boots.size() || p.event >= log.boots[p.boot].run.events.size()) return nullptr;
    return &log.boots[p.boot].run.events[p.event];
}

// A raw scenario is one run, exactly as linksim run does it: the block as the
// scenario gives it, and no caller acting on the results.
model::BootLog Run(const scenario::Scenario& s, const model::BootOptions& options) {
    if (s.platform) return model::RunBoots(s, options);
    model::BootLog log;
    log.platform = model::MakePlatform(s);
    model::Boot boot;
    boot.n = 1;
    boot.run = model::RunWith(options.run, s, *log.platform);
    if (boot.run.how == core::EndHow::kFault) {
        log.end = model::BootsEnd::kFault;
        log.detail = boot.run.fault;
    }
    log.boots.push_back(std::move(boot));
    return log;
}

// The HostBlock fields whose bytes differ at the end, by the names hostblock decode uses.
struct BlockFieldDifference {
    std::string name;
    std::uint32_t offset;          // of the first differing byte
    std::string a, b;              // the bytes from the first to the last differing one, as hex, in block order
    std::string a_value, b_value;  // the whole field as hostblock decode prints it
};
std::vector<BlockFieldDifference> BlockFields(const RunDifference& d) {
    std::vector<BlockFieldDifference> out;
    if (d.a.boots.empty() || d.b.boots.empty()) return out;
    const core::HostBlockBytes& ba = d.a.boots.back().run.block;
    const core::HostBlockBytes& bb = d.b.boots.back().run.block;
    std::uint32_t last = 0;
    for (std::uint32_t i = 0; i < ba.size(); ++i) {
        if (ba[i] == bb[i]) continue;
        const std::string name = scenario::BlockFieldName(i);
        if (out.empty() || out.back().name != name) {
            const scenario::BlockFieldSpan span = scenario::BlockFieldAt(i);
            out.push_back({name, i, "", "", BlockFieldText(ba, span), BlockFieldText(bb, span)});
        } else {
            for (std::uint32_t k = last + 1; k < i; ++k) {  // equal bytes inside one field
                out.back().a += scenario::Format("%02x", ba[k]);
                out.back().b += scenario::Format("%02x", bb[k]);
            }
        }
        out.back().a += scenario::Format("%02x", ba[i]);
        out.back().b += scenario::Format("%02x", bb[i]);
        last = i;
    }
    return out;
}

const std::vector<core::Event>& EventsAt(const RunDifference& d, const EventPosition& p) {
    return p.boot < d.a.boots.size() ? d.a.boots[p.boot].run.events : d.b.boots[p.boot].run.events;
}

}  // namespace

// The number of boots needs no test here, because an extra boot on one side already sets first.
bool RunDifference::Same() const { return !first && registers.empty() && block_bytes == 0 && a.end == b.end; }

RunDifference DiffRuns(const scenario::Scenario& a, const scenario::Scenario& b, const model::BootOptions& options) {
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
        const auto& events = EventsAt(d, p);
        out << "first difference in boot " << p.boot + 1 << " at event " << p.event + 1 << ", in "
            << core::StatusText(model::StatusBefore(events, p.event)) << ":\n";
        // The common events before it, read in order so that a write's fields show what it changed.
        TraceReader reader;
        reader.SetNumbered(false);  // the numbers are in the diff's own column
        for (std::size_t k = 0; k < p.event; ++k) {
            const std::optional<std::string> line = reader.Text(events[k]);
            if (k + 3 >= p.event) out << scenario::Format("    %6zu ", k + 1) << *line << "\n";
        }
        TraceReader ra = reader, rb = reader;
        const core::Event* ea = EventAt(d.a, p);
        const core::Event* eb = EventAt(d.b, p);
        out << scenario::Format("  A %6zu ", p.event + 1) << (ea ? *ra.Text(*ea) : "(no more events)") << "\n";
        out << scenario::Format("  B %6zu ", p.event + 1) << (eb ? *rb.Text(*eb) : "(no more events)") << "\n";
    } else {
        out << "the traces are the same\n";
    }
    if (d.registers.empty()) {
        out << "no register differs at the end\n";
    } else {
        out << "registers whose final value differs (" << d.registers.size() << "):\n";
        for (const RegisterDifference& r : d.registers) {
            out << "  " << scenario::RegisterAt(r.bus, r.dev, r.fn, r.off)
                << scenario::Format("  A 0x%08x  B 0x%08x", r.a, r.b);
            const std::string change = RegisterChangeText(r.bus, r.dev, r.fn, r.off, r.a, r.b);
            if (!change.empty()) out << "  " << change;
            out << "\n";
        }
    }
    if (!d.a.boots.empty() && !d.b.boots.empty()) {
        const core::RunResult& a = d.a.boots.back().run;
        const core::RunResult& b = d.b.boots.back().run;
        if (a.how != b.how) out << "end: A " << core::EndHowName(a.how) << ", B " << core::EndHowName(b.how) << "\n";
        if (a.ResetRequest() != b.ResetRequest() || a.ResetKind() != b.ResetKind() ||
            a.TargetSpeed() != b.TargetSpeed() || a.CurrentSpeed() != b.CurrentSpeed()) {
            out << scenario::Format(
                "results: A ResetRequest 0x%08x resetKind %u targetSpeed 0x%02x currentSpeed 0x%02x\n",
                a.ResetRequest(), a.ResetKind(), a.TargetSpeed(), a.CurrentSpeed());
            out << scenario::Format(
                "         B ResetRequest 0x%08x resetKind %u targetSpeed 0x%02x currentSpeed 0x%02x\n",
                b.ResetRequest(), b.ResetKind(), b.TargetSpeed(), b.CurrentSpeed());
        }
    }
    if (d.block_bytes != 0) {
        out << "HostBlock: " << d.block_bytes << (d.block_bytes == 1 ? " byte differs" : " bytes differ")
            << " at the end (options included):\n";
        for (const BlockFieldDifference& f : BlockFields(d))
            out << scenario::Format("  0x%03x ", f.offset) << f.name << "  A " << f.a_value << "  B " << f.b_value
                << "\n";
    }
}

void WriteDifferenceJsonl(std::ostream& out, const RunDifference& d, const std::string& name_a,
                          const std::string& name_b) {
    for (const auto& [side, log, name] : {std::tuple{"A", &d.a, &name_a}, std::tuple{"B", &d.b, &name_b}}) {
        nlohmann::ordered_json j;
        j["ev"] = "diff_side";
        j["side"] = side;
        j["scenario"] = *name;
        j["boots"] = log->boots.size();
        std::size_t events = 0;
        for (const model::Boot& b : log->boots) events += b.run.events.size();
        j["events"] = events;
        if (log->model) j["end"] = model::BootsEndName(log->end);
        if (!log->boots.empty()) j["how"] = core::EndHowName(log->boots.back().run.how);
        out << j.dump() << '\n';
    }
    if (d.first) {
        const EventPosition p = *d.first;
        const auto& events = EventsAt(d, p);
        TraceReader reader;
        for (std::size_t k = 0; k < p.event; ++k) reader.Json(events[k]);
        TraceReader ra = reader, rb = reader;
        const core::Event* ea = EventAt(d.a, p);
        const core::Event* eb = EventAt(d.b, p);
        const std::uint32_t status = model::StatusBefore(events, p.event);
        nlohmann::ordered_json j;
        j["ev"] = "first_difference";
        j["boot"] = p.boot + 1;
        j["event"] = p.event + 1;
        j["status"] = status;
        j["in"] = core::StatusText(status);
        j["a"] = ea ? *ra.Json(*ea) : nlohmann::ordered_json();
        j["b"] = eb ? *rb.Json(*eb) : nlohmann::ordered_json();
        out << j.dump() << '\n';
    }
    for (const RegisterDifference& r : d.registers) {
        nlohmann::ordered_json j;
        j["ev"] = "register_difference";
        j["bus"] = r.bus;
        j["dev"] = r.dev;
        j["fn"] = r.fn;
        j["off"] = r.off;
        j["bdf"] = scenario::Bdf(r.bus, r.dev, r.fn);
        const std::string change = RegisterChangeText(r.bus, r.dev, r.fn, r.off, r.a, r.b);
        if (!change.empty()) {
            j["reg"] = change.substr(0, change.find(':'));
            j["change"] = change;
        }
        j["a"] = r.a;
        j["b"] = r.b;
        out << j.dump() << '\n';
    }
    for (const BlockFieldDifference& f : BlockFields(d)) {
        nlohmann::ordered_json j;
        j["ev"] = "block_difference";
        j["field"] = f.name;
        j["offset"] = f.offset;
        j["a"] = f.a;
        j["b"] = f.b;
        j["a_value"] = f.a_value;
        j["b_value"] = f.b_value;
        out << j.dump() << '\n';
    }
    nlohmann::ordered_json end;
    end["ev"] = "diff_end";
    end["same"] = d.Same();
    end["registers"] = d.registers.size();
    end["block_bytes"] = d.block_bytes;
    out << end.dump() << '\n';
}

}  // namespace sim::reports
