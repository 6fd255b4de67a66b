// Figures of one run for `linksim run --stats` and the footprint report.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>

#include "emu/image_engine.h"
#include "sim/core/trace.h"

namespace emu {

struct RunStats {
    std::uint64_t config_reads = 0;
    std::uint64_t config_writes = 0;
    std::uint64_t port_writes = 0;
    // Only where the image ran under emulation.
    std::optional<ImageStats> image;

    std::uint64_t ConfigAccesses() const { return config_reads + config_writes; }
    // Instructions per configuration access; nullopt without figures or accesses.
    std::optional<double> InstructionsPerAccess() const;
};

RunStats CountStats(const sim::core::RunResult& run, const std::optional<ImageStats>& image = std::nullopt);

// A "stats:" block of indented lines for the text trace.
void WriteStatsText(std::ostream& out, const RunStats& stats);
// The same as a JSON object: integers, and one number with a fraction.
nlohmann::ordered_json StatsJson(const RunStats& stats);

}  // namespace emu
