// Sweeps: a platform booted to its end under every combination of the values
// of a few options (HostBlock fields and platform-model parameters), each
// combination booted exactly as `linksim boot` boots it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/model/boots.h"
#include "sim/scenario/scenario.h"

namespace sim::sweep {

// A bad key or value list; the message names the key (and the value).
class SweepError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One option a sweep can vary.
struct Key {
    enum class Kind { kHostBlock, kPlatform };
    std::string name;  // canonical: a HostBlock field as `hostblock decode` names it, or "platform.hub.revision"
    Kind kind = Kind::kHostBlock;
    std::uint64_t min = 0, max = 0;
    bool boolean = false;                 // true/false (stored as 1/0)
    bool hex = false;                     // shown in hexadecimal
    std::uint32_t offset = 0, width = 0;  // kHostBlock: where the field lives
    std::string toml_path;                // kPlatform: the key inside [platform], e.g. "hub.revision"
};

// The key of that name, or nothing. "host_block." before a field name is accepted.
std::optional<Key> FindKey(const std::string& name);
// Throws SweepError for an unknown key, a result field or an array field, with the reason.
Key RequireKey(const std::string& name);
// Every platform-model parameter a sweep can vary, in documentation order.
std::vector<Key> PlatformKeys();

std::string ValueText(const Key& key, std::uint64_t value);
// "1 to 3", "0x0 to 0xff", "true or false".
std::string RangeText(const Key& key);

// first, first + step, ... up to last.
struct Span {
    std::uint64_t first = 0, last = 0, step = 1;
    std::uint64_t Count() const { return (last - first) / step + 1; }
};

// One varied key and its values, in the order given.
struct Axis {
    Key key;
    std::vector<Span> spans;
    std::string text;  // the values as given
    std::uint64_t Count() const;
    std::uint64_t ValueAt(std::uint64_t k) const;
};

// "KEY=VALUES": VALUES is a comma-separated list of values (decimal, 0x hex,
// true/false for a boolean key) and ranges FIRST..LAST or FIRST..LAST:STEP,
// or `all` for the key's whole range. Throws SweepError naming the key.
Axis ParseVary(const std::string& text);
// "KEY=VALUE": one value (linksim boot --set). Throws SweepError.
std::pair<Key, std::uint64_t> ParseSetting(const std::string& text);

// The number of combinations of the cross product; nothing when it exceeds 2^64 - 1.
std::optional<std::uint64_t> ProductSize(const std::vector<Axis>& axes);
// The values of combination index (the last axis varies fastest).
std::vector<std::uint64_t> Combination(const std::vector<Axis>& axes, std::uint64_t index);
// count distinct indexes of [0, product), drawn at random from seed, in increasing order.
std::vector<std::uint64_t> SampleIndices(std::uint64_t product, std::uint64_t count, std::uint64_t seed);

// Sets key to value in the scenario. Throws SweepError when a platform
// parameter is set on a scenario without a [platform] table. A socket set to
// present = false also loses the links listed in [platform.links] that end
// at it: a board without the socket has no cable to it.
void Apply(scenario::Scenario& scenario, const Key& key, std::uint64_t value);
// The value the scenario gives key (for a platform parameter: the model's,
// default included). Throws ScenarioError when the [platform] table is bad.
std::uint64_t BaseValue(const scenario::Scenario& scenario, const Key& key);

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
    std::array<std::uint8_t, scenario::kLinkCount> link_speeds{};  // per sim::LinkId; 0xFF: no such link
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

struct Plan {
    scenario::Scenario base;
    std::vector<Axis> axes;
    std::uint64_t product = 0;
    std::vector<std::uint64_t> sample;  // empty: every combination
    std::uint64_t Count() const { return sample.empty() ? product : sample.size(); }
    std::uint64_t IndexAt(std::uint64_t k) const { return sample.empty() ? k : sample[k]; }
};

// "platform.hub.strap_speed=2, requestedSpeed=0x1": the values of one combination.
std::string CombinationText(const Plan& plan, std::uint64_t index);
std::string ValuesText(const Plan& plan, const std::vector<std::uint64_t>& values);  // the same of values
// The scenario of one combination.
scenario::Scenario CombinationScenario(const Plan& plan, std::uint64_t index);
// The scenario of one value of each axis, in axis order (a value need not be among the axis's own).
scenario::Scenario ValuesScenario(const Plan& plan, const std::vector<std::uint64_t>& values);
// Boots one combination as `linksim boot` does; a refused platform description gives an "invalid" row.
// Throws std::runtime_error naming the combination when it cannot be run at all (the engine cannot lay it out).
Row BootCombination(const Plan& plan, std::uint64_t index, const model::BootOptions& options);
// The same for values, one of each axis; the row's index is 0.
Row BootValues(const Plan& plan, const std::vector<std::uint64_t>& values, const model::BootOptions& options);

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

struct RunOptions {
    model::BootOptions boot;
    unsigned workers = 1;
    const std::atomic<bool>* cancel = nullptr;
};

// Boots every combination of the plan, on forked worker processes, and hands
// each row to on_row in the calling process, in plan order. Returns how many
// ran (fewer than plan.Count() only when cancelled). Throws
// std::runtime_error when a boot fails in a way no row describes.
std::uint64_t Run(const Plan& plan, const RunOptions& options, const std::function<void(Row&&)>& on_row);

}  // namespace sim::sweep
