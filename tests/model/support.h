// Model scenarios written in TOML, as a user would.
#pragma once

#include <string>

#include "sim/scenario/scenario.h"

namespace model_test {

constexpr std::uint8_t kBus0 = 0xFF;  // socket 0
constexpr std::uint8_t kBus1 = 0xFE;  // socket 1

// A scenario with configBase 0xE0000000, socket 0 on bus 0xFF (or socket0_bus),
// linkSetupEnable 1, the processor on socket 0 and the given [platform] tables
// (and more) after it.
inline sim::scenario::Scenario ModelScenario(const std::string& platform_toml, const std::string& host_block_extra = "",
                                             unsigned socket0_bus = kBus0) {
    const std::string text =
        "name = \"test\"\n[cpu]\ntopology_shift = 1\n[host_block]\nconfigBase = 0xE0000000\n"
        "socket0Bus = " +
        std::to_string(socket0_bus) + "\nlinkSetupEnable = 1\n" + host_block_extra + "\n[platform]\n" + platform_toml;
    return sim::scenario::ParseScenario(text, "test.toml");
}

}  // namespace model_test
