#include "emu/stats.h"

#include <iomanip>

namespace emu {

std::optional<double> RunStats::InstructionsPerAccess() const {
    // A run without configuration accesses gives no ratio rather than a division by zero; 1000
    // instructions over 8 accesses give 125.0.
    if (!image || ConfigAccesses() == 0) return std::nullopt;
    return static_cast<double>(image->instructions) / static_cast<double>(ConfigAccesses());
}

RunStats CountStats(const sim::core::RunResult& run, const std::optional<ImageStats>& image) {
    RunStats s;
    for (const sim::core::Event& e : run.events) {
        if (e.kind == sim::core::EventKind::kCfg) (e.dir == 'w' ? s.config_writes : s.config_reads) += 1;
        if (e.kind == sim::core::EventKind::kIo) s.port_writes += 1;
    }
    s.image = image;
    return s;
}

void WriteStatsText(std::ostream& out, const RunStats& s) {
    out << "stats:\n";
    out << "  configuration accesses: " << s.ConfigAccesses() << " (" << s.config_reads << " reads, " << s.config_writes
        << " writes)\n";
    out << "  port writes: " << s.port_writes << "\n";
    if (!s.image) {
        out << "  instructions, stack: only under --engine image\n";
        return;
    }
    out << "  instructions executed: " << s.image->instructions << "\n";
    if (const auto per = s.InstructionsPerAccess())
        out << "  instructions per configuration access: " << std::fixed << std::setprecision(1) << *per
            << std::defaultfloat << "\n";
    out << "  peak stack: " << s.image->PeakStack() << " bytes\n";
}

nlohmann::ordered_json StatsJson(const RunStats& s) {
    nlohmann::ordered_json j;
    j["config_accesses"] = s.ConfigAccesses();
    j["config_reads"] = s.config_reads;
    j["config_writes"] = s.config_writes;
    j["port_writes"] = s.port_writes;
    if (s.image) {
        j["instructions"] = s.image->instructions;
        // The key is absent, not null, when the run made no configuration access.
        if (const auto per = s.InstructionsPerAccess()) j["instructions_per_config_access"] = *per;
        j["peak_stack_bytes"] = s.image->PeakStack();
    }
    return j;
}

}  // namespace emu
