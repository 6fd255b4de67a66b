// Reading values of a scenario's TOML document: where each was written, and
// integers checked against their range as written. Defined with the scenario
// reader (scenario.cpp); the platform description's reader uses them too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <toml.hpp>

#include "sim/scenario/input.h"

namespace sim::scenario {

// A bad scenario file. The message names the file, the line where known and
// the key: "FILE:LINE: KEY: what is wrong".
class ScenarioError : public InputError {
public:
    using InputError::InputError;
};

// The line of the document a value was written on (0 when it was made, not
// parsed); a file's lines are indexed once, so looking up every value of a
// large file stays linear.
std::size_t LineOf(const toml::value& v);

// "FILE:LINE: KEY: message" for a value of the document.
std::string Where(const std::string& source, const toml::value& v, const std::string& key);

// An integer as the file wrote it: its text and its true value, which may
// lie beyond what a TOML integer holds.
struct IntegerLiteral {
    std::string text;  // as written ("0b1_0000", "-3"); for a value made, not parsed, its decimal form
    bool negative = false;
    bool overflow = false;        // the magnitude needs more than 64 bits
    std::uint64_t magnitude = 0;  // modulo 2^64 when overflow
};
IntegerLiteral ReadIntegerLiteral(const toml::value& v);  // v must be an integer

// "VALUE", or its head and tail around "..." when it is long.
std::string Quoted(const std::string& literal);

// Range-checked integer of a TOML value, the range checked on the literal as
// written (in any base, beyond 64 bits too); throws ScenarioError quoting it.
std::uint64_t CheckedInteger(const std::string& source, const toml::value& v, const std::string& key,
                             std::uint64_t max);

}  // namespace sim::scenario
