#include "sim/scenario/platform_desc.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

#include "sim/scenario/notation.h"
#include "sim/scenario/toml_values.h"

namespace sim::scenario {
namespace {

[[noreturn]] void Fail(const std::string& source, const toml::value& v, const std::string& key,
                       const std::string& message) {
    throw ScenarioError(Where(source, v, key) + ": " + message);
}

// Every key of a table, in file order, handed to handle; handle returns false for an unknown key.
void ForEachKey(const std::string& source, const toml::value& table, const std::string& prefix,
                const std::function<bool(const std::string&, const toml::value&, const std::string&)>& handle) {
    if (!table.is_table()) Fail(source, table, prefix, "expected a table");
    std::vector<std::tuple<std::size_t, std::string, const toml::value*>> entries;
    for (const auto& [k, v] : table.as_table()) entries.emplace_back(LineOf(v), k, &v);
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b));
    });
    for (const auto& [line, k, v] : entries) {
        const std::string key = prefix + "." + k;
        if (!handle(k, *v, key)) Fail(source, *v, key, "unknown key");
    }
}

// The value of the key at path below table when the file wrote it, else the
// deepest table on the way: a message about a key points at the key's own line.
const toml::value& At(const toml::value& table, std::initializer_list<std::string> path) {
    const toml::value* v = &table;
    for (const std::string& k : path) {
        if (!v->is_table() || !v->contains(k)) break;
        v = &v->at(k);
    }
    return *v;
}

bool Boolean(const std::string& source, const toml::value& v, const std::string& key) {
    if (!v.is_boolean()) Fail(source, v, key, "expected true or false");
    return v.as_boolean();
}

std::string String(const std::string& source, const toml::value& v, const std::string& key) {
    if (!v.is_string()) Fail(source, v, key, "expected a string");
    return v.as_string().str;
}

template <typename T>
T Int(const std::string& source, const toml::value& v, const std::string& key, std::uint64_t max,
      std::uint64_t min = 0) {
    if (min > 0 && v.is_integer()) {
        const IntegerLiteral literal = ReadIntegerLiteral(v);
        if (literal.negative || literal.overflow || literal.magnitude < min || literal.magnitude > max) {
            std::ostringstream m;
            m << "value " << Quoted(literal.text) << " is out of range (" << min << " to " << max << ")";
            Fail(source, v, key, m.str());
        }
    }
    return static_cast<T>(CheckedInteger(source, v, key, max));
}

std::optional<unsigned> NodeByName(const std::string& name) {
    for (unsigned n = 0; n < 3; ++n)
        if (name == NodeName(n)) return n;
    return std::nullopt;
}

std::optional<LinkId> LinkByKey(const std::string& key) {
    for (unsigned i = 0; i < kLinkCount; ++i)
        if (key == LinkKey(static_cast<LinkId>(i))) return static_cast<LinkId>(i);
    return std::nullopt;
}

std::string LinkKeysHelp() {
    return std::string("\"") + LinkKey(LinkId::kSocket0Hub) + "\", \"" + LinkKey(LinkId::kSocket1Hub) + "\" or \"" +
           LinkKey(LinkId::kSocket0Socket1) + "\"";
}

void ParsePort(const std::string& src, const toml::value& t, const std::string& prefix, SocketPortDesc& p) {
    ForEachKey(src, t, prefix, [&](const std::string& k, const toml::value& v, const std::string& key) {
        if (k == "min_ratio")
            p.min_ratio = Int<std::uint8_t>(src, v, key, 0x7F);
        else if (k == "max_ratio")
            p.max_ratio = Int<std::uint8_t>(src, v, key, 0x7F);
        else if (k == "capabilities")
            p.capabilities = Int<std::uint8_t>(src, v, key, 7);
        else
            return false;
        return true;
    });
    if (p.min_ratio > p.max_ratio) Fail(src, t, prefix, "min_ratio is above max_ratio");
}

