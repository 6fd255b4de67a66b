// A scenario: one platform and what the caller hands the module.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <toml.hpp>
#include <vector>

#include "sim/core/initial_state.h"
#include "sim/core/trace.h"
#include "sim/scenario/input.h"
#include "sim/scenario/platform_desc.h"
#include "sim/scenario/toml_values.h"

namespace sim::scenario {

// How booting boot after boot can end, as boots_end names it below (in the
// order of model::BootsEnd).
inline constexpr const char* kBootsEndNames[] = {"complete",           "degraded",    "fatal",
                                                 "reset-loop",         "boot-limit",  "stopped",
                                                 "halt-without-reset", "bad-request", "fault"};

// What a bundled scenario says its run ends with ([expect] table); checked by the tests.
struct Expectation {
    std::optional<std::string> end;             // "return", "fatal" or "halt"
    std::optional<std::uint8_t> last_progress;  // the last byte on the progress port
    std::optional<std::uint32_t> reset_request;
    std::optional<std::uint8_t> reset_kind;
    // Scenarios with a [platform] table are booted boot after boot; the keys
    // above then describe the last boot.
    std::optional<unsigned> boots;         // how many boots ran
    std::optional<std::string> boots_end;  // how the boots ended: "complete", "fatal", "reset-loop", ...
    // [platform] scenarios only, as the boots left the platform:
    std::optional<std::uint8_t> final_speed;       // the final link speed (0: unknown)
    std::map<std::string, std::string> links;      // link key -> "ready", "up, not ready", "down", "not cabled"
    std::map<std::string, std::uint8_t> node_ids;  // node name -> the node id the module formed
    struct Register {
        unsigned boot = 0;  // after this boot, as the register reads back
        std::uint8_t bus = 0, dev = 0, fn = 0;
        std::uint16_t off = 0;
        std::uint32_t mask = 0xFFFFFFFF, value = 0;
        unsigned line = 0;
    };
    std::vector<Register> registers;
    unsigned line = 0;                          // the table's line in the file
    std::map<std::string, unsigned> key_lines;  // each key's line ("expect.boots" -> 12)
};

// A scenario is the state a run starts from and the block it is called with
// (cpu, default_byte, dwords; host_block_address, host_block), and more:
struct Scenario : core::InitialState, core::EntryBlock {
    std::string name;
    std::string source = "<scenario>";  // file name, for messages
    // The [platform] table of the platform-model form, parsed for the model.
    std::optional<PlatformDesc> platform;
    // The same table as written, for tools that change it and parse it again
    // (Revalidate). Shared between copies, so that copying a scenario for a
    // run copies no tree; a tool that changes it changes a copy of its own.
    std::shared_ptr<const toml::value> platform_table;
    std::optional<Expectation> expect;

    void SetField(const std::string& name, std::uint64_t value);  // a HostBlock field by name
};

// Deepest nesting of tables, arrays, inline tables and dotted keys a
// scenario may have; checked before the TOML parser, which recurses.
constexpr unsigned kMaxNesting = 64;

// How the loader hands the text to toml11. kLean, the default, reads the
// [registers] dwords array itself and drops the comments, so that toml11
// builds no value per row; kWholeTree gives toml11 the text as written. Both
// give the same scenario and the same messages (a test holds them alike).
enum class ScenarioReader { kLean, kWholeTree };

// Parses a whole scenario: the text must be UTF-8, every key known and every
// value in range, the [platform] table valid, and the layout one both engines
// simulate alike (sim/scenario/layout.h). Throws ScenarioError.
Scenario ParseScenario(const std::string& text, const std::string& source,
                       ScenarioReader reader = ScenarioReader::kLean);
// After a scenario was changed in place (a sweep's values, boot --set): parses
// its [platform] table again (unless the caller knows that neither the table
// nor socket0Bus changed) and checks the layout again, as ParseScenario does.
// Throws ScenarioError.
void Revalidate(Scenario& scenario, bool platform_changed = true);
// The same for a file ("-": standard input), read through ReadInput; throws InputError.
Scenario LoadScenario(const std::string& path);

}  // namespace sim::scenario
