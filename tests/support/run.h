// Test helpers: small scenarios built in code, one host run, and views of the trace.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/host_block.h"
#include "sim/core/host_engine.h"
#include "sim/core/trace.h"
#include "sim/scenario/scenario.h"

namespace support {

constexpr std::uint32_t kConfigBase = 0xE0000000;
constexpr std::uint8_t kSocket0Bus = 0xFF;
constexpr std::uint8_t kSocket1Bus = 0xFE;

// An empty platform (every register reads 0) with the block at 0x100000,
// configBase 0xE0000000 and socket 0 on bus 0xFF.
sim::scenario::Scenario BaseScenario();

// Sets (or replaces) the initial dword of one register.
void SetDword(sim::scenario::Scenario& s, std::uint8_t bus, std::uint8_t dev, std::uint8_t fn, std::uint16_t off,
              std::uint32_t value);

// The block bytes of a scenario as a HostBlock, to set options by name.
HostBlock& Block(sim::scenario::Scenario& s);
const HostBlock& Block(const sim::core::RunResult& r);

sim::core::RunResult Run(const sim::scenario::Scenario& s);

// A field of a packed record as a value: the test macros bind their arguments
// to references, and a reference to a misaligned field is undefined behaviour.
template <typename T>
constexpr T Value(T field) {
    return field;
}

// Views of a trace.
std::vector<sim::core::Event> Cfg(const sim::core::RunResult& r, char dir, std::uint8_t bus, std::uint8_t dev,
                                  std::uint8_t fn, std::uint16_t off);
std::vector<std::uint32_t> CfgWriteValues(const sim::core::RunResult& r, std::uint8_t bus, std::uint8_t dev,
                                          std::uint8_t fn, std::uint16_t off);
std::vector<sim::core::Event> CfgWrites(const sim::core::RunResult& r);
// Every byte sent to an I/O port, with the port.
std::vector<std::pair<std::uint16_t, std::uint8_t>> PortWrites(const sim::core::RunResult& r);
// The bytes sent to port 0x80 (or another port).
std::vector<std::uint8_t> ProgressCodes(const sim::core::RunResult& r, std::uint16_t port = 0x80);
// Every value written to the StatusRegister (D20:F1 0x9C on bus 0).
std::vector<std::uint32_t> StatusWrites(const sim::core::RunResult& r);
// The final value of a register as the run left it (last write, else the initial value in s).
std::uint32_t FinalDword(const sim::scenario::Scenario& s, const sim::core::RunResult& r, std::uint8_t bus,
                         std::uint8_t dev, std::uint8_t fn, std::uint16_t off);

std::string Describe(const std::vector<sim::core::Event>& events);

}  // namespace support
