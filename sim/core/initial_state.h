// What a run starts from: the registers before the module's first access, and
// the HostBlock its caller hands it, with where the block lies. A scenario
// (sim/scenario/scenario.h) is both, read from a file; core builds from these alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/core/trace.h"

namespace sim::core {

struct InitialDword {
    std::uint8_t bus, dev, fn;
    std::uint16_t off;
    std::uint32_t value;
};

struct CpuState {
    std::uint32_t apic_id_register = 0;
    std::uint8_t topology_shift = 0;
    std::uint32_t apic_base_msr = 0xFEE00900;
    // Where [cpu] gives each key, 0 when it is absent (for messages, and the
    // platform model keeps an interrupt controller id the scenario gives).
    std::size_t apic_id_line = 0, topology_shift_line = 0, apic_base_line = 0;
};

// The register file's starting state: every byte not given is default_byte.
struct InitialState {
    CpuState cpu;
    std::uint8_t default_byte = 0;
    std::vector<InitialDword> dwords;
};

// The block one run of the module is called with, at its 32-bit address.
struct EntryBlock {
    std::uint32_t host_block_address = 0x00100000;
    HostBlockBytes host_block{};

    // The configuration window's base, as the block's first field gives it.
    std::uint32_t ConfigBase() const {
        return static_cast<std::uint32_t>(host_block[0]) | static_cast<std::uint32_t>(host_block[1]) << 8 |
               static_cast<std::uint32_t>(host_block[2]) << 16 | static_cast<std::uint32_t>(host_block[3]) << 24;
    }
};

}  // namespace sim::core
