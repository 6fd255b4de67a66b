#include "sim/reports/text_trace.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>
#include <string>
#include <string_view>

#include "regs/catalog.h"
#include "sim/core/json_line.h"
#include "sim/core/post_codes.h"
#include "sim/scenario/notation.h"

namespace sim::reports {
namespace {

using linkinit::regs::FieldInfo;
using linkinit::regs::RegisterInfo;

// The hub's scratch registers on bus 0, D20:F1.
bool IsScratch(const core::Event& e, unsigned off) { return e.bus == 0 && e.dev == 20 && e.fn == 1 && e.off == off; }
bool IsStatusAccess(const core::Event& e) { return e.kind == core::EventKind::kCfg && IsScratch(e, 0x9C); }
bool IsProgress(const core::Event& e) { return e.kind == core::EventKind::kIo || IsStatusAccess(e); }

// Data registers read and written through a selector: WindowSelect bits 23:16
// on the same function choose the window an access reaches, and each window
// holds its own value.
struct Windowed {
    const char* name;
    std::uint16_t select;  // WindowSelect's offset on that function
};
constexpr Windowed kWindowed[] = {{"SocketWindowData", 0xE0}, {"HubWindowData", 0x8A0}};
constexpr std::uint32_t kNoWindow = 0, kWindowUnknown = 0x100;  // else 1 + the selector

const Windowed* WindowedOf(const RegisterInfo* reg) {
    if (reg == nullptr) return nullptr;
    for (const Windowed& w : kWindowed)
        if (std::string_view(reg->name) == w.name) return &w;
    return nullptr;
}

// A byte's place in TraceReader's record: bus, device, function, offset | window << 16.
std::uint64_t ByteKey(const core::Event& e, std::uint32_t offset) {
    return std::uint64_t{e.bus} << 48 | std::uint64_t{e.dev} << 40 | std::uint64_t{e.fn} << 32 | offset;
}

// The catalogue's register of a configuration access; nullptr for registers it does not know.
const RegisterInfo* RegisterOf(const core::Event& e) {
    if (e.kind != core::EventKind::kCfg) return nullptr;
    return linkinit::regs::FindRegister(e.dev, e.fn, e.off);
}

std::string Bits(const FieldInfo& f) {
    return f.high == f.low ? scenario::Format("[%u]", f.high) : scenario::Format("[%u:%u]", f.high, f.low);
}

std::string FieldValue(const FieldInfo& f, std::uint64_t v) {
    return f.high == f.low ? scenario::Format("%llu", static_cast<unsigned long long>(v))
                           : scenario::Format("0x%llx", static_cast<unsigned long long>(v));
}

// The fields of reg an access covers whole, with their values in the access's value.
struct Covered {
    const FieldInfo* field;
    std::uint64_t mask;  // in the access's value
    unsigned shift;
};
std::vector<Covered> CoveredFields(const RegisterInfo& reg, const core::Event& e) {
    std::vector<Covered> out;
    const unsigned base = 8u * (e.off - reg.offset);
    for (unsigned i = 0; i < reg.fieldCount; ++i) {
        const FieldInfo& f = reg.fields[i];
        if (f.low < base || f.high >= base + e.width) continue;
        const unsigned width = f.high - f.low + 1u;
        const std::uint64_t ones = width >= 64 ? ~0ull : (1ull << width) - 1;
        out.push_back({&f, ones << (f.low - base), f.low - base});
    }
    return out;
}

// What an access to a catalogued register says: its name, and its fields (a
// read: every field it covers; a write: what changed, when the value before is known).
std::string Decode(const RegisterInfo& reg, const core::Event& e, const std::optional<std::uint64_t>& old) {
    std::string s = reg.name;
    const std::vector<Covered> fields = CoveredFields(reg, e);
    if (e.dir == 'r' || !old) {
        std::string parts;
        for (const Covered& c : fields)
            parts += " " + std::string(c.field->name) + Bits(*c.field) + "=" +
                     FieldValue(*c.field, (e.value & c.mask) >> c.shift);
        return parts.empty() ? s : s + ":" + parts;
    }
    const std::uint64_t changed = *old ^ e.value;
    if (changed == 0) return s + ": unchanged";
    std::string parts;
    std::uint64_t named = 0;
    for (const Covered& c : fields) {
        named |= c.mask;
        if ((changed & c.mask) == 0) continue;
        parts += std::string(parts.empty() ? " " : ", ") + c.field->name + Bits(*c.field) + " " +
                 FieldValue(*c.field, (*old & c.mask) >> c.shift) + " -> " +
                 FieldValue(*c.field, (e.value & c.mask) >> c.shift);
    }
    if ((changed & ~named) != 0) {
        const int digits = e.width / 4;
        parts += std::string(parts.empty() ? " " : ", ") +
                 scenario::Format("0x%0*llx -> 0x%0*llx", digits, static_cast<unsigned long long>(*old), digits,
                                  static_cast<unsigned long long>(e.value)) +
                 (named != 0 ? " (outside the named fields)" : "");
    }
    return s + ":" + parts;
}

// A windowed register's access, the window in its name (old: that window's value before it).
std::string DecodeWindowed(const RegisterInfo& reg, const core::Event& e, const std::optional<std::uint64_t>& old,
                           std::uint32_t window) {
    const std::string name =
        std::string(reg.name) + (window == kWindowUnknown ? std::string(" (window unknown)")
                                                          : scenario::Format(" (window 0x%02x)", window - 1));
    RegisterInfo in_window = reg;
    in_window.name = name.c_str();
    return Decode(in_window, e, old);
}

std::string Meaning(const core::Event& e, const std::optional<std::uint64_t>& old, std::uint32_t window) {
    if (e.kind == core::EventKind::kCfg && e.dir == 'w' && e.width == 32) {
        const auto v = static_cast<std::uint32_t>(e.value);
        if (IsScratch(e, 0x9C)) return "StatusRegister: " + core::StatusText(v, true);
        if (IsScratch(e, 0xA0)) {
            const auto major = static_cast<std::uint8_t>(v >> 24), minor = static_cast<std::uint8_t>(v >> 16);
            std::string s = scenario::Format("ErrorRegister: fatal %02X/%02X", major, minor);
            const std::string m = core::FatalMeaning(major, minor);
            if (!m.empty()) s += ": " + m;
            return s;
        }
    }
    if (e.kind == core::EventKind::kCfg && e.bus == 0 && e.dev == 20 && e.fn == 1 && e.off >= 0x9C && e.off < 0xAC)
        if (const RegisterInfo* reg = RegisterOf(e))
            return reg->name;  // the scratch registers: their values say it all
    if (const RegisterInfo* reg = RegisterOf(e)) {
        if (window != kNoWindow) return DecodeWindowed(*reg, e, old, window);
        return Decode(*reg, e, old);
    }
    if (e.kind == core::EventKind::kIo) {
        const auto code = static_cast<std::uint8_t>(e.value);
        if (core::IsFatalMajor(code)) return scenario::Format("fatal stop %02X", code);
        const std::string name = core::PhaseName(code);
        if (!name.empty()) return scenario::Format("phase %02X: ", code) + name;
    }
    if (e.kind == core::EventKind::kMsr && e.msr == 0x1B) return "interrupt controller base";
    if (e.kind == core::EventKind::kMem && (e.addr & 0xFFF) == 0x20) return "interrupt controller id";
    return "";
}

std::string RawText(const core::Event& e) {
    switch (e.kind) {
        case core::EventKind::kCfg: {
            const int digits = e.width / 4;
            std::string line =
                scenario::Format("cfg   %s %c%-2u 0x%0*llx", scenario::RegisterAt(e.bus, e.dev, e.fn, e.off).c_str(),
                                 e.dir, e.width, digits, static_cast<unsigned long long>(e.value));
            line.append(static_cast<std::size_t>(8 - digits), ' ');
            return line;
        }
        case core::EventKind::kIo:
            return scenario::Format("io    port 0x%04x  out 0x%02llx      ", e.port,
                                    static_cast<unsigned long long>(e.value));
        case core::EventKind::kMsr:
            return scenario::Format("msr   0x%08x    %c   0x%016llx", e.msr, e.dir,
                                    static_cast<unsigned long long>(e.value));
        case core::EventKind::kMem:
            return scenario::Format("mem   0x%08x    %c%-2u 0x%08llx", e.addr, e.dir, e.width,
                                    static_cast<unsigned long long>(e.value));
        case core::EventKind::kCpuid:
            return scenario::Format("cpuid leaf 0x%x subleaf %u -> eax 0x%08x ebx 0x%08x ecx 0x%08x edx 0x%08x", e.leaf,
                                    e.subleaf, e.result[0], e.result[1], e.result[2], e.result[3]);
    }
    return "";
}

std::string Compose(const core::Event& e, const std::optional<std::uint64_t>& old, std::uint32_t window = kNoWindow) {
    std::string line = RawText(e);
    const std::string m = Meaning(e, old, window);
    if (!m.empty()) line += "  " + m;
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

bool SameName(const std::string& a, const char* b) {
    const std::string bb = b;
    return a.size() == bb.size() && std::equal(a.begin(), a.end(), bb.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// A register name as --reg takes it: the catalogue's name, or it without a per-port "[n]".
bool NameMatches(const std::string& wanted, const RegisterInfo& reg) {
    if (SameName(wanted, reg.name)) return true;
    const std::string name = reg.name;
    const std::size_t bracket = name.find('[');
    return bracket != std::string::npos && SameName(wanted, name.substr(0, bracket).c_str());
}

}  // namespace

bool RegisterNameMatches(const std::string& name, const RegisterInfo& reg) { return NameMatches(name, reg); }

std::vector<std::string> RegisterNames() {
    std::vector<std::string> names;
    for (const RegisterInfo& r : linkinit::regs::kCatalog) {
        const std::string n = r.name;
        names.push_back(n.substr(0, n.find('[')));
    }
    return names;
}

bool IsRegisterName(const std::string& name) {
    return std::any_of(std::begin(linkinit::regs::kCatalog), std::end(linkinit::regs::kCatalog),
                       [&](const RegisterInfo& reg) { return NameMatches(name, reg); });
}

std::optional<std::uint8_t> ParsePhaseCode(const std::string& text) {
    std::string t = text;
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t = t.substr(2);
    if (t.empty() || t.size() > 2) return std::nullopt;
    unsigned v = 0;
    for (char c : t) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        v = v * 16 +
            static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10);
    }
    return static_cast<std::uint8_t>(v);
}

TraceReader::TraceReader(TraceFilter filter, bool color) : filter_(std::move(filter)), color_(color) {}

std::uint32_t TraceReader::WindowOf(const core::Event& e) const {
    const Windowed* w = WindowedOf(reg_);
    if (w == nullptr) return kNoWindow;
    const auto it = bytes_.find(ByteKey(e, w->select + 2u));  // Selector: bits 23:16
    return it == bytes_.end() ? kWindowUnknown : 1u + it->second;
}

std::optional<std::uint64_t> TraceReader::Known(const core::Event& e, std::uint32_t window) const {
    if (window == kWindowUnknown) return std::nullopt;
    std::uint64_t v = 0;
    for (unsigned i = 0; i < e.width / 8u; ++i) {
        const auto it = bytes_.find(ByteKey(e, (e.off + i) | window << 16));
        if (it == bytes_.end()) return std::nullopt;
        v |= static_cast<std::uint64_t>(it->second) << (8 * i);
    }
    return v;
}

bool TraceReader::Next(const core::Event& e, bool values) {
    ++seq_;
    if (e.kind == core::EventKind::kIo) {
        const auto code = static_cast<std::uint8_t>(e.value);
        if ((code >= 0xA0 && code <= 0xAF) || (code >= 0xE9 && code <= 0xEC)) phase_ = code;
    }
    if (IsStatusAccess(e) && e.dir == 'w') phase_ = static_cast<std::uint8_t>(e.value >> 24);
    old_.reset();
    window_ = kNoWindow;
    reg_ = RegisterOf(e);
    if (e.kind == core::EventKind::kCfg && !values) {
        // Bytes missed here would leave the record stale: a later Text line says "unknown" rather than wrong.
        if (!values_skipped_) bytes_.clear();
        values_skipped_ = true;
    } else if (e.kind == core::EventKind::kCfg && !values_skipped_) {
        window_ = WindowOf(e);
        old_ = Known(e, window_);
        if (window_ != kWindowUnknown)
            for (unsigned i = 0; i < e.width / 8u; ++i)
                bytes_[ByteKey(e, (e.off + i) | window_ << 16)] = static_cast<std::uint8_t>(e.value >> (8 * i));
    } else if (e.kind == core::EventKind::kCfg && WindowedOf(reg_) != nullptr) {
        window_ = kWindowUnknown;
    }
    if (filter_.hide_progress && IsProgress(e)) return false;
    if (!filter_.phases.empty() &&
        std::find(filter_.phases.begin(), filter_.phases.end(), phase_) == filter_.phases.end())
        return false;
    if (!filter_.devices.empty()) {
        if (e.kind != core::EventKind::kCfg) return false;
        if (std::none_of(filter_.devices.begin(), filter_.devices.end(),
                         [&](const scenario::BdfSelector& s) { return s.Matches(e.bus, e.dev, e.fn); }))
            return false;
    }
    if (!filter_.registers.empty()) {
        if (reg_ == nullptr) return false;
        if (std::none_of(filter_.registers.begin(), filter_.registers.end(),
                         [&](const std::string& n) { return NameMatches(n, *reg_); }))
            return false;
    }
    return true;
}

std::string TraceReader::Line(const core::Event& e) const {
    const std::string line = Compose(e, old_, window_);
    if (!color_) return line;
    if (e.kind == core::EventKind::kIo) return "\033[1m" + line + "\033[0m";
    if (e.kind == core::EventKind::kCfg && IsScratch(e, 0xA0) && e.dir == 'w') return "\033[1;31m" + line + "\033[0m";
    if (e.kind == core::EventKind::kCfg && e.dir == 'w') return "\033[33m" + line + "\033[0m";
    return line;
}

std::optional<std::string> TraceReader::Text(const core::Event& e) {
    if (!Next(e)) return std::nullopt;
    std::string out;
    if (filter_.hide_progress && phase_ != heading_phase_) {
        heading_phase_ = phase_;
        const std::string name = core::PhaseName(phase_);
        out = scenario::Format("-- phase %02X", phase_) + (name.empty() ? "" : ": " + name) + "\n";
    }
    return out + (numbered_ ? scenario::Format("#%-4zu ", seq_) : std::string()) + Line(e);
}

std::optional<nlohmann::ordered_json> TraceReader::Json(const core::Event& e) {
    if (!Next(e, false)) return std::nullopt;
    nlohmann::ordered_json j = core::EventJson(e);
    j["seq"] = seq_;
    j["phase"] = phase_;
    if (e.kind == core::EventKind::kCfg) {
        j["bdf"] = scenario::Bdf(e.bus, e.dev, e.fn);
        if (reg_ != nullptr) j["reg"] = reg_->name;
    }
    return j;
}

bool TraceReader::AppendJson(std::string& out, const core::Event& e) {
    if (!Next(e, false)) return false;
    // The same keys, in the same order, as Json gives; a bdf's text is plain, a register's name the catalogue's.
    char more[64];
    char* at = more;
    const auto text = [&at](std::string_view t) { at = std::copy(t.begin(), t.end(), at); };
    text(",\"seq\":");
    at = core::WriteDecimal(at, seq_);
    text(",\"phase\":");
    at = core::WriteDecimal(at, phase_);
    if (e.kind == core::EventKind::kCfg) {
        text(",\"bdf\":\"");
        at = scenario::WriteBdf(at, e.bus, e.dev, e.fn);
        *at++ = '"';
    }
    if (e.kind != core::EventKind::kCfg || reg_ == nullptr) {
        core::AppendEventLine(out, e, std::string_view(more, static_cast<std::size_t>(at - more)));
        return true;
    }
    more_.assign(more, at);
    more_ += ",\"reg\":";
    core::AppendJsonString(more_, reg_->name);
    core::AppendEventLine(out, e, more_);
    return true;
}

std::string EventText(const core::Event& e) { return Compose(e, std::nullopt); }

std::string RegisterChangeText(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn, std::uint16_t off, std::uint32_t a,
                               std::uint32_t b) {
    core::Event e;
    e.dir = 'w';
    e.width = 32;
    e.bus = bus;
    e.dev = dev;
    e.fn = fn;
    e.off = off;
    e.value = b;
    const RegisterInfo* reg = RegisterOf(e);
    return reg == nullptr ? "" : Decode(*reg, e, a);
}

std::string RegisterReadText(std::uint8_t dev, std::uint8_t fn, std::uint16_t off, unsigned width,
                             std::uint64_t value) {
    core::Event e;
    e.dir = 'r';
    e.width = static_cast<std::uint8_t>(width);
    e.dev = dev;
    e.fn = fn;
    e.off = off;
    e.value = value;
    const RegisterInfo* reg = RegisterOf(e);
    return reg == nullptr ? "" : Decode(*reg, e, std::nullopt);
}

void WriteSummary(std::ostream& out, const core::RunResult& run) {
    switch (run.how) {
        case core::EndHow::kReturn:
            out << "end: return (the module returned to its caller)\n";
            break;
        case core::EndHow::kHalt:
            if (run.trigger_fired == false)
                out << "end: halt without a warm reset (the trigger, 00:14.2 0cc bit 10 as it reads back, never went "
                       "from clear to set: nothing restarts the processor)\n";
            else
                out << "end: halt (the warm reset was triggered and the processor halted)\n";
            break;
        case core::EndHow::kFatal:
            out << "end: fatal (the fatal stop's endless loop was reached)\n";
            break;
        case core::EndHow::kFault:
            out << "end: fault: " << run.fault << "\n";
            break;
    }
    const std::uint32_t rr = run.ResetRequest();
    out << scenario::Format("ResetRequest 0x%08x\n", rr);
    for (unsigned bit = 0; bit < 32; ++bit) {
        if ((rr >> bit & 1) == 0) continue;
        const std::string m = core::ResetRequestBitMeaning(bit);
        out << scenario::Format("  bit %u: ", bit) << (m.empty() ? "(never set by the module)" : m) << "\n";
    }
    out << scenario::Format("resetKind %u: ", run.ResetKind()) << core::ResetKindMeaning(run.ResetKind()) << "\n";
    out << "targetSpeed " << core::LinkSpeedText(run.TargetSpeed()) << "\n";
    out << "currentSpeed " << core::LinkSpeedText(run.CurrentSpeed()) << "\n";
}

void WriteText(std::ostream& out, const core::RunResult& run, const TraceFilter& filter, bool color,
               const EventNotes* notes) {
    TraceReader reader(filter, color);
    for (std::size_t i = 0; i < run.events.size(); ++i) {
        const auto line = reader.Text(run.events[i]);
        if (!line) continue;
        out << *line << '\n';
        if (notes != nullptr && notes->text)
            if (const std::string note = notes->text(0, i); !note.empty()) out << note << '\n';
    }
    WriteSummary(out, run);
}

void WriteFilteredJsonl(std::ostream& out, const core::RunResult& run, const TraceFilter& filter,
                        const std::function<void(nlohmann::ordered_json&)>& amend_result, const EventNotes* notes,
                        std::size_t boot) {
    TraceReader reader(filter);
    std::string lines;
    lines.reserve(run.events.size() * 160 + 512);  // a cfg line with its register's name takes about 150 bytes
    const bool noted = notes != nullptr && notes->json;
    for (std::size_t i = 0; i < run.events.size(); ++i) {
        if (!noted) {  // the direct writer: the same bytes as the objects' dump
            reader.AppendJson(lines, run.events[i]);
            continue;
        }
        auto j = reader.Json(run.events[i]);  // an object, for the notes to add keys to
        if (!j) continue;
        notes->json(boot, i, *j);
        lines += j->dump() + '\n';
    }
    core::AppendEndLine(lines, run);
    if (amend_result) {  // the result object, for the caller to add to
        nlohmann::ordered_json result = core::ResultJson(run);
        amend_result(result);
        lines += result.dump() + '\n';
    } else {
        core::AppendResultLine(lines, run);
    }
    out << lines;
}

}  // namespace sim::reports
