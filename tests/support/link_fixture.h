// Records set up as discovery leaves them, one operation called on them, and
// views of the register trace it produced: the shared set-up of the link
// layer, link speed and hub protocol tests. The areas differ in what discovery
// found by default and in what they compare; each has its preset below.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

#include "common/host_block.h"
#include "sim/core/platform.h"
#include "sim/core/trace.h"
#include "sim/scenario/scenario.h"

namespace linkfixture {

constexpr std::uint8_t kHubBus = 0;
constexpr std::uint8_t kBus[2] = {0xFF, 0xFE};  // socket 0, socket 1

// How the port records are filled.
enum class Wiring : std::uint8_t {
    // Every port's functions written by the fixture; a port is active as its
    // flag says (hubPortActive, crossLink) even when left unpaired.
    kFixedSlots,
    // The firmware's fixed port wiring (no register access); only the linked
    // ports are active.
    kPortTables,
};

// What discovery would have found, and how the records are filled. Socket i
// port 0 leads to hub port i; the sockets meet through their ports 1 (unless
// reducedTopology is 1 or crossLink is false).
struct Topology {
    bool socketPresent[2] = {true, true};
    std::uint16_t socketDevice[2] = {0x2C40, 0x2C40};
    std::uint8_t socketRevision[2] = {5, 5};
    std::uint8_t socketNodeId[2] = {0, 1};
    std::uint8_t bootSocket = 0;  // 0 or 1; 0xFF: no socket carries the flag
    bool hubPresent = true;
    std::uint16_t hubDevice = 0x3406;
    std::uint8_t hubRevision = 0x13;
    std::uint8_t hubNodeId = 2;
    bool hubPortActive[2] = {true, true};
    bool crossLink = true;
    std::uint8_t reducedTopology = 0;
    std::uint8_t minRatio[2][2] = {{18, 18}, {18, 18}};
    std::uint8_t maxRatio[2][2] = {{24, 24}, {24, 24}};
    std::uint8_t linkReady = 1;

