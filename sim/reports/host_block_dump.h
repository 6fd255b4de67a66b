// A HostBlock as a person reads it: every named option, the context records
// and the decoded results.
#pragma once

#include <ostream>
#include <string>

#include "sim/core/trace.h"
#include "sim/scenario/host_block_fields.h"

namespace sim::reports {

void WriteHostBlockDump(std::ostream& out, const core::HostBlockBytes& block);
// One field's value as the dump prints it ("24", "0x2c40", "3 (ratio 24)").
std::string BlockFieldText(const core::HostBlockBytes& block, const scenario::BlockFieldSpan& field);

}  // namespace sim::reports
