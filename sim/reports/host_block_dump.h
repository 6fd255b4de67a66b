// A HostBlock as a person reads it: every named option, the context records
// and the decoded results.
#pragma once

#include <ostream>
#include <string>

#include "sim/scenario/host_block_fields.h"
#include "sim/core/trace.h"

namespace sim::model {

void WriteHostBlockDump(std::ostream& out, const HostBlockBytes& block);
// One field's value as the dump prints it ("24", "0x2c40", "3 (ratio 24)").
std::string BlockFieldText(const HostBlockBytes& block, const BlockFieldSpan& field);

}  // namespace sim::model
