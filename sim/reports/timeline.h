// The boots as a trace-event JSON file ({"traceEvents": [...]}) that trace
// viewers open: one track per boot, its phases and steps as slices named
// from the progress codes, every access an instant event with its decoded
// register and value, the reset requests and the reset that followed marked.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sim/model/boots.h"

namespace sim::reports {

// What the time axis counts. The format's unit is the microsecond; one unit
// on the axis is one instruction or one access, and the file's metadata says
// which: no time is made up.
enum class TimeAxis { kInstructions, kAccesses };

struct TimelineInput {
    const model::BootLog* log = nullptr;
    TimeAxis axis = TimeAxis::kAccesses;
    // kInstructions: per boot, the instructions executed up to and including
    // each event, and the boot's total.
    std::vector<std::vector<std::uint64_t>> event_instructions;
    std::vector<std::uint64_t> boot_instructions;
    std::string title;  // the scenario
};

nlohmann::ordered_json TimelineJson(const TimelineInput& in);

}  // namespace sim::reports
