// Shared set-up of the link speed tests: records as discovery leaves them, one
// operation called on them, and views of the register trace it produced.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

#include "common/host_block.h"
#include "sim/platform.h"
#include "sim/scenario.h"
#include "sim/trace.h"

namespace speedtest {

constexpr std::uint8_t kHubBus = 0;
constexpr std::uint8_t kBus[2] = {0xFF, 0xFE};  // socket 0, socket 1

// What discovery would have found. Socket i port 0 leads to hub port i; the
// sockets meet through their ports 1 (unless reduced or crossLink is false).
struct Topology {
    bool socketPresent[2] = {true, true};
    std::uint16_t socketDevice[2] = {0x2C40, 0x2C40};
    std::uint8_t socketRevision[2] = {5, 5};
    std::uint8_t bootSocket = 0;  // 0 or 1; 0xFF: no socket carries the flag
    bool hubPresent = true;
    std::uint8_t hubRevision = 0x13;
    bool hubPortActive[2] = {true, true};
    bool crossLink = true;
    std::uint8_t reducedTopology = 0;
    std::uint8_t minRatio[2][2] = {{18, 18}, {18, 18}};
    std::uint8_t maxRatio[2][2] = {{24, 24}, {24, 24}};
    std::uint8_t linkReady = 1;
};

// One configuration access, as compared by the tests.
struct Access {
    char dir;
    std::uint8_t width;
    std::uint8_t bus, dev, fn;
    std::uint16_t off;
    std::uint32_t value;
    bool operator==(const Access&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Access& a);
inline Access R(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn, std::uint16_t off, std::uint32_t value) {
    return {'r', 32, bus, dev, fn, off, value};
}
inline Access W(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn, std::uint16_t off, std::uint32_t value) {
    return {'w', 32, bus, dev, fn, off, value};
}

// The physical-layer function of a port.
struct Phy {
    std::uint8_t bus, dev, fn;
};
inline Phy SocketPhy(unsigned socket, unsigned port) {
    return {kBus[socket], 2, static_cast<std::uint8_t>(port ? 5 : 1)};
}
inline Phy HubPhy(unsigned port) { return {kHubBus, 13, static_cast<std::uint8_t>(port)}; }
inline Access R(const Phy& p, std::uint16_t off, std::uint32_t value) { return R(p.bus, p.dev, p.fn, off, value); }
inline Access W(const Phy& p, std::uint16_t off, std::uint32_t value) { return W(p.bus, p.dev, p.fn, off, value); }
void SetDword(sim::Scenario& s, const Phy& p, std::uint16_t off, std::uint32_t value);

// Fills the records of ctx the way discovery does for t.
void Discover(TopologyContext* ctx, const Topology& t);

// InitContext, the records of t, then op, over platform (the plain platform of s when null).
sim::RunResult Call(const sim::Scenario& s, const Topology& t, const std::function<void(TopologyContext*)>& op,
                    sim::Platform* platform = nullptr);

// The configuration accesses of a run, without those of the scratch registers
// (revision stamp, StatusRegister).
std::vector<Access> Accesses(const sim::RunResult& r);
// Only the accesses to one register, or to one function.
std::vector<Access> AccessesTo(const sim::RunResult& r, std::uint8_t bus, std::uint8_t dev, std::uint8_t fn,
                               std::uint16_t off);
std::vector<Access> AccessesTo(const sim::RunResult& r, const Phy& p, std::uint16_t off);
std::vector<Access> AccessesOf(const sim::RunResult& r, const Phy& p);
// The values written to one register.
std::vector<std::uint32_t> Writes(const sim::RunResult& r, const Phy& p, std::uint16_t off);
// The step byte (bits 23:16) of every StatusRegister write that changed it.
std::vector<std::uint8_t> Steps(const sim::RunResult& r);
// Every StatusRegister write, whole.
std::vector<std::uint32_t> Status(const sim::RunResult& r);

}  // namespace speedtest