    Wiring wiring = Wiring::kPortTables;
    std::uint8_t curRatio = 18;           // of every socket port
    std::uint16_t socketDeviceBits = 0;   // ORed into the socket device ids (kPortTables)
    bool setNodeIds = true;               // socketNodeId and hubNodeId into the records
    bool setRatioLimits = false;          // minRatio and maxRatio into the records
    bool bootFlagOfAbsentSockets = true;  // an absent socket's boot flag written too (kPortTables)
};

// Fills the records of ctx the way discovery does for t.
void Discover(TopologyContext* ctx, const Topology& t);

// InitContext, the records of t, then op, over platform (the plain platform of s when null).
sim::core::RunResult Call(const sim::scenario::Scenario& s, const Topology& t,
                          const std::function<void(TopologyContext*)>& op, sim::core::Platform* platform = nullptr);

// One configuration access, as compared by the tests; width is 0 when not recorded.
struct Access {
    char dir;
    std::uint8_t width;
    std::uint8_t bus, dev, fn;
    std::uint16_t off;
    std::uint32_t value;
    bool operator==(const Access&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Access& a);

enum class Width : std::uint8_t { kRecorded, kNotRecorded };

// The configuration accesses of a run, without those of the hub's scratch
// registers (status, error, revision stamp).
std::vector<Access> Accesses(const sim::core::RunResult& r, Width width);
// The same, cut at every write of the StatusRegister: section 0 comes before
// the first progress code, section n after the n-th.
std::vector<std::vector<Access>> Sections(const sim::core::RunResult& r, Width width);
// Only the accesses to one register.
std::vector<Access> AccessesTo(const sim::core::RunResult& r, Width width, std::uint8_t bus, std::uint8_t dev,
                               std::uint8_t fn, std::uint16_t off);

// The physical-layer function of a port.
struct Phy {
    std::uint8_t bus, dev, fn;
};
inline Phy SocketPhy(unsigned socket, unsigned port) {
    return {kBus[socket], 2, static_cast<std::uint8_t>(port ? 5 : 1)};
}
inline Phy HubPhy(unsigned port) { return {kHubBus, 13, static_cast<std::uint8_t>(port)}; }
void SetDword(sim::scenario::Scenario& s, const Phy& p, std::uint16_t off, std::uint32_t value);

enum class StepsOf : std::uint8_t { kEveryWrite, kChanges };
// The step byte (bits 23:16) of every StatusRegister write, or only of those
// that changed it to a non-zero step.
std::vector<std::uint8_t> Steps(const sim::core::RunResult& r, StepsOf which);

}  // namespace linkfixture

// The link layer tests: the fixture writes every port's functions (ports
// active as flagged even when unpaired), hub revision 0x14, socket node ids
// 0x08 and 0x10, hub node id 0; accesses with their width.
namespace linklayer_test {

using linkfixture::Access;
using linkfixture::Call;
using linkfixture::Discover;

constexpr std::uint8_t kS0 = linkfixture::kBus[0];  // socket 0's bus
constexpr std::uint8_t kS1 = linkfixture::kBus[1];  // socket 1's bus
constexpr std::uint8_t kHubBus = linkfixture::kHubBus;

struct Topology : linkfixture::Topology {
    Topology() {
        wiring = linkfixture::Wiring::kFixedSlots;
        hubRevision = 0x14;
        socketNodeId[0] = 0x08;
        socketNodeId[1] = 0x10;
        hubNodeId = 0;
    }
};

// The link layer's tests write accesses as plain numbers: narrowed here, once.
inline Access Make(char dir, unsigned width, unsigned bus, unsigned dev, unsigned fn, unsigned off,
                   std::uint32_t value) {
    return {dir,
            static_cast<std::uint8_t>(width),
            static_cast<std::uint8_t>(bus),
            static_cast<std::uint8_t>(dev),
            static_cast<std::uint8_t>(fn),
            static_cast<std::uint16_t>(off),
            value};
}
inline Access R(unsigned width, unsigned bus, unsigned dev, unsigned fn, unsigned off, std::uint32_t value) {
    return Make('r', width, bus, dev, fn, off, value);
}
inline Access W(unsigned width, unsigned bus, unsigned dev, unsigned fn, unsigned off, std::uint32_t value) {
    return Make('w', width, bus, dev, fn, off, value);
}
inline std::vector<Access> Accesses(const sim::core::RunResult& r) {
    return linkfixture::Accesses(r, linkfixture::Width::kRecorded);
}
inline std::vector<std::vector<Access>> Sections(const sim::core::RunResult& r) {
    return linkfixture::Sections(r, linkfixture::Width::kRecorded);
}
// The writes among the accesses.
inline std::vector<Access> Writes(const std::vector<Access>& accesses) {
    std::vector<Access> out;
    for (const Access& a : accesses)
        if (a.dir == 'w') out.push_back(a);
    return out;
}

}  // namespace linklayer_test

// The link speed tests: the firmware's port wiring, hub device 0x3C00, the
// ports' ratio limits from the topology, node ids left as set up; 32-bit
// accesses with their width; the steps that changed.
namespace speedtest {

using linkfixture::Access;
using linkfixture::Call;
using linkfixture::Discover;
using linkfixture::HubPhy;
using linkfixture::kBus;
using linkfixture::kHubBus;
using linkfixture::Phy;
using linkfixture::SetDword;
using linkfixture::SocketPhy;

struct Topology : linkfixture::Topology {
    Topology() {
        hubDevice = 0x3C00;
        setNodeIds = false;
        setRatioLimits = true;
    }
};

inline Access R(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn, std::uint16_t off, std::uint32_t value) {
    return {'r', 32, bus, dev, fn, off, value};
}
inline Access W(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn, std::uint16_t off, std::uint32_t value) {
    return {'w', 32, bus, dev, fn, off, value};
}
inline Access R(const Phy& p, std::uint16_t off, std::uint32_t value) { return R(p.bus, p.dev, p.fn, off, value); }
inline Access W(const Phy& p, std::uint16_t off, std::uint32_t value) { return W(p.bus, p.dev, p.fn, off, value); }

inline std::vector<Access> Accesses(const sim::core::RunResult& r) {
    return linkfixture::Accesses(r, linkfixture::Width::kRecorded);
}
// Only the accesses to one register, or to one function.
inline std::vector<Access> AccessesTo(const sim::core::RunResult& r, std::uint8_t bus, std::uint8_t dev,
                                      std::uint8_t fn, std::uint16_t off) {
    return linkfixture::AccessesTo(r, linkfixture::Width::kRecorded, bus, dev, fn, off);
}
inline std::vector<Access> AccessesTo(const sim::core::RunResult& r, const Phy& p, std::uint16_t off) {
    return AccessesTo(r, p.bus, p.dev, p.fn, off);
}
std::vector<Access> AccessesOf(const sim::core::RunResult& r, const Phy& p);
// The values written to one register.
std::vector<std::uint32_t> Writes(const sim::core::RunResult& r, const Phy& p, std::uint16_t off);
// The step byte (bits 23:16) of every StatusRegister write that changed it.
inline std::vector<std::uint8_t> Steps(const sim::core::RunResult& r) {
    return linkfixture::Steps(r, linkfixture::StepsOf::kChanges);
}
// Every StatusRegister write, whole.
std::vector<std::uint32_t> Status(const sim::core::RunResult& r);

}  // namespace speedtest

// The hub protocol tests: the firmware's port wiring, socket device ids with
// bits 2:1 set, port ratio 24, node ids 0, 1 and 2, no boot flag on an absent
// socket; accesses without their width; the step of every status write.
namespace hubtest {

using linkfixture::Access;
using linkfixture::Call;
using linkfixture::Discover;
using linkfixture::kHubBus;

struct Topology : linkfixture::Topology {
    Topology() {
        curRatio = 24;
        socketDeviceBits = 6;
        bootFlagOfAbsentSockets = false;
    }
};

inline Access R(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn, std::uint16_t off, std::uint32_t value) {
    return {'r', 0, bus, dev, fn, off, value};
}
inline Access W(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn, std::uint16_t off, std::uint32_t value) {
    return {'w', 0, bus, dev, fn, off, value};
}
inline std::vector<Access> Accesses(const sim::core::RunResult& r) {
    return linkfixture::Accesses(r, linkfixture::Width::kNotRecorded);
}
inline std::vector<Access> AccessesTo(const sim::core::RunResult& r, std::uint8_t bus, std::uint8_t dev,
                                      std::uint8_t fn, std::uint16_t off) {
    return linkfixture::AccessesTo(r, linkfixture::Width::kNotRecorded, bus, dev, fn, off);
}
inline std::vector<std::uint8_t> Steps(const sim::core::RunResult& r) {
    return linkfixture::Steps(r, linkfixture::StepsOf::kEveryWrite);
}

}  // namespace hubtest