void ParseSocket(const std::string& src, const toml::value& t, const std::string& prefix, SocketDesc& s) {
    ForEachKey(src, t, prefix, [&](const std::string& k, const toml::value& v, const std::string& key) {
        if (k == "present")
            s.present = Boolean(src, v, key);
        else if (k == "device_id")
            s.device_id = Int<std::uint16_t>(src, v, key, 0xFFFF);
        else if (k == "revision")
            s.revision = Int<std::uint8_t>(src, v, key, 0xFF);
        else if (k == "node_id")
            s.node_id = Int<std::uint8_t>(src, v, key, 63);
        else if (k == "warm_reset_seed")
            s.warm_reset_seed = Int<std::uint8_t>(src, v, key, 0xFF);
        else if (k == "port0")
            ParsePort(src, v, key, s.ports[0]);
        else if (k == "port1")
            ParsePort(src, v, key, s.ports[1]);
        else
            return false;
        return true;
    });
    if (s.device_id == 0 || s.device_id == 0xFFFF)
        Fail(src, At(t, {"device_id"}), prefix + ".device_id",
             "0 and 0xffff read as an absent device; use present = false");
}

void ParseHub(const std::string& src, const toml::value& t, HubDesc& h) {
    ForEachKey(src, t, "platform.hub", [&](const std::string& k, const toml::value& v, const std::string& key) {
        if (k == "device_id")
            h.device_id = Int<std::uint16_t>(src, v, key, 0xFFFF);
        else if (k == "revision")
            h.revision = Int<std::uint8_t>(src, v, key, 0xFF);
        else if (k == "strap_speed")
            h.strap_speed = Int<std::uint8_t>(src, v, key, 3, 1);
        else if (k == "node_id")
            h.node_id = Int<std::uint8_t>(src, v, key, 63);
        else if (k == "port0_capabilities")
            h.port_capabilities[0] = Int<std::uint8_t>(src, v, key, 7);
        else if (k == "port1_capabilities")
            h.port_capabilities[1] = Int<std::uint8_t>(src, v, key, 7);
        else
            return false;
        return true;
    });
}

void ParseWindow(const std::string& src, const toml::value& v, const std::string& key, LinkDesc& l) {
    if (!v.is_array() || v.as_array().size() != 2) Fail(src, v, key, "expected [low, high]");
    l.window_low = Int<std::uint8_t>(src, v.as_array()[0], key, 0xFF);
    l.window_high = Int<std::uint8_t>(src, v.as_array()[1], key, 0xFF);
    if (l.window_low > l.window_high) Fail(src, v, key, "low is above high");
}

void ParseLinks(const std::string& src, const toml::value& t, PlatformDesc& d) {
    ForEachKey(src, t, "platform.links", [&](const std::string& k, const toml::value& v, const std::string& key) {
        const std::optional<LinkId> id = LinkByKey(k);
        if (!id) Fail(src, v, key, "unknown link; the board cables " + LinkKeysHelp());
        LinkDesc& l = d.links[static_cast<unsigned>(*id)];
        l.cabled = true;
        ForEachKey(src, v, key, [&](const std::string& lk, const toml::value& lv, const std::string& lkey) {
            if (lk == "calibration_window") {
                if (*id == LinkId::kSocket0Socket1) Fail(src, lv, lkey, "only a socket-to-hub link is calibrated");
                ParseWindow(src, lv, lkey, l);
            } else if (lk == "edge_errors") {
                if (!lv.is_array() || lv.as_array().size() != 2) Fail(src, lv, lkey, "expected [errorA, errorB]");
                l.edge_error_a = Int<std::uint32_t>(src, lv.as_array()[0], lkey, 0xFFFFFFFF);
                l.edge_error_b = Int<std::uint32_t>(src, lv.as_array()[1], lkey, 0xFFFFFFFF);
            } else {
                return false;
            }
            return true;
        });
        return true;
    });
}

