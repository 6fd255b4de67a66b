#include "sim/reports/topology.h"

#include <cstdio>
#include <sstream>

#include "common/host_block.h"
#include "regs/functions.h"
#include "sim/core/post_codes.h"
#include "sim/scenario/notation.h"

namespace sim::reports {
namespace {

const TopologyContext& Context(const core::RunResult& r) {
    return reinterpret_cast<const HostBlock*>(r.block.data())->context;
}

std::uint8_t SpeedOfRatio(std::uint8_t ratio) {
    for (std::uint8_t s = 1; s <= 3; ++s)
        if (model::RatioOfSpeed(s) == ratio) return s;
    return 0;
}

// The record a peer address points at, if it is one of the six.
std::optional<scenario::LinkEnd> EndOfAddress(const core::RunResult& r, std::uint32_t address) {
    const std::uint32_t base = r.block_address + LINKINIT_CONTEXT_OFFSET;
    if (address < base) return std::nullopt;
    const std::uint32_t off = address - base;
    const std::uint32_t node = off / sizeof(NodeRecord), in = off % sizeof(NodeRecord);
    if (node >= 3 || in < offsetof(NodeRecord, ports)) return std::nullopt;
    const std::uint32_t port_off = in - offsetof(NodeRecord, ports);
    if (port_off % sizeof(PortRecord) != 0) return std::nullopt;
    return scenario::LinkEnd{node, port_off / static_cast<std::uint32_t>(sizeof(PortRecord))};
}

// The module formed node ids when discovery got past its link check: the
// warm reset comes after it, and every later phase too. The phases are taken
// from the progress port, which a hub that reads all ones cannot bend (its
// StatusRegister then reads phase 0xFF, and the module's step writes keep it).
bool PastDiscovery(const model::Boot& b) {
    if (b.run.how == core::EndHow::kHalt) return true;
    for (std::uint8_t code : b.progress)
        if ((code >= 0xA5 && code <= 0xAF) || (code >= 0xE8 && code <= 0xEC)) return true;
    const unsigned phase = b.final_status >> 24, step = (b.final_status >> 16) & 0xFF;
    return phase == 0xA4 && step >= 6;
}

// The calibration of a socket port toward the hub: in a boot's own view, the
// setting held after that boot's sweep; in the final view of the sequence,
// after the last boot whose sweep calibrated it. None when no sweep ran.
void Calibrate(TopoLink& link, const model::BootLog& log, std::size_t index, const scenario::LinkEnd& socket_end) {
    const bool final_view = index + 1 == log.boots.size();
    for (std::size_t i = index + 1; i-- > 0;) {
        const std::optional<std::uint8_t>& held = log.boots[i].calibration[socket_end.node][socket_end.port];
        if (held) {
            link.calibration = held;
            link.calibration_boot = log.boots[i].n;
            return;
        }
        if (!final_view) return;
    }
}

// Two digits are a minimum: a 16-bit device id prints up to four, and with the prefix and the
// terminator still fits the eight bytes.
std::string Hex2(unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02x", v);
    return buf;
}

// A port's physical layer function on the node's bus.
std::string PhyOf(unsigned node, unsigned port, std::uint8_t bus) {
    const linkinit::regs::FunctionNumber f =
        node == scenario::kHub ? linkinit::regs::kHubPortPhy[port] : linkinit::regs::kSocketPortPhy[port];
    return scenario::Bdf(bus, f.device, f.function);
}

// Backslashes are escaped as well as quotes, since one at the end of the text would otherwise
// escape the closing quote.
std::string Dot(const std::string& s) {  // a DOT string literal
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

std::string EndText(const scenario::LinkEnd& e) {
    return std::string(scenario::NodeName(e.node)) + " port " + std::to_string(e.port);
}

std::optional<std::string> SilentIdentity(const model::BootLog& log, const model::Boot& boot, unsigned node) {
    const core::RunResult& r = boot.run;
    const auto bus = node == scenario::kHub ? std::uint8_t{0} : static_cast<std::uint8_t>(r.block[4] - node);
    const std::uint8_t dev = node == scenario::kHub ? 20 : 0;
    for (const core::Event& e : r.events) {
        if (e.kind != core::EventKind::kCfg || e.dir != 'r' || e.bus != bus || e.dev != dev || e.fn != 0 || e.off >= 4)
            continue;
        const std::uint64_t ones = e.width >= 32 ? 0xFFFFFFFFull : (1ull << e.width) - 1;
        if (e.value != ones) return std::nullopt;
        return scenario::Bdf(bus, dev, 0) + " reads " +
               scenario::Format(e.width == 8    ? "0x%02x"
                                : e.width == 16 ? "0x%04x"
                                                : "0x%08x",
                                static_cast<unsigned>(e.value)) +
               (log.model ? std::string() : std::string(": no such function in the register file"));
    }
    return std::nullopt;
}

Topology BuildTopology(const model::BootLog& log) {
    return log.boots.empty() ? Topology{} : BuildTopology(log, log.boots.size() - 1);
}

Topology BuildTopology(const model::BootLog& log, std::size_t index) {
    Topology t;
    const model::Boot& last = log.boots.at(index);
    const bool final_boot = index + 1 == log.boots.size();
    const TopologyContext& ctx = Context(last.run);
    const bool discovered = PastDiscovery(last);
    for (unsigned n = 0; n < 3; ++n) {
        const NodeRecord& rec = ctx.nodes[n];
        TopoNode& node = t.nodes[n];
        if (log.model) {
            node.present = n == scenario::kHub || log.desc->sockets[n].present;
            node.answering = last.answering[n];
            node.boot_socket = n < 2 && log.desc->boot_socket.value_or(0) == n;
            node.device_id = n == scenario::kHub ? log.desc->hub.device_id : log.desc->sockets[n].device_id;
            node.revision = n == scenario::kHub ? log.desc->hub.revision : log.desc->sockets[n].revision;
        } else {
            node.present = rec.present != 0;
            // What was read: a node whose identity read all ones did not answer.
            if (const std::optional<std::string> silent = SilentIdentity(log, last, n)) {
                node.answering = false;
                node.silent = *silent;
            }
            node.boot_socket = rec.bootSocket != 0;
            node.device_id = rec.deviceId;
            node.revision = rec.revision;
        }
        if (discovered && rec.present != 0) node.node_id = rec.nodeId;
        node.bus = n == scenario::kHub ? std::uint8_t{0} : static_cast<std::uint8_t>(last.run.block[4] - n);
    }
    if (log.model) {
        for (const model::LinkState& l : last.links) {
            if (!l.cabled) continue;
            const auto ends = scenario::LinkEnds(l.id);
            TopoLink link{ends[0],
                          ends[1],
                          l.ready ? "ready"
                          : l.up  ? "up, not ready"
                                  : "down",
                          l.why,
                          l.up ? last.speed_in_force : std::uint8_t{0},
                          std::nullopt,
                          std::nullopt};
            if (l.id != scenario::LinkId::kSocket0Socket1) {
                const scenario::LinkDesc& d = log.desc->Link(l.id);
                link.window = std::make_pair(d.window_low, d.window_high);
                Calibrate(link, log, index, ends[0]);
            }
            t.links.push_back(link);
        }
        t.speed = last.speed_in_force;
    } else {
        // The plain register file knows no cabling: the links are the pairs the module formed.
        for (unsigned n = 0; n < 2; ++n) {
            for (unsigned p = 0; p < 2; ++p) {
                const PortRecord& port = ctx.nodes[n].ports[p];
                if (port.active == 0 || port.peer == 0) continue;
                const std::optional<scenario::LinkEnd> peer = EndOfAddress(last.run, port.peer);
                if (!peer) continue;
                if (peer->node < 2 && (peer->node < n || (peer->node == n && peer->port < p))) continue;
                const PortRecord& other = ctx.nodes[peer->node].ports[peer->port];
                const bool ready = port.linkReady != 0 && other.active != 0 && other.linkReady != 0;
                t.links.push_back({scenario::LinkEnd{n, p}, *peer, ready ? "ready" : "up, not ready", "",
                                   SpeedOfRatio(port.curRatio), std::nullopt, std::nullopt});
                if (peer->node == scenario::kHub) Calibrate(t.links.back(), log, index, {n, p});
            }
        }
        t.speed = 0;
        for (const TopoLink& l : t.links)
            if (l.speed != 0) {
                t.speed = l.speed;
                break;
            }
    }
    if (final_boot && (log.end == model::BootsEnd::kComplete || log.end == model::BootsEnd::kDegraded))
        t.speed = last.run.CurrentSpeed();
    return t;
}

void WriteTopologyText(std::ostream& out, const Topology& t) {
    out << "  final link speed: " << (t.speed == 0 ? std::string("unknown") : core::LinkSpeedText(t.speed)) << "\n";
    out << "  nodes:\n";
    for (unsigned n = 0; n < 3; ++n) {
        const TopoNode& node = t.nodes[n];
        out << "    " << scenario::NodeName(n) << ": ";
        if (!node.present) {
            out << "not present\n";
            continue;
        }
        if (!node.answering) out << "does not answer" << (node.silent.empty() ? "" : " (" + node.silent + ")") << "; ";
        out << "device " << Hex2(node.device_id) << " revision " << Hex2(node.revision) << ", node id "
            << (node.node_id ? Hex2(*node.node_id) : std::string("not formed"))
            << (node.boot_socket ? ", boot socket" : "") << "\n";
    }
    out << "  links:\n";
    if (t.links.empty()) out << "    none\n";
    for (const TopoLink& l : t.links) {
        std::string ends = EndText(l.a) + " -- " + EndText(l.b);
        ends.resize(std::max<std::size_t>(ends.size(), 34), ' ');
        out << "    " << ends << " " << l.state;
        if (l.speed != 0) out << ", speed " << core::LinkSpeedText(l.speed);
        if (l.calibration) {
            out << ", calibrated to " << Hex2(*l.calibration) << " in boot " << l.calibration_boot;
            if (l.window) out << " (window " << Hex2(l.window->first) << ".." << Hex2(l.window->second) << ")";
        } else if (l.b.node == scenario::kHub && l.state != "down") {
            out << ", not calibrated";
        }
        if (!l.why.empty()) out << " (" << l.why << ")";
        out << "\n";
    }
}

std::string TopologyDot(const Topology& t, const std::string& title) {
    std::ostringstream o;
    o << "graph topology {\n";
    o << "  label=" << Dot(title) << ";\n  labelloc=t;\n  fontname=\"Helvetica\";\n";
    o << "  node [shape=plain, fontname=\"Helvetica\", fontsize=11];\n";
    o << "  edge [fontname=\"Helvetica\", fontsize=10];\n";
    for (unsigned n = 0; n < 3; ++n) {
        const TopoNode& node = t.nodes[n];
        const std::string head = n == scenario::kHub ? "I/O hub" : "socket " + std::to_string(n);
        std::string info;
        const bool shown = node.present && node.answering;
        if (!node.present) {
            info = "not present";
        } else if (!node.answering) {
            info = "does not answer";
        } else {
            info = "node id " + (node.node_id ? Hex2(*node.node_id) : std::string("?"));
            if (node.boot_socket) info += ", boot";
        }
        const std::string font = shown ? "" : " color=\"gray40\"";
        o << "  " << scenario::NodeName(n) << " [label=<<table border=\"0\" cellborder=\"1\" cellspacing=\"0\" "
          << "cellpadding=\"4\"" << font << "><tr><td colspan=\"2\"><b>" << head << "</b></td></tr>"
          << "<tr><td colspan=\"2\">" << info << "</td></tr>"
          << "<tr><td colspan=\"2\">bus " << scenario::Format("%02x", node.bus) << "</td></tr>"
          << "<tr><td port=\"p0\">port 0<br/>" << PhyOf(n, 0, node.bus) << "</td><td port=\"p1\">port 1<br/>"
          << PhyOf(n, 1, node.bus) << "</td></tr></table>>];\n";
    }
    o << "  legend [label=<<table border=\"0\" cellborder=\"0\" cellspacing=\"0\" cellpadding=\"2\">"
      << "<tr><td align=\"left\"><font color=\"darkgreen\"><b>&#8212;&#8212;</b></font> ready</td></tr>"
      << "<tr><td align=\"left\"><font color=\"orange\">&#8212;&#8212;</font> up, not ready</td></tr>"
      << "<tr><td align=\"left\"><font color=\"red\">- - -</font> down</td></tr>"
      << "<tr><td align=\"left\">port: its physical layer function, bus:device.function</td></tr></table>>];\n";
    for (const TopoLink& l : t.links) {
        std::string label = l.state;
        if (l.speed != 0)
            label +=
                "\\nspeed " + std::to_string(l.speed) + " (ratio " + std::to_string(model::RatioOfSpeed(l.speed)) + ")";
        if (l.calibration) label += "\\ncalibrated " + Hex2(*l.calibration);
        const char* style = l.state == "ready"  ? "color=darkgreen, penwidth=2"
                            : l.state == "down" ? "color=red, style=dashed"
                                                : "color=orange";
        o << "  " << scenario::NodeName(l.a.node) << ":p" << l.a.port << " -- " << scenario::NodeName(l.b.node) << ":p"
          << l.b.port << " [label=\"" << label << "\", " << style
          << (l.b.node == scenario::kHub ? "" : ", constraint=false")
          << "];\n";  // the sockets side by side, the hub below
    }
    o << "}\n";
    return o.str();
}

}  // namespace sim::reports
