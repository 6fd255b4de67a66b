// Runs the flat image instruction by instruction on an emulated 32-bit x86
// processor against the same simulated platform as the host build.
//
// The emulated machine holds only what the image may touch:
//   - the image, read and execute only, at its link address;
//   - the RAM of its writable table, read-write;
//   - a stack, read-write, with an unmapped guard page below it;
//   - the HostBlock, read-write, at the scenario's address;
//   - the configuration window (256 MiB at the block's configBase) and the
//     interrupt controller page (at the base in MSR 0x1B), both forwarded to a
//     sim::core::Machine, so every access keeps its width and lands in the trace.
// The table and the stack start filled with 0xA5, as nothing clears RAM
// before the module runs.
// Any other access, an access to the bytes that share a page with the block
// or the table but are not part of them, a write to the image, execution
// outside the image, a port input, a port output wider than a byte, or more
// instructions than the budget ends the run as a fault whose message names
// the address, the access and the instruction pointer.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "emu/image.h"
#include "sim/core/platform.h"
#include "sim/core/trace.h"
#include "sim/scenario/scenario.h"

namespace emu {

// The emulated machine cannot be laid out for this scenario: two regions
// (block, image, table, device windows) would share memory.
class LayoutError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The instruction behind one event of the trace, and the instructions
// executed up to and including it (counted as in ImageStats).
struct AccessSite {
    std::uint32_t ip = 0;
    std::uint64_t instructions = 0;
};

struct ImageOptions {
    // Instructions allowed before the run is stopped as a fault.
    std::uint64_t instruction_budget = 20'000'000;
    // When set: instructions executed at each address, counted as in ImageStats.
    std::map<std::uint32_t, std::uint64_t>* profile = nullptr;
    // When set: called before every access of the image to the platform, with
    // the HostBlock's bytes as the module has them at that moment.
    std::function<void(const sim::core::HostBlockBytes&)> before_access;
    // When set: filled with one site per event of the trace, in order.
    std::vector<AccessSite>* sites = nullptr;
};

// What the processor did besides the trace.
struct ImageStats {
    // Instructions executed by the image. A repeated string instruction
    // (rep stos and the like) counts once, as the processor retires it.
    std::uint64_t instructions = 0;
    std::uint32_t entry_esp = 0;   // ESP at the first instruction of LinkInitEntry
    std::uint32_t lowest_esp = 0;  // the lowest ESP seen during the run
    std::uint32_t PeakStack() const { return entry_esp - lowest_esp; }
};

struct ImageRun {
    sim::core::RunResult result;  // same events, end and block bytes as the host engine gives
    ImageStats stats;
};

// One call of LinkInitEntry in the image with the scenario's HostBlock at its
// address, against platform. Throws LayoutError before anything runs when the
// regions collide.
//
// Each thread keeps the emulated machines of the last few images it ran, so
// that a run translates none of the image's code again: the image is mapped
// read-only and executable once, and between runs the registers return to
// their power-on values and the block, the table, the stack and the pages of
// the scenario are set afresh. A run gives exactly what a fresh machine gives.
ImageRun RunImageEngine(const Image& image, const sim::scenario::Scenario& scenario, sim::core::Platform& platform,
                        const ImageOptions& options = {});

// The same over the platform the scenario describes (sim::model::MakePlatform).
ImageRun RunImageEngine(const Image& image, const sim::scenario::Scenario& scenario, const ImageOptions& options = {});

}  // namespace emu
