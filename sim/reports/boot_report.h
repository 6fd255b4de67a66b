// How a sequence of boots is shown: per boot the phase codes, how it ended
// and each reset request with its cause; then the summary with the topology.
#pragma once

#include <ostream>
#include <string>

#include "sim/model/boots.h"

namespace sim::model {

// "phase A5 (link speed phase) step 09 (speed differs from the strap speed: reset requested)"
std::string StatusText(std::uint32_t status);
// The fatal stop of a boot that ended in it: the code, its meaning and which node or link.
std::string FatalText(const BootLog& log, const Boot& boot);
// One line on how the whole sequence ended.
std::string OutcomeText(const BootLog& log);

void WriteBootLog(std::ostream& out, const BootLog& log);
// The multi-boot JSON Lines form: per boot {"ev":"boot","n":N}, its events, end and result.
void WriteBootsJsonl(std::ostream& out, const BootLog& log);

}  // namespace sim::model
