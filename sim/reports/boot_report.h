// How a sequence of boots is shown: per boot the phase codes, how it ended
// and each reset request with its cause; then the summary with the topology.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>

#include "sim/model/boots.h"
#include "sim/reports/text_trace.h"

namespace sim::reports {

// The fatal stop of a boot that ended in it: the code, its meaning and which node or link.
std::string FatalText(const model::BootLog& log, const model::Boot& boot);
// One line on how the whole sequence ended.
std::string OutcomeText(const model::BootLog& log);

// With trace, each boot's accesses the filter shows come under its heading.
void WriteBootLog(std::ostream& out, const model::BootLog& log, const std::optional<TraceFilter>& trace = std::nullopt,
                  bool color = false, const EventNotes* notes = nullptr);
// The multi-boot JSON Lines form: per boot {"ev":"boot","n":N}, its events
// (those the filter shows), end and result, then its "boot_summary"; last
// the "boots_end" of the sequence.
void WriteBootsJsonl(std::ostream& out, const model::BootLog& log, const TraceFilter& filter = {},
                     const EventNotes* notes = nullptr);
nlohmann::ordered_json BootSummaryJson(const model::BootLog& log, std::size_t index);
nlohmann::ordered_json BootsEndJson(const model::BootLog& log);

}  // namespace sim::reports
