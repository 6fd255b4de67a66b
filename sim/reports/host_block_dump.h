// A HostBlock as a person reads it: every named option, the context records
// and the decoded results.
#pragma once

#include <ostream>

#include "sim/trace.h"

namespace sim::model {

void WriteHostBlockDump(std::ostream& out, const HostBlockBytes& block);

}  // namespace sim::model
