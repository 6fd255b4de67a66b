// The topology as the boots left it: nodes, their ids, every link with its
// state and speed; as text and as a Graphviz graph.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "sim/model/boots.h"

namespace sim::reports {

struct TopoNode {
    bool present = false;
    bool answering = true;  // false: populated, but it stopped answering (raw form: its identity read all ones)
    std::string silent;     // raw form, not answering: what was read ("00:14.0 reads 0xffff: ...")
    bool boot_socket = false;
    std::optional<std::uint8_t> node_id;  // as the module formed it; none before discovery finished
    std::uint16_t device_id = 0;
    std::uint8_t revision = 0;
    std::uint8_t bus = 0;  // the node's configuration bus (socket i on socket0Bus - i, the hub on 0)
};

struct TopoLink {
    scenario::LinkEnd a{}, b{};
    std::string state;       // "ready", "up, not ready", "down"
    std::string why;         // for a link that is not ready, where known
    std::uint8_t speed = 0;  // LinkSpeed it runs at, 0 when down or unknown
    // A socket-to-hub link a calibration sweep ran on: the setting the socket
    // port's phy 0x9C bits 23:16 held after it, the boot it ran in, and the model's window.
    std::optional<std::uint8_t> calibration;
    std::optional<std::pair<std::uint8_t, std::uint8_t>> window;
    unsigned calibration_boot = 0;
};

struct Topology {
    std::array<TopoNode, 3> nodes{};
    std::vector<TopoLink> links;
    std::uint8_t speed = 0;  // the final link speed (LinkSpeed, 0xFF or 0 when unknown)
};

// From the last boot: the module's records in the final block, and on the
// platform model the cabling and the links as they trained.
Topology BuildTopology(const model::BootLog& log);
// The same as boot index (0-based) found and left it.
Topology BuildTopology(const model::BootLog& log, std::size_t index);

std::string EndText(const scenario::LinkEnd& e);  // "socket0 port 1"
// When the run read a node's identity (the hub's D20:F0, a socket's D0:F0,
// offsets 0..3) as all ones: "00:14.0 reads 0xffff: no such function in the
// register file" (raw form), "00:14.0 reads 0xffff" (the model, where a fault decides it).
std::optional<std::string> SilentIdentity(const model::BootLog& log, const model::Boot& boot, unsigned node);
void WriteTopologyText(std::ostream& out, const Topology& t);
std::string TopologyDot(const Topology& t, const std::string& title);

}  // namespace sim::reports
