// How one combination ended (its row), the outcome classes rows fall into,
// rows as workers send them, and shrinking a combination to the simplest of its class.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sim/model/boots.h"
#include "sim/scenario/platform_desc.h"

namespace sim::sweep {

// What followed one boot: the reset, and the requests the module raised in it.
struct ResetCause {
    unsigned boot = 0;
    model::ResetAction action = model::ResetAction::kNone;
    std::uint8_t speed = 0;            // kSpeedChange: the target LinkSpeed
    std::uint32_t trigger_status = 0;  // kWarm: the StatusRegister when the trigger was written
    std::vector<model::RaisedRequest> requests;
};

// How one combination ended.
struct Row {
    std::uint64_t index = 0;             // in the cross product
    std::optional<model::BootsEnd> end;  // nothing: the platform description was refused ("invalid")
    unsigned boots = 0;
    std::uint16_t fatal_code = 0;                                  // kFatal: major << 8 | minor, from the ErrorRegister
    std::uint8_t speed = 0;                                        // the final link speed (0 unknown)
    std::array<std::uint8_t, scenario::kLinkCount> link_speeds{};  // per sim::scenario::LinkId; 0xFF: no such link
    std::vector<ResetCause> resets;
    std::string outcome;  // the words `linksim boot` ends its summary with, or the refusal
};

Row Classify(const model::BootLog& log);
// The outcome class: "complete after 4 boots", "fatal E1/02", "reset-loop", ..., "invalid".
std::string ClassOf(const Row& row);
// Orders classes: complete (fewest boots first), then by how the boots ended, invalid last.
bool ClassBefore(const Row& a, const Row& b);

// Rows as a job sends them back to the calling process.
void EncodeRow(std::string& out, const Row& row);
std::vector<Row> DecodeRows(const std::string& data);

// Of the keys where values differ from base, the fewest that keep what keeps
// tells, every other key back at its base value: delta debugging over the
// changed keys. Up to kExhaustiveKeys changed keys every smaller subset is
// tried, fewest keys first and earliest keys first among equals, so the
// result is the smallest; above that, ddmin gives a set no single key of
// which can be dropped. keeps is called once at most for each
// candidate, and never for values itself.
constexpr std::size_t kExhaustiveKeys = 8;
std::vector<std::uint64_t> Shrink(const std::vector<std::uint64_t>& base, const std::vector<std::uint64_t>& values,
                                  const std::function<bool(const std::vector<std::uint64_t>&)>& keeps);

}  // namespace sim::sweep