FaultDesc ParseFault(const std::string& src, const toml::value& t, const std::string& prefix) {
    FaultDesc f;
    std::map<std::string, const toml::value*> keys;
    ForEachKey(src, t, prefix, [&](const std::string& k, const toml::value& v, const std::string&) {
        keys[k] = &v;
        return true;
    });
    std::string type;
    auto need = [&](const std::string& k) -> const toml::value& {
        auto it = keys.find(k);
        if (it == keys.end())
            Fail(src, t, prefix + "." + k,
                 type.empty() ? "absent; every fault names its type" : "absent; a " + type + " fault needs it");
        return *it->second;
    };
    type = String(src, need("type"), prefix + ".type");
    std::set<std::string> allowed{"type"};
    if (type == "link_never_trains" || type == "link_never_ready") {
        f.type = type == "link_never_trains" ? FaultDesc::Type::kLinkNeverTrains : FaultDesc::Type::kLinkNeverReady;
        const std::string link = String(src, need("link"), prefix + ".link");
        const std::optional<LinkId> id = LinkByKey(link);
        if (!id) Fail(src, need("link"), prefix + ".link", "unknown link; expected " + LinkKeysHelp());
        f.link = *id;
        allowed.insert("link");
    } else if (type == "stops_answering") {
        f.type = FaultDesc::Type::kStopsAnswering;
        const std::string node = String(src, need("node"), prefix + ".node");
        const std::optional<unsigned> n = NodeByName(node);
        if (!n) Fail(src, need("node"), prefix + ".node", "expected \"socket0\", \"socket1\" or \"hub\"");
        f.node = *n;
        f.after_boot = Int<unsigned>(src, need("after_boot"), prefix + ".after_boot", 1000, 1);
        allowed.insert({"node", "after_boot"});
    } else if (type == "stuck_bit") {
        f.type = FaultDesc::Type::kStuckBit;
        const toml::value& r = need("register");
        const std::string key = prefix + ".register";
        if (!r.is_array() || r.as_array().size() != 4) Fail(src, r, key, "expected [bus, device, function, offset]");
        const auto& a = r.as_array();
        f.reg.bus = Int<std::uint8_t>(src, a[0], key + " bus", 0xFF);
        f.reg.dev = Int<std::uint8_t>(src, a[1], key + " device", 31);
        f.reg.fn = Int<std::uint8_t>(src, a[2], key + " function", 7);
        f.reg.off = Int<std::uint16_t>(src, a[3], key + " offset", 0xFFC);
        if (f.reg.off % 4 != 0) Fail(src, a[3], key + " offset", "offset must be a multiple of 4");
        f.bit = Int<std::uint8_t>(src, need("bit"), prefix + ".bit", 31);
        f.value = Int<unsigned>(src, need("value"), prefix + ".value", 1) != 0;
        allowed.insert({"register", "bit", "value"});
    } else {
        Fail(src, need("type"), prefix + ".type",
             "expected \"link_never_trains\", \"link_never_ready\", \"stops_answering\" or \"stuck_bit\"");
    }
    for (const auto& [k, v] : keys)
        if (!allowed.count(k)) Fail(src, *v, prefix + "." + k, "unknown key for a " + type + " fault");
    return f;
}

}  // namespace

const char* LinkKey(LinkId id) {
    switch (id) {
        case LinkId::kSocket0Hub:
            return "socket0-hub";
        case LinkId::kSocket1Hub:
            return "socket1-hub";
        case LinkId::kSocket0Socket1:
            return "socket0-socket1";
    }
    return "?";
}

std::array<LinkEnd, 2> LinkEnds(LinkId id) {
    switch (id) {
        case LinkId::kSocket0Hub:
            return {LinkEnd{kSocket0, 0}, LinkEnd{kHub, 0}};
        case LinkId::kSocket1Hub:
            return {LinkEnd{kSocket1, 0}, LinkEnd{kHub, 1}};
        case LinkId::kSocket0Socket1:
            return {LinkEnd{kSocket0, 1}, LinkEnd{kSocket1, 1}};
    }
    return {};
}

const char* NodeName(unsigned node) {
    static const char* const names[3] = {"socket0", "socket1", "hub"};
    return node < 3 ? names[node] : "?";
}

