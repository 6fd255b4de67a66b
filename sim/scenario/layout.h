// What both engines can simulate faithfully: where the HostBlock, the
// configuration window and the interrupt controller page may lie beside the
// module's flash and its writable table. The scenario loader refuses anything
// else before a run, so that an engine never meets a layout the other would
// refuse or simulate differently.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sim/core/initial_state.h"

namespace sim::scenario {

// The boot flash: the image executes in place from here up to 4 GiB.
std::uint32_t FlashBase();
// The module's one writable table (the calibration sweep's) and its size.
std::uint32_t TableAddress();
constexpr std::uint32_t kTableSize = 160;
// Below this the host engine cannot map the block in its own process.
constexpr std::uint32_t kLowestBlockAddress = 0x10000;

struct LayoutProblem {
    std::string key;     // the scenario key that places the region: "host_block.address", ...
    std::string reason;  // what is wrong, with the addresses
};

// nullopt when the layout of a run (the block, its configuration window, and
// cpu's interrupt controller page) is one both engines simulate alike.
std::optional<LayoutProblem> CheckLayout(const core::EntryBlock& entry, const core::CpuState& cpu);

}  // namespace sim::scenario
