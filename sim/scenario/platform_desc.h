// The platform-model form of a scenario: which sockets, hub and links exist,
// what they support, and the faults to inject. Parsed from the [platform]
// table with the rest of the scenario; the platform model (sim/model/)
// derives every power-on register value from it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <toml.hpp>
#include <vector>

namespace sim::scenario {

// Node indexes, as in the module's records.
constexpr unsigned kSocket0 = 0;
constexpr unsigned kSocket1 = 1;
constexpr unsigned kHub = 2;

// The three links the board can cable.
enum class LinkId : unsigned {
    kSocket0Hub = 0,      // socket 0 port 0 <-> hub port 0
    kSocket1Hub = 1,      // socket 1 port 0 <-> hub port 1
    kSocket0Socket1 = 2,  // socket 0 port 1 <-> socket 1 port 1
};
constexpr unsigned kLinkCount = 3;

struct LinkEnd {
    unsigned node;  // kSocket0, kSocket1, kHub
    unsigned port;  // 0 or 1
    bool operator==(const LinkEnd&) const = default;
};

// The key of a link in [platform.links], e.g. "socket0-hub".
const char* LinkKey(LinkId id);
std::array<LinkEnd, 2> LinkEnds(LinkId id);  // socket end first
const char* NodeName(unsigned node);         // "socket0", "socket1", "hub"

struct SocketPortDesc {
    std::uint8_t min_ratio = 18;
    std::uint8_t max_ratio = 24;
    std::uint8_t capabilities = 5;  // bits 14:12 of the link state register
};

struct SocketDesc {
    bool present = true;
    std::uint16_t device_id = 0x2C40;
    std::uint8_t revision = 5;
    std::uint8_t node_id = 0;
    std::uint8_t warm_reset_seed = 0x03;  // bits 7:0 of D0:F0 0xC0 at power-on
    std::array<SocketPortDesc, 2> ports{};
};

struct HubDesc {
    std::uint16_t device_id = 0x4A10;
    std::uint8_t revision = 0x13;
    std::uint8_t strap_speed = 1;  // LinkSpeed the straps select at power-on
    std::uint8_t node_id = 2;
    std::array<std::uint8_t, 2> port_capabilities{5, 5};
};

struct LinkDesc {
    bool cabled = false;
    std::uint8_t window_low = 0x00;  // calibration window, inclusive
    std::uint8_t window_high = 0xFF;
    std::uint32_t edge_error_a = 0;  // error words the hub reports just outside the window
    std::uint32_t edge_error_b = 0;
};

// One configuration register: bus, device, function, dword offset.
struct RegisterKey {
    std::uint8_t bus = 0, dev = 0, fn = 0;
    std::uint16_t off = 0;
};

struct FaultDesc {
    enum class Type { kLinkNeverTrains, kLinkNeverReady, kStopsAnswering, kStuckBit } type{};
    LinkId link{};            // the link faults
    unsigned node = 0;        // kStopsAnswering
    unsigned after_boot = 0;  // kStopsAnswering: answers in boots 1..after_boot only
    RegisterKey reg{};        // kStuckBit
    std::uint8_t bit = 0;     // kStuckBit
    bool value = false;       // kStuckBit
};

struct PlatformDesc {
    std::optional<unsigned> boot_socket;  // sets the processor's package id when given
    std::array<SocketDesc, 2> sockets{};
    HubDesc hub;
    std::array<LinkDesc, kLinkCount> links{};
    std::vector<FaultDesc> faults;

    const LinkDesc& Link(LinkId id) const { return links[static_cast<unsigned>(id)]; }
};

// Where the block's socket0Bus came from, for the line of a message about it.
struct BusSource {
    const toml::value* value = nullptr;  // the value that set it (the key, the block's hex), or its table
    bool absent = false;                 // the file does not give it: it is 0
};

// Parses and range-checks a scenario's [platform] table (socket0_bus is the
// block's socket0Bus); throws ScenarioError naming the file, the line and the key.
PlatformDesc ParsePlatform(const std::string& source, const toml::value& table, std::uint8_t socket0_bus,
                           BusSource bus = {});

}  // namespace sim::scenario
