// The progress (POST) codes and fatal codes, with their meanings, for every printer.
#pragma once

#include <cstdint>
#include <string>

namespace sim::core {

// Name of a phase or exit code (0xA0..0xAF, 0xE8..0xEC); empty if unknown.
std::string PhaseName(std::uint8_t code);
// Meaning of a step code within a phase (the exit steps 0xE8, 0xEB in any
// phase); empty if unknown.
std::string StepMeaning(std::uint8_t phase, std::uint8_t step);
// Meaning of a sub-step, and of a detail code, where the phase and step give
// them one ("probing the port", "port 1" in the electrical programming);
// empty if unknown.
std::string SubStepMeaning(std::uint8_t phase, std::uint8_t step, std::uint8_t sub);
std::string DetailMeaning(std::uint8_t phase, std::uint8_t step, std::uint8_t sub, std::uint8_t detail);
// Meaning of a fatal stop (major, minor); empty if unknown.
std::string FatalMeaning(std::uint8_t major, std::uint8_t minor);
bool IsFatalMajor(std::uint8_t code);
// Meaning of one ResetRequest bit; empty for bits never set.
std::string ResetRequestBitMeaning(unsigned bit);
// Meaning of a reset request kind (1..6).
std::string RequestKindMeaning(unsigned kind);
// resetKind: what the caller must do.
std::string ResetKindMeaning(std::uint8_t kind);
// A StatusRegister value with the names of its phase and step:
// "phase A5 (link speed phase) step 09 (speed differs from the strap speed: reset requested)",
// then " sub-step SS detail DD", each with its name where it has one, when
// either is nonzero or every_part is set.
std::string StatusText(std::uint32_t status, bool every_part = false);
// LinkSpeed as text: "1 (ratio 18)", "none (0xff)".
std::string LinkSpeedText(std::uint8_t speed);

}  // namespace sim::core
