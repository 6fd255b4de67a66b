// Configuration space dumps in the format of lspci -x, -xxx and -xxxx: read
// from a real board, and written from the simulated platform's state.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "sim/scenario/input.h"

namespace sim::scenario {

// A dump that is no output of lspci; the message names the file and the line.
class DumpError : public InputError {
public:
    using InputError::InputError;
};

using FunctionKey = std::tuple<std::uint8_t, std::uint8_t, std::uint8_t>;  // bus, device, function

struct DumpedFunction {
    std::string header;               // lspci's line for the device
    unsigned line = 0;                // where that line is in the dump
    std::vector<std::uint8_t> bytes;  // from offset 0: 64, 256 or 4096 of them for lspci -x, -xxx, -xxxx
};
using Dump = std::map<FunctionKey, DumpedFunction>;

// Per function a line "[domain:]bb:dd.f description", then lines "OFF: 16 hex
// bytes" from offset 0 in steps of 16. The indented lines of lspci -v, -vv
// and -vvv (the device's details) are skipped. Throws DumpError.
Dump ParseDump(const std::string& text, const std::string& name);

// Whether text looks like a dump rather than a scenario: its first line that
// is neither blank nor indented is a device line.
bool LooksLikeDump(const std::string& text);

// One function's whole configuration space, as reads return it.
using Space = std::array<std::uint8_t, 4096>;
using ConfigSpace = std::map<FunctionKey, Space>;

// The dump lspci -xxxx prints of these functions: per function its device
// line (the class, "Device vvvv:dddd" and the revision, as lspci names a
// device it has no name for), 256 lines of 16 bytes and a blank line.
std::string DumpText(const ConfigSpace& spaces);

// Printable ASCII only, so that a dump's text can go into a comment.
std::string Printable(const std::string& s);

}  // namespace sim::scenario