PlatformDesc ParsePlatform(const std::string& src, const toml::value& table, std::uint8_t socket0_bus, BusSource bus) {
    PlatformDesc d;
    d.sockets[1].node_id = 1;
    bool links_given = false;
    std::vector<const toml::value*> fault_tables;
    ForEachKey(src, table, "platform", [&](const std::string& k, const toml::value& v, const std::string& key) {
        if (k == "boot_socket")
            d.boot_socket = Int<unsigned>(src, v, key, 1);
        else if (k == "socket0")
            ParseSocket(src, v, key, d.sockets[0]);
        else if (k == "socket1")
            ParseSocket(src, v, key, d.sockets[1]);
        else if (k == "hub")
            ParseHub(src, v, d.hub);
        else if (k == "links") {
            ParseLinks(src, v, d);
            links_given = true;
        } else if (k == "faults") {
            if (!v.is_array()) Fail(src, v, key, "expected an array of tables ([[platform.faults]])");
            for (const toml::value& f : v.as_array()) {
                d.faults.push_back(ParseFault(src, f, key));
                fault_tables.push_back(&f);
            }
        } else
            return false;
        return true;
    });

    // Without [platform.links] every link whose sockets are present is cabled.
    for (unsigned i = 0; i < kLinkCount; ++i) {
        const auto ends = LinkEnds(static_cast<LinkId>(i));
        const bool sockets_present =
            d.sockets[ends[0].node].present && (ends[1].node == kHub || d.sockets[ends[1].node].present);
        if (!links_given) {
            d.links[i].cabled = sockets_present;
        } else if (d.links[i].cabled && !sockets_present) {
            const toml::value& v = toml::find(table, "links", LinkKey(static_cast<LinkId>(i)));
            Fail(src, v, std::string("platform.links.") + LinkKey(static_cast<LinkId>(i)),
                 "the link ends at a socket that is not present");
        }
    }
    const unsigned boot = d.boot_socket.value_or(0);
    if (!d.sockets[boot].present)
        Fail(src,
             table.contains("boot_socket") ? At(table, {"boot_socket"})
                                           : At(table, {"socket" + std::to_string(boot), "present"}),
             "platform.boot_socket", "socket " + std::to_string(boot) + " runs the module, so it must be present");
    if (d.sockets[0].present && d.sockets[1].present && d.sockets[0].node_id == d.sockets[1].node_id)
        Fail(src,
             At(table, {"socket1", "node_id"}).is_integer() ? At(table, {"socket1", "node_id"})
                                                            : At(table, {"socket0", "node_id"}),
             At(table, {"socket1", "node_id"}).is_integer() ? "platform.socket1.node_id" : "platform.socket0.node_id",
             "the two sockets have the same node id");
    for (std::size_t i = 0; i < d.faults.size(); ++i) {
        const FaultDesc& f = d.faults[i];
        if (f.type == FaultDesc::Type::kLinkNeverTrains || f.type == FaultDesc::Type::kLinkNeverReady) {
            if (!d.Link(f.link).cabled)
                Fail(src, At(*fault_tables[i], {"link"}), "platform.faults.link",
                     std::string("the faulty link ") + LinkKey(f.link) + " is not cabled");
        }
        // The boot socket runs the module: without it nothing runs, so it is
        // refused here like an absent boot socket.
        if (f.type == FaultDesc::Type::kStopsAnswering && f.node == boot)
            Fail(src, toml::find(*fault_tables[i], "node"), "platform.faults.node",
                 "socket " + std::to_string(boot) +
                     " runs the module, so it cannot stop answering (an absent boot socket is refused the same way)");
    }
    const std::uint8_t bus0 = socket0_bus;
    if (bus0 == 0 || bus0 == 1) {
        const std::string reason =
            "the platform model keeps the socket buses apart from the hub's bus 0; socket0Bus must be 2 or above";
        Fail(src, bus.value != nullptr ? *bus.value : table, "host_block.socket0Bus",
             (bus.absent ? "absent, so 0; " : "") + reason);
    }
    // A fault on a socket that is not present could have no effect: its bus reads all ones already.
    for (std::size_t i = 0; i < d.faults.size(); ++i) {
        const FaultDesc& f = d.faults[i];
        for (unsigned s = 0; s < 2; ++s) {
            if (d.sockets[s].present) continue;
            const std::string absent = "socket" + std::to_string(s) + " is not present (platform.socket" +
                                       std::to_string(s) + ".present = false), so the fault could have no effect";
            if (f.type == FaultDesc::Type::kStopsAnswering && f.node == s)
                Fail(src, toml::find(*fault_tables[i], "node"), "platform.faults.node", absent);
            if (f.type == FaultDesc::Type::kStuckBit && f.reg.bus == static_cast<std::uint8_t>(bus0 - s))
                Fail(src, toml::find(*fault_tables[i], "register"), "platform.faults.register",
                     Format("bus 0x%02x is socket%u's; ", f.reg.bus, s) + absent);
        }
    }
    return d;
}

}  // namespace sim::scenario
