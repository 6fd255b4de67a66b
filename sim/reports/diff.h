// What an option change does: two scenarios side by side, the first event
// where their traces diverge and every register whose final value differs.
// A raw scenario runs once; a [platform] scenario boots boot after boot.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "sim/model/boots.h"
#include "sim/scenario/scenario.h"

namespace sim::reports {

struct RegisterDifference {
    std::uint8_t bus, dev, fn;
    std::uint16_t off;  // dword aligned
    std::uint32_t a, b;
};

struct EventPosition {
    std::size_t boot;   // index into the boots
    std::size_t event;  // index into that boot's events
};

struct RunDifference {
    model::BootLog a, b;
    std::optional<EventPosition> first;  // the first event that differs (or that one side lacks)
    std::vector<RegisterDifference> registers;
    std::size_t block_bytes = 0;  // bytes of the last boots' blocks that differ
    bool Same() const;
};

// Throws ScenarioError or PlacementError.
RunDifference DiffRuns(const scenario::Scenario& a, const scenario::Scenario& b,
                       const model::BootOptions& options = {});

// Event numbers are printed from 1, within their boot.
void WriteDifference(std::ostream& out, const RunDifference& d, const std::string& name_a, const std::string& name_b);
// The same as JSON Lines: "diff_side" for A and B, "first_difference",
// one "register_difference" per register, one "block_difference" per
// HostBlock field, and "diff_end" last.
void WriteDifferenceJsonl(std::ostream& out, const RunDifference& d, const std::string& name_a,
                          const std::string& name_b);

}  // namespace sim::reports
