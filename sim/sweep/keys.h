// The options a sweep can vary: HostBlock fields and platform-model
// parameters, their names, ranges and values, and setting one in a scenario.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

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

// The texts of keys and values: s without its leading and trailing blanks,
// and s cut at each sep.
std::string Trim(const std::string& s);
std::vector<std::string> Split(const std::string& s, char sep);

// Sets key to value in the scenario. Throws SweepError when a platform
// parameter is set on a scenario without a [platform] table. A socket set to
// present = false also loses the links listed in [platform.links] that end
// at it: a board without the socket has no cable to it.
void Apply(scenario::Scenario& scenario, const Key& key, std::uint64_t value);
// The value the scenario gives key (for a platform parameter: the model's,
// default included). Throws ScenarioError when the [platform] table is bad.
std::uint64_t BaseValue(const scenario::Scenario& scenario, const Key& key);

}  // namespace sim::sweep
