// Shared set-up of the hub protocol tests: records as discovery leaves them,
// one operation called on them, and the register trace it produced.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

#include "common/host_block.h"
#include "sim/scenario.h"
#include "sim/trace.h"

namespace hubtest {

constexpr std::uint8_t kHubBus = 0;

// What discovery would have found.
struct Topology {
    bool socketPresent[2] = {true, true};
    std::uint16_t socketDevice[2] = {0x2C40, 0x2C40};
    std::uint8_t socketRevision[2] = {5, 5};
    std::uint8_t socketNodeId[2] = {0, 1};
    std::uint8_t bootSocket = 0;  // 0 or 1; 0xFF: no boot socket flag at all
    bool hubPresent = true;
    std::uint8_t hubRevision = 0x13;
    std::uint8_t hubNodeId = 2;
    bool hubPortActive[2] = {true, true};
    std::uint8_t reducedTopology = 0;
};

// One configuration access, as compared by the tests.
struct Access {
    char dir;
    std::uint8_t bus, dev, fn;
    std::uint16_t off;
    std::uint32_t value;
    bool operator==(const Access&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Access& a);
inline Access R(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn, std::uint16_t off, std::uint32_t value) {
    return {'r', bus, dev, fn, off, value};
}
inline Access W(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn, std::uint16_t off, std::uint32_t value) {
    return {'w', bus, dev, fn, off, value};
}

// Fills the records of ctx the way discovery does for t.
void Discover(TopologyContext* ctx, const Topology& t);

// InitContext, the records of t, then op; over the plain platform of s.
sim::RunResult Call(const sim::Scenario& s, const Topology& t, const std::function<void(TopologyContext*)>& op);

// The configuration accesses of a run, without those of the scratch registers
// (revision stamp, StatusRegister).
std::vector<Access> Accesses(const sim::RunResult& r);
// Only the accesses to one register.
std::vector<Access> AccessesTo(const sim::RunResult& r, std::uint8_t bus, std::uint8_t dev, std::uint8_t fn,
                               std::uint16_t off);
// The step byte (bits 23:16) of every StatusRegister write, and the whole values.
std::vector<std::uint8_t> Steps(const sim::RunResult& r);

}  // namespace hubtest
