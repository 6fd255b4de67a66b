// Small platforms for the discovery tests, and runs of the discovery phases alone.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/host_block.h"
#include "sim/core/trace.h"
#include "sim/scenario/scenario.h"

namespace discovery_test {

constexpr std::uint8_t kBus0 = 0xFF;  // socket 0
constexpr std::uint8_t kBus1 = 0xFE;  // socket 1

// The plain full platform: both sockets (device 0x2C40 revision 5, D0:F0 0xC0
// configured), the hub (revision 0x13), the three links up and ready, socket
// port 0 of each socket leading to the hub, socket node ids 0 and 1.
sim::scenario::Scenario FullPlatform();

// Marks a socket absent (vendor register 0xFFFF).
void RemoveSocket(sim::scenario::Scenario& s, unsigned socket);

// Physical layer of one port: (bus, dev, fn) of its phy function.
struct Phy {
    std::uint8_t bus, dev, fn;
};
Phy SocketPhy(unsigned socket, unsigned port);
Phy HubPhy(unsigned port);

// Link status of a port: up, ready bit (0 or 1); hub ports at 0x840, socket ports at 0x80.
void SetLink(sim::scenario::Scenario& s, const Phy& phy, bool up, bool ready);

// Phases 0xA0 to 0xA4 as the entry point runs them (phase reports included),
// stopping after `phases` of them (5: all of discovery); then `then`, if given.
sim::core::RunResult Discover(const sim::scenario::Scenario& s, int phases = 5,
                              const std::function<void(TopologyContext*)>& then = {});

// The step codes reported during one phase, in order.
std::vector<std::uint8_t> StepsOf(const sim::core::RunResult& r, std::uint8_t phase);

// Configuration accesses other than those of the StatusRegister, as "r32 ff:02.1 080 = 0x..." lines.
std::vector<std::string> Accesses(const sim::core::RunResult& r);

// The accesses (as Accesses gives them) that `body` makes after the first `phases` phases.
std::vector<std::string> AccessesAfter(const sim::scenario::Scenario& s, int phases,
                                       const std::function<void(TopologyContext*)>& body);
// The StatusRegister writes that `body` makes after the first `phases` phases.
std::vector<std::uint32_t> StatusAfter(const sim::scenario::Scenario& s, int phases,
                                       const std::function<void(TopologyContext*)>& body);

// The address inside the run's block of a record of the context.
std::uint32_t AddressIn(const sim::core::RunResult& r, const void* record);

}  // namespace discovery_test
