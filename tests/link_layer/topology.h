// Records set up as topology discovery leaves them, to drive the link layer
// operations directly, and views of their register trace.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

#include "common/host_block.h"
#include "sim/scenario.h"
#include "sim/trace.h"

namespace linklayer_test {

// Bus numbers and functions of the fixed port wiring.
constexpr std::uint8_t kS0 = 0xFF;  // socket 0's bus
constexpr std::uint8_t kS1 = 0xFE;  // socket 1's bus
constexpr std::uint8_t kHubBus = 0;

// The platform as discovery found it. Defaults: both sockets and the hub
// present, all six link ends active and ready, socket 0 port 0 <-> hub port 0,
// socket 1 port 0 <-> hub port 1, socket 0 port 1 <-> socket 1 port 1; the boot
// processor on socket 0.
struct Topology {
    std::uint8_t hubRevision = 0x14;
    bool socket1Present = true;
    bool hubPortActive[2] = {true, true};
    bool socketLinkActive = true;  // socket 0 port 1 and socket 1 port 1
    bool reduced = false;          // reduced topology: the socket-to-socket ports stay unpaired
    std::uint8_t bootSocket = 0;
    std::uint8_t socketNodeId[2] = {0x08, 0x10};
};

void Discover(TopologyContext* ctx, const Topology& t);

// InitContext, Discover, then body, over a plain register file made from s.
sim::RunResult Call(const sim::Scenario& s, const Topology& t, const std::function<void(TopologyContext*)>& body);

// One configuration access, as the trace shows it.
struct Access {
    char dir;
    unsigned width;
    unsigned bus, dev, fn, off;
    std::uint32_t value;
    bool operator==(const Access&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Access& a);

inline Access R(unsigned width, unsigned bus, unsigned dev, unsigned fn, unsigned off, std::uint32_t value) {
    return {'r', width, bus, dev, fn, off, value};
}
inline Access W(unsigned width, unsigned bus, unsigned dev, unsigned fn, unsigned off, std::uint32_t value) {
    return {'w', width, bus, dev, fn, off, value};
}

// The register accesses of a run after the context set-up, without the
// hub's scratch registers (status, error, revision stamp).
std::vector<Access> Accesses(const sim::RunResult& r);
// The same, cut at every write of the StatusRegister: section 0 comes before
// the first progress code, section n after the n-th.
std::vector<std::vector<Access>> Sections(const sim::RunResult& r);
// The writes among the accesses.
std::vector<Access> Writes(const std::vector<Access>& accesses);

}  // namespace linklayer_test
