// The register state the platform holds after a given boot: every function's
// configuration space as reads return it, the module's last write to each
// register, and the catalogue's view of it for `linksim regs`.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "regs/catalog.h"
#include "sim/model/boots.h"
#include "sim/scenario/lspci.h"
#include "sim/scenario/notation.h"
#include "sim/scenario/scenario.h"

namespace sim::reports {

// The module's last write to a dword.
struct LastWrite {
    unsigned boot = 0;         // from 1
    std::size_t event = 0;     // index into that boot's events
    std::uint32_t status = 0;  // the StatusRegister when it was written
};
using DwordKey = std::tuple<std::uint8_t, std::uint8_t, std::uint8_t, std::uint16_t>;

struct RegisterState {
    model::BootLog log;            // the boots that ran, up to boot `boot`
    unsigned boot = 0;             // the state is the one the run of this boot left, before any reset; 0: power-on
    bool cut = false;              // the boots were stopped after that boot, as asked, rather than ending there
    scenario::ConfigSpace spaces;  // every function the platform holds that does not read all ones, as reads return it
    std::map<DwordKey, LastWrite> writes;  // in boots 1..boot

    std::optional<LastWrite> WriterOf(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn, std::uint16_t off) const;
    // The bytes at off (width 8, 16, 32 or 64), little-endian; nullopt when the function is not held.
    std::optional<std::uint64_t> Value(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn, std::uint16_t off,
                                       unsigned width) const;
};

// Boots the scenario as `linksim boot` does and keeps the state after boot
// after (nullopt: the last boot; 0: the power-on state, nothing run). Throws
// ScenarioError when the boots end before that boot, naming how they ended.
RegisterState StateAfterBoot(const scenario::Scenario& scenario, std::optional<unsigned> after,
                             const model::BootOptions& options);

// One register to show: a catalogue row in a function the platform holds, or a bare offset.
struct RegisterRow {
    std::uint8_t bus = 0, dev = 0, fn = 0;
    std::uint16_t off = 0;
    unsigned width = 32;
    const linkinit::regs::RegisterInfo* reg = nullptr;
    std::uint64_t value = 0;
    std::optional<LastWrite> written;
};

// A register as setpci addresses it: "0x9c.l", "9c.w", "c0" (hex offset, an
// optional width .b/.w/.l), or a name of the catalogue (any case, a per-port
// register with or without "[n]").
struct RegisterAddress {
    std::optional<std::uint16_t> offset;
    std::optional<unsigned> width;
    std::string name;
};
// Throws InputError naming the text: a malformed offset, or an unknown name with the nearest ones.
RegisterAddress ParseRegisterAddress(const std::string& text);

// The rows of the functions selector matches (all functions without one):
// each named register of the catalogue, or those address picks. Throws
// InputError when the selector matches no function the platform holds.
std::vector<RegisterRow> SelectRegisters(const RegisterState& state,
                                         const std::optional<scenario::BdfSelector>& selector,
                                         const std::optional<RegisterAddress>& address);

// "0x06c.l 0x00802080  PhyControl: ...": the text form without the function.
std::string RowText(const RegisterRow& row);
void WriteRegisters(std::ostream& out, const RegisterState& state, const std::vector<RegisterRow>& rows,
                    const std::string& scenario_name);
void WriteRegistersJsonl(std::ostream& out, const RegisterState& state, const std::vector<RegisterRow>& rows);

// Where the state came from, for a report's first line: "after boot 4 of 4 (complete after 4 boots ...)".
std::string StateOrigin(const RegisterState& state);
// "last written in boot 3, event 120 (phase A6 step 02 ...)" or "never written by the module".
std::string WriterText(const std::optional<LastWrite>& w);
// {"boot": B, "event": E (from 1), "status": S}, or null.
nlohmann::ordered_json LastWriteJson(const std::optional<LastWrite>& w);

}  // namespace sim::reports
