// The readable trace: one line per access, in the notation of lspci.
#pragma once

#include <ostream>

#include "sim/trace.h"

namespace sim {

// One event as a line (without a newline), with what it means where known.
std::string EventText(const Event& e);
void WriteText(std::ostream& out, const RunResult& run);
// The closing summary: how the run ended and the decoded results.
void WriteSummary(std::ostream& out, const RunResult& run);

}  // namespace sim
