#include "sim/sweep/keys.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "sim/scenario/host_block_fields.h"
#include "sim/scenario/platform_desc.h"

namespace sim::sweep {
namespace {

using scenario::PlatformDesc;

constexpr const char* kPlatformPrefixText = "platform.";

// How a parameter that is no plain key of [platform] is written into the table
// (of a copy of the scenario's own), given the scenario as its description was parsed.
using SetParam = std::function<void(toml::table& platform, const scenario::Scenario& scenario, std::uint64_t value)>;

// A platform-model parameter: its key inside [platform] and where the parsed description holds it.
struct PlatformParam {
    std::string path;
    std::uint64_t min, max;
    bool boolean, hex;
    std::function<std::uint64_t(const scenario::PlatformDesc&)> get;
    SetParam set = nullptr;  // nullptr: path is the key of the value in the table
};

toml::table& SubTable(toml::table& t, const std::string& key) {
    auto it = t.find(key);
    if (it == t.end() || !it->second.is_table()) it = t.insert_or_assign(key, toml::value(toml::table{})).first;
    return it->second.as_table();
}

// Whether the table leaves the socket present (a sweep's present = false included).
bool PresentInTable(const toml::table& platform, unsigned node) {
    if (node == scenario::kHub) return true;
    const auto socket = platform.find(scenario::NodeName(node));
    if (socket == platform.end() || !socket->second.is_table()) return true;
    const auto present = socket->second.as_table().find("present");
    return present == socket->second.as_table().end() || !present->second.is_boolean() || present->second.as_boolean();
}

// One end of a hub link's calibration window. The link must be cabled on the
// platform; when a socket of the combination is absent its link is gone, and
// so is the window (whatever the order of the keys).
SetParam SetWindow(scenario::LinkId id, bool high) {
    return [id, high](toml::table& platform, const scenario::Scenario& scenario, std::uint64_t value) {
        const std::string link = scenario::LinkKey(id);
        const std::string name =
            std::string(kPlatformPrefixText) + "links." + link + ".calibration_window." + (high ? "high" : "low");
        if (!scenario.platform->Link(id).cabled)
            throw SweepError(name + ": " + scenario.source + " does not cable " + link + ", so it has no window");
        const auto ends = scenario::LinkEnds(id);
        if (!PresentInTable(platform, ends[0].node) || !PresentInTable(platform, ends[1].node)) return;
        if (platform.find("links") == platform.end()) {  // absent: every link of present sockets, kept so
            toml::table& links = SubTable(platform, "links");
            for (unsigned i = 0; i < scenario::kLinkCount; ++i) {
                const auto e = scenario::LinkEnds(static_cast<scenario::LinkId>(i));
                if (PresentInTable(platform, e[0].node) && PresentInTable(platform, e[1].node))
                    links.insert_or_assign(scenario::LinkKey(static_cast<scenario::LinkId>(i)),
                                           toml::value(toml::table{}));
            }
        }
        toml::table& entry = SubTable(SubTable(platform, "links"), link);
        const scenario::LinkDesc& d = scenario.platform->Link(id);
        std::array<std::uint64_t, 2> window{d.window_low, d.window_high};
        window[high ? 1 : 0] = value;
        entry.insert_or_assign("calibration_window",
                               toml::value(toml::array{toml::value(static_cast<toml::integer>(window[0])),
                                                       toml::value(static_cast<toml::integer>(window[1]))}));
    };
}

bool HasLinkFault(const scenario::PlatformDesc& d, scenario::FaultDesc::Type type, scenario::LinkId id) {
    return std::any_of(d.faults.begin(), d.faults.end(),
                       [&](const scenario::FaultDesc& f) { return f.type == type && f.link == id; });
}

// A link fault on (true) or off (false): the faults of that type on that link
// are dropped, then one is listed when on. The other faults stay.
SetParam SetLinkFault(const std::string& type, scenario::LinkId id) {
    return [type, id](toml::table& platform, const scenario::Scenario&, std::uint64_t value) {
        auto it = platform.find("faults");
        if (it == platform.end() || !it->second.is_array())
            it = platform.insert_or_assign("faults", toml::value(toml::array{})).first;
        toml::array& faults = it->second.as_array();
        const auto same = [&](const toml::value& f) {
            if (!f.is_table()) return false;
            const toml::table& t = f.as_table();
            const auto ty = t.find("type"), ln = t.find("link");
            return ty != t.end() && ln != t.end() && ty->second.is_string() && ln->second.is_string() &&
                   ty->second.as_string().str == type && ln->second.as_string().str == scenario::LinkKey(id);
        };
        faults.erase(std::remove_if(faults.begin(), faults.end(), same), faults.end());
        if (value != 0)
            faults.push_back(toml::value(
                toml::table{{"type", toml::value(type)}, {"link", toml::value(std::string(scenario::LinkKey(id)))}}));
    };
}

const std::vector<PlatformParam>& PlatformParams() {
    static const std::vector<PlatformParam> params = [] {
        std::vector<PlatformParam> p;
        p.push_back({"boot_socket", 0, 1, false, false,
                     [](const scenario::PlatformDesc& d) { return d.boot_socket.value_or(0); }});
        for (unsigned s = 0; s < 2; ++s) {
            const std::string n = scenario::NodeName(s);
            p.push_back({n + ".present", 0, 1, true, false,
                         [s](const scenario::PlatformDesc& d) { return d.sockets[s].present; }});
            p.push_back({n + ".device_id", 0, 0xFFFF, false, true,
                         [s](const scenario::PlatformDesc& d) { return d.sockets[s].device_id; }});
            p.push_back({n + ".revision", 0, 0xFF, false, true,
                         [s](const scenario::PlatformDesc& d) { return d.sockets[s].revision; }});
            p.push_back({n + ".node_id", 0, 63, false, false,
                         [s](const scenario::PlatformDesc& d) { return d.sockets[s].node_id; }});
            p.push_back({n + ".warm_reset_seed", 0, 0xFF, false, true,
                         [s](const scenario::PlatformDesc& d) { return d.sockets[s].warm_reset_seed; }});
            for (unsigned port = 0; port < 2; ++port) {
                const std::string pn = n + ".port" + std::to_string(port) + ".";
                p.push_back({pn + "min_ratio", 0, 0x7F, false, false, [s, port](const scenario::PlatformDesc& d) {
                                 return d.sockets[s].ports[port].min_ratio;
                             }});
                p.push_back({pn + "max_ratio", 0, 0x7F, false, false, [s, port](const scenario::PlatformDesc& d) {
                                 return d.sockets[s].ports[port].max_ratio;
                             }});
                p.push_back({pn + "capabilities", 0, 7, false, false, [s, port](const scenario::PlatformDesc& d) {
                                 return d.sockets[s].ports[port].capabilities;
                             }});
            }
        }
        p.push_back(
            {"hub.device_id", 0, 0xFFFF, false, true, [](const scenario::PlatformDesc& d) { return d.hub.device_id; }});
        p.push_back(
            {"hub.revision", 0, 0xFF, false, true, [](const scenario::PlatformDesc& d) { return d.hub.revision; }});
        p.push_back(
            {"hub.strap_speed", 1, 3, false, false, [](const scenario::PlatformDesc& d) { return d.hub.strap_speed; }});
        p.push_back(
            {"hub.node_id", 0, 63, false, false, [](const scenario::PlatformDesc& d) { return d.hub.node_id; }});
        for (unsigned port = 0; port < 2; ++port)
            p.push_back({"hub.port" + std::to_string(port) + "_capabilities", 0, 7, false, false,
                         [port](const scenario::PlatformDesc& d) { return d.hub.port_capabilities[port]; }});
        for (const scenario::LinkId id : {scenario::LinkId::kSocket0Hub, scenario::LinkId::kSocket1Hub}) {
            const std::string w = std::string("links.") + scenario::LinkKey(id) + ".calibration_window.";
            p.push_back({w + "low", 0, 0xFF, false, true,
                         [id](const scenario::PlatformDesc& d) { return d.Link(id).window_low; },
                         SetWindow(id, false)});
            p.push_back({w + "high", 0, 0xFF, false, true,
                         [id](const scenario::PlatformDesc& d) { return d.Link(id).window_high; },
                         SetWindow(id, true)});
        }
        for (const auto& fault : {std::pair{"link_never_trains", scenario::FaultDesc::Type::kLinkNeverTrains},
                                  std::pair{"link_never_ready", scenario::FaultDesc::Type::kLinkNeverReady}})
            for (unsigned i = 0; i < scenario::kLinkCount; ++i) {
                const std::string type = fault.first;
                const scenario::FaultDesc::Type kind = fault.second;
                const auto id = static_cast<scenario::LinkId>(i);
                p.push_back({std::string("faults.") + type + "." + scenario::LinkKey(id), 0, 1, true, false,
                             [kind, id](const scenario::PlatformDesc& d) { return HasLinkFault(d, kind, id) ? 1 : 0; },
                             SetLinkFault(type, id)});
            }
        return p;
    }();
    return params;
}

Key KeyOfParam(const PlatformParam& p) {
    Key k;
    k.name = kPlatformPrefixText + p.path;
    k.kind = Key::Kind::kPlatform;
    k.min = p.min;
    k.max = p.max;
    k.boolean = p.boolean;
    k.hex = p.hex;
    k.toml_path = p.path;
    return k;
}

void WriteLe(core::HostBlockBytes& block, std::uint32_t offset, std::uint32_t width, std::uint64_t value) {
    for (std::uint32_t i = 0; i < width; ++i) block[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

const PlatformParam& ParamOf(const Key& key) {
    for (const PlatformParam& p : PlatformParams())
        if (p.path == key.toml_path) return p;
    throw SweepError(key.name + ": not a platform-model parameter");
}

}  // namespace

std::string Trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = s.find(sep, start);
        parts.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

std::optional<Key> FindKey(const std::string& given) {
    std::string name = given;
    if (name.rfind(kPlatformPrefixText, 0) == 0) {
        for (const PlatformParam& p : PlatformParams())
            if (kPlatformPrefixText + p.path == name) return KeyOfParam(p);
        return std::nullopt;
    }
    if (name.rfind("host_block.", 0) == 0) name.erase(0, std::strlen("host_block."));
    const scenario::HostBlockField* f = scenario::FindHostBlockField(name);
    if (f == nullptr || !f->is_option || f->width > 4) return std::nullopt;
    Key k;
    k.name = f->name;
    k.kind = Key::Kind::kHostBlock;
    k.max = f->width == 4 ? 0xFFFFFFFFull : (1ull << (8 * f->width)) - 1;
    k.hex = f->width > 1;
    k.offset = f->offset;
    k.width = f->width;
    return k;
}

Key RequireKey(const std::string& given) {
    if (std::optional<Key> k = FindKey(given)) return *k;
    std::string name = given;
    if (name.rfind("host_block.", 0) == 0) name.erase(0, std::strlen("host_block."));
    if (const scenario::HostBlockField* f = scenario::FindHostBlockField(name)) {
        if (!f->is_option) throw SweepError(given + ": a result the module writes, not an option a sweep can vary");
        throw SweepError(given + ": an array of [enable, value] pairs; a sweep varies single fields");
    }
    std::string group;
    for (const scenario::HostBlockField& f : scenario::HostBlockFields())
        if (f.is_option && f.width <= 4 && f.name.rfind(name + ".", 0) == 0)
            group += (group.empty() ? "" : ", ") + f.name;
    if (!group.empty()) throw SweepError(given + ": a group of fields; name one of " + group);
    if (given.rfind(kPlatformPrefixText, 0) == 0)
        throw SweepError(given +
                         ": unknown platform-model parameter (the parameters a sweep can vary are listed "
                         "in docs/scenarios.md, e.g. platform.hub.revision, platform.socket0.port0.max_ratio)");
    throw SweepError(given +
                     ": unknown key: name a HostBlock field as `linksim hostblock decode` prints it (e.g. "
                     "requestedSpeed, socket0.port1.speed2.windowValue) or a platform-model parameter (e.g. "
                     "platform.hub.strap_speed)");
}

std::vector<Key> PlatformKeys() {
    std::vector<Key> keys;
    for (const PlatformParam& p : PlatformParams()) keys.push_back(KeyOfParam(p));
    return keys;
}

std::string ValueText(const Key& key, std::uint64_t value) {
    if (key.boolean) return value != 0 ? "true" : "false";
    if (!key.hex) return std::to_string(value);
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(value));
    return buf;
}

std::string RangeText(const Key& key) {
    if (key.boolean) return "true or false";
    return ValueText(key, key.min) + " to " + ValueText(key, key.max);
}

void Apply(scenario::Scenario& scenario, const Key& key, std::uint64_t value) {
    if (key.kind == Key::Kind::kHostBlock) {
        WriteLe(scenario.host_block, key.offset, key.width, value);
        return;
    }
    if (!scenario.platform_table)
        throw SweepError(key.name + ": " + scenario.source +
                         " has no [platform] table; platform-model parameters need a platform-form scenario");
    auto own = std::make_shared<toml::value>(*scenario.platform_table);  // other copies keep theirs
    if (const PlatformParam& param = ParamOf(key); param.set) {
        param.set(own->as_table(), scenario, value);
        scenario.platform_table = own;
        return;
    }
    scenario.platform_table = own;
    toml::value* table = own.get();
    const std::vector<std::string> path = Split(key.toml_path, '.');
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        toml::table& t = table->as_table();
        auto it = t.find(path[i]);
        if (it == t.end()) it = t.emplace(path[i], toml::value(toml::table{})).first;
        table = &it->second;
    }
    toml::table& leaf = table->as_table();
    if (key.boolean)
        leaf[path.back()] = toml::value(value != 0);
    else
        leaf[path.back()] = toml::value(static_cast<toml::integer>(value));
    if (key.boolean && path.back() == "present" && value == 0) {
        toml::table& platform = own->as_table();
        const auto links = platform.find("links");
        if (links != platform.end() && links->second.is_table()) {
            const unsigned socket =
                path[0] == scenario::NodeName(scenario::kSocket0) ? scenario::kSocket0 : scenario::kSocket1;
            for (unsigned i = 0; i < scenario::kLinkCount; ++i) {
                const auto id = static_cast<scenario::LinkId>(i);
                const auto ends = scenario::LinkEnds(id);
                if (ends[0].node == socket || ends[1].node == socket)
                    links->second.as_table().erase(scenario::LinkKey(id));
            }
        }
    }
}

std::uint64_t BaseValue(const scenario::Scenario& scenario, const Key& key) {
    if (key.kind == Key::Kind::kHostBlock) {
        std::uint64_t v = 0;
        for (std::uint32_t i = 0; i < key.width; ++i)
            v |= static_cast<std::uint64_t>(scenario.host_block[key.offset + i]) << (8 * i);
        return v;
    }
    return ParamOf(key).get(*scenario.platform);
}

}  // namespace sim::sweep
