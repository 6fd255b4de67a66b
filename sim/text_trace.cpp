#include "sim/text_trace.h"

#include <cstdio>
#include <string>

#include "sim/post_codes.h"

namespace sim {
namespace {

std::string Format(const char* fmt, auto... args) {
    char buf[256];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

bool IsScratch(const Event& e, unsigned off) { return e.bus == 0 && e.dev == 20 && e.fn == 1 && e.off == off; }

std::string Meaning(const Event& e) {
    if (e.kind == EventKind::kCfg && e.dir == 'w' && e.width == 32) {
        const auto v = static_cast<std::uint32_t>(e.value);
        if (IsScratch(e, 0x9C)) {
            const auto phase = static_cast<std::uint8_t>(v >> 24);
            std::string s = Format("status: phase %02X step %02X sub-step %02X detail %02X", phase, (v >> 16) & 0xFF,
                                   (v >> 8) & 0xFF, v & 0xFF);
            const std::string step = PhaseName(static_cast<std::uint8_t>(v >> 16));
            if ((v >> 16 & 0xFF) >= 0xE8 && !step.empty()) s += " (" + step + ")";
            return s;
        }
        if (IsScratch(e, 0xA0)) {
            const auto major = static_cast<std::uint8_t>(v >> 24), minor = static_cast<std::uint8_t>(v >> 16);
            std::string s = Format("error register: fatal %02X/%02X", major, minor);
            const std::string m = FatalMeaning(major, minor);
            if (!m.empty()) s += ": " + m;
            return s;
        }
        if (IsScratch(e, 0xA8)) return "revision stamp";
    }
    if (e.kind == EventKind::kIo) {
        const auto code = static_cast<std::uint8_t>(e.value);
        if (IsFatalMajor(code)) return Format("fatal stop %02X", code);
        const std::string name = PhaseName(code);
        if (!name.empty()) return Format("phase %02X: ", code) + name;
    }
    if (e.kind == EventKind::kMsr && e.msr == 0x1B) return "interrupt controller base";
    if (e.kind == EventKind::kMem && (e.addr & 0xFFF) == 0x20) return "interrupt controller id";
    return "";
}

}  // namespace

std::string EventText(const Event& e) {
    std::string line;
    switch (e.kind) {
        case EventKind::kCfg: {
            const int digits = e.width / 4;
            line = Format("cfg   %02x:%02x.%x %03x %c%-2u 0x%0*llx", e.bus, e.dev, e.fn, e.off, e.dir, e.width, digits,
                          static_cast<unsigned long long>(e.value));
            line.append(static_cast<std::size_t>(8 - digits), ' ');
            break;
        }
        case EventKind::kIo:
            line = Format("io    port 0x%04x  out 0x%02llx      ", e.port, static_cast<unsigned long long>(e.value));
            break;
        case EventKind::kMsr:
            line = Format("msr   0x%08x    %c   0x%016llx", e.msr, e.dir, static_cast<unsigned long long>(e.value));
            break;
        case EventKind::kMem:
            line = Format("mem   0x%08x    %c%-2u 0x%08llx", e.addr, e.dir, e.width,
                          static_cast<unsigned long long>(e.value));
            break;
        case EventKind::kCpuid:
            line = Format("cpuid leaf 0x%x subleaf %u", e.leaf, e.subleaf);
            break;
    }
    const std::string m = Meaning(e);
    if (!m.empty()) {
        line += "  ";
        line += m;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

void WriteSummary(std::ostream& out, const RunResult& run) {
    switch (run.how) {
        case EndHow::kReturn: out << "end: return (the module returned to its caller)\n"; break;
        case EndHow::kHalt: out << "end: halt (the warm reset was triggered and the processor halted)\n"; break;
        case EndHow::kFatal: out << "end: fatal (the fatal stop's endless loop was reached)\n"; break;
        case EndHow::kFault: out << "end: fault: " << run.fault << "\n"; break;
    }
    const std::uint32_t rr = run.ResetRequest();
    out << Format("ResetRequest 0x%08x\n", rr);
    // Lists the set bits from lowest to highest: 0x206 gives bits 1, 2 and 9.
    for (unsigned bit = 0; bit < 32; ++bit) {
        if ((rr >> bit & 1) == 0) continue;
        const std::string m = ResetRequestBitMeaning(bit);
        out << Format("  bit %u: ", bit) << (m.empty() ? "(never set by the module)" : m) << "\n";
    }
    out << Format("resetKind %u: ", run.ResetKind()) << ResetKindMeaning(run.ResetKind()) << "\n";
    out << "targetSpeed " << LinkSpeedText(run.TargetSpeed()) << "\n";
    out << "currentSpeed " << LinkSpeedText(run.CurrentSpeed()) << "\n";
}

void WriteText(std::ostream& out, const RunResult& run) {
    for (const Event& e : run.events) out << EventText(e) << '\n';
    WriteSummary(out, run);
}

}  // namespace sim
