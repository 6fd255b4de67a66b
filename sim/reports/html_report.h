// The boots as one self-contained HTML file (its script and styles inline,
// nothing fetched): the outcome and its evidence, the topology, a timeline
// per boot and the decoded trace with filters by boot, phase, device and
// register and a search box; each verdict links to its events.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sim/model/boots.h"
#include "sim/reports/timeline.h"

namespace sim::reports {

struct HtmlReportInput {
    TimelineInput timeline;  // the boots, the time axis and the title
    // Extra keys for an event (boot index, event index), e.g. its source line; may be empty.
    std::function<void(std::size_t, std::size_t, nlohmann::ordered_json&)> event_extra;
};

std::string HtmlReport(const HtmlReportInput& in);

}  // namespace sim::reports
