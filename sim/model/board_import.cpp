#include "sim/model/board_import.h"

#include <algorithm>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

#include "regs/catalog.h"
#include "sim/model/model_platform.h"
#include "sim/scenario/notation.h"
#include "sim/scenario/platform_desc.h"
#include "sim/scenario/scenario.h"

namespace sim::model {
namespace {

using linkinit::regs::RegisterInfo;

// What a function that is not in the dump reads: the dumped functions' zero dwords are therefore listed.
constexpr std::uint8_t kDefaultByte = 0xFF;
// The bus the bundled platforms put socket 0 on, for a platform-form import that finds no socket.
constexpr std::uint8_t kUsualSocket0Bus = 0xFF;

std::string TomlString(const std::string& s) {
    std::string out = "\"";
    for (char c : scenario::Printable(s)) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

enum class Presence { kMissing, kOther, kFound };

// The dump as the module would read it.
class View {
public:
    explicit View(const scenario::Dump& d) : d_(d) {}
    const scenario::DumpedFunction* Fn(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn) const {
        const auto it = d_.find({bus, dev, fn});
        return it == d_.end() ? nullptr : &it->second;
    }
    // nullopt when the function is not dumped or the dword lies beyond its bytes.
    std::optional<std::uint32_t> Dword(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn, std::uint16_t off) const {
        const scenario::DumpedFunction* f = Fn(bus, dev, fn);
        if (f == nullptr || f->bytes.size() < off + 4u) return std::nullopt;
        std::uint32_t v = 0;
        for (unsigned i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(f->bytes[off + i]) << (8 * i);
        return v;
    }
    Presence Of(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn) const {
        const std::optional<std::uint32_t> id = Dword(bus, dev, fn, 0);
        if (!id || (*id & 0xFFFF) == 0xFFFF || (*id & 0xFFFF) == 0) return Presence::kMissing;
        return (*id & 0xFFFF) == kPlatformVendor ? Presence::kFound : Presence::kOther;
    }
    // A register of a function of the platform's; nullopt for another vendor's device or bytes not dumped.
    std::optional<std::uint32_t> Ours(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn, std::uint16_t off) const {
        if (Of(bus, dev, fn) != Presence::kFound) return std::nullopt;
        return Dword(bus, dev, fn, off);
    }

private:
    const scenario::Dump& d_;
};

// "ff:02.1 0x050 FrequencyRatios": where a value was read.
std::string Source(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn, std::uint16_t off) {
    const RegisterInfo* r = linkinit::regs::FindRegister(dev, fn, off);
    return scenario::Bdf(bus, dev, fn) + scenario::Format(" 0x%03x", off) +
           (r != nullptr ? std::string(" ") + r->name : "");
}

// The functions the module uses, from the catalogue: (function name, device, function), sockets first.
struct ModuleFunction {
    const char* name;
    std::uint8_t dev, fn;
    bool hub;
    std::uint16_t highest;  // the end of its highest catalogued register
};
std::vector<ModuleFunction> ModuleFunctions() {
    std::vector<ModuleFunction> out;
    for (const RegisterInfo& r : linkinit::regs::kCatalog) {
        auto it = std::find_if(out.begin(), out.end(),
                               [&](const ModuleFunction& m) { return m.dev == r.dev && m.fn == r.fn; });
        if (it == out.end()) {
            out.push_back({r.function, r.dev, r.fn, r.dev >= 13, 0});
            it = out.end() - 1;
        }
        it->highest = std::max<std::uint16_t>(it->highest, static_cast<std::uint16_t>(r.offset + r.width / 8));
    }
    return out;
}

std::string Identity(const View& v, std::uint8_t bus, std::uint8_t dev, std::uint8_t fn) {
    const std::uint32_t id = *v.Dword(bus, dev, fn, 0);
    std::string s = scenario::Format("%04x:%04x", id & 0xFFFF, id >> 16);
    if (const auto cls = v.Dword(bus, dev, fn, 8)) s += scenario::Format(" rev %02x", *cls & 0xFF);
    return s;
}

// The buses of the sockets: socket 0 on the highest bus from 2 up where D0:F0 answers as the platform's.
std::optional<std::uint8_t> FindSocket0Bus(const View& v) {
    for (int bus = 0xFF; bus >= 2; --bus)
        if (v.Of(static_cast<std::uint8_t>(bus), 0, 0) == Presence::kFound) return static_cast<std::uint8_t>(bus);
    return std::nullopt;
}

class Report {
public:
    std::ostringstream text;
    std::vector<std::string> warnings;
    void Warn(const std::string& w) { warnings.push_back(w); }
    std::string Finish() {
        for (const std::string& w : warnings) text << "warning: " << w << "\n";
        return text.str();
    }
};

void ReportFunctions(const View& v, const scenario::Dump& dump, std::uint8_t socket0_bus, Report& r) {
    const std::vector<ModuleFunction> functions = ModuleFunctions();
    unsigned found = 0, total = 0;
    auto node = [&](const std::string& title, std::uint8_t bus, bool hub) {
        r.text << "  " << title << "\n";
        for (const ModuleFunction& m : functions) {
            if (m.hub != hub) continue;
            ++total;
            r.text << "    " << scenario::Bdf(bus, m.dev, m.fn) << scenario::Format("  %-20s ", m.name);
            switch (v.Of(bus, m.dev, m.fn)) {
                case Presence::kMissing:
                    r.text << "missing";
                    break;
                case Presence::kOther:
                    r.text << "another device: " << Identity(v, bus, m.dev, m.fn) << " (not vendor "
                           << scenario::Format("%04x", kPlatformVendor) << "): nothing inferred from it";
                    break;
                case Presence::kFound: {
                    ++found;
                    r.text << "found " << Identity(v, bus, m.dev, m.fn);
                    const std::size_t size = v.Fn(bus, m.dev, m.fn)->bytes.size();
                    if (size < m.highest)
                        r.text << scenario::Format(" (%zu bytes dumped: its registers from 0x%03zx up read all ones)",
                                                   size, size);
                    break;
                }
            }
            r.text << "\n";
        }
    };
    r.text << "functions the module uses:\n";
    node(scenario::Format("socket 0 (bus %02x):", socket0_bus), socket0_bus, false);
    node(scenario::Format("socket 1 (bus %02x):", static_cast<std::uint8_t>(socket0_bus - 1)),
         static_cast<std::uint8_t>(socket0_bus - 1), false);
    node("hub (bus 00):", 0, true);
    r.text << "  " << found << " of " << total << " found\n";
    if (found == 0)
        r.Warn("the dump shows none of the functions the module uses (no socket, no hub of vendor " +
               scenario::Format("%04x", kPlatformVendor) +
               "): it is another machine's; the module would find nothing it knows");
    unsigned short_functions = 0;
    for (const auto& [key, f] : dump) short_functions += f.bytes.size() <= 64;
    if (short_functions > 0)
        r.Warn(std::to_string(short_functions) + (short_functions == 1 ? " function is" : " functions are") +
               " dumped with 64 bytes only (lspci -x, or lspci run without root): everything above 0x3f reads as "
               "all ones; dump as root with lspci -xxxx");
}

void ReportHeader(const scenario::Dump& dump, const std::string& name, Report& r) {
    std::set<std::size_t> sizes;
    for (const auto& [key, f] : dump) sizes.insert(f.bytes.size());
    r.text << "import lspci " << scenario::Printable(name) << ": " << dump.size()
           << (dump.size() == 1 ? " function" : " functions") << ", ";
    bool first = true;
    for (std::size_t s : sizes) {
        r.text << (first ? "" : " or ") << s;
        first = false;
    }
    r.text << " bytes each\n";
}

std::string RawScenario(const scenario::Dump& functions, const std::string& name,
                        std::optional<std::uint8_t> socket0_bus) {
    std::ostringstream o;
    o << "# Imported by linksim import lspci from " << scenario::Printable(name) << ".\n"
      << "# The dump holds no HostBlock: set [host_block] configBase, socket0Bus and the options as the\n"
      << "# board's boot code passes them.\n"
      << "name = " << TomlString("imported from " + name)
      << "\n\n"
      // Without a configuration base the window would lie at 0, over the module's RAM, which no engine holds.
      << "[host_block]\n"
      << "configBase = 0xE0000000  # a placeholder: the base the board's boot code passes\n";
    if (socket0_bus)
        o << scenario::Format("socket0Bus = 0x%02X  # inferred: %02x:00.0 answers as a socket of this platform\n",
                              *socket0_bus, *socket0_bus);
    o << "\n[registers]\n"
      << scenario::Format("default_byte = 0x%02X  # what a function that is not in the dump reads\n", kDefaultByte)
      << "dwords = [\n";
    const std::uint32_t default_dword = kDefaultByte * 0x01010101u;
    for (const auto& [key, f] : functions) {
        const auto [bus, dev, fn] = key;
        o << "  # " << scenario::Printable(f.header) << "\n";
        for (std::size_t off = 0; off + 4 <= f.bytes.size(); off += 4) {
            std::uint32_t v = 0;
            for (unsigned i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(f.bytes[off + i]) << (8 * i);
            if (v == default_dword) continue;
            o << scenario::Format("  [0x%02X, 0x%02X, %u, 0x%03zX, 0x%08X],\n", bus, dev, fn, off, v);
        }
    }
    o << "]\n";
    return o.str();
}

// The platform form: each key with the register it came from, or the model's default.
class PlatformWriter {
public:
    explicit PlatformWriter(Report& r) : r_(r) {}

    // key = value  # from SOURCE / not in the dump; also listed in the report.
    void Key(const std::string& table, const std::string& key, const std::string& value, const std::string& from,
             const std::string& why_not = "") {
        const std::string full = table.empty() ? key : table + "." + key;
        const std::string note =
            !from.empty() ? "from " + from
                          : "not in the dump" + (why_not.empty() ? "" : " (" + why_not + ")") + ": the model's default";
        out_ << key << " = " << value << "  # " << note << "\n";
        r_.text << scenario::Format("  %-34s ", (full + " = " + value).c_str()) << note << "\n";
    }
    std::ostringstream out_;

private:
    Report& r_;
};

std::string Hex(unsigned v, int digits) { return scenario::Format("0x%0*X", digits, v); }

std::string PlatformScenario(const View& v, const std::string& name, std::optional<std::uint8_t> found_bus, Report& r) {
    PlatformWriter w(r);
    std::ostringstream& o = w.out_;
    const std::uint8_t bus0 = found_bus.value_or(kUsualSocket0Bus);
    const scenario::PlatformDesc defaults{};
    r.text << "inferred:\n";
    o << "# Imported by linksim import lspci --form platform from " << scenario::Printable(name) << ".\n"
      << "# Each key names the register it was inferred from; what the dump does not show is the model's default.\n"
      << "# The dump holds no HostBlock: set [host_block] configBase and the options as the board's boot code\n"
      << "# passes them.\n"
      << "name = " << TomlString("imported from " + name) << "\n\n"
      << "[host_block]\n"
      << "configBase = 0xE0000000  # a placeholder: the base the board's boot code passes\n";
    w.Key("host_block", "socket0Bus", Hex(bus0, 2),
          found_bus ? scenario::Format(
                          "%02x:00.0 0x000 VendorId, the highest bus from 02 up with a socket of this platform", bus0)
                    : "",
          "no socket of this platform answers");

    const bool hub = v.Of(0, 20, 0) == Presence::kFound;
    o << "\n[platform]\n";
    if (const auto roles = v.Ours(0, 20, 0, 0x9C))
        w.Key("platform", "boot_socket", std::to_string(*roles >> 28 & 1),
              Source(0, 20, 0, 0x9C) + " TowardHubPort[28]");
    else
        w.Key("platform", "boot_socket", "0", "");

    std::array<bool, 2> present{};
    std::array<std::array<std::pair<unsigned, unsigned>, 2>, 2> ranges{};  // per socket and port: min, max ratio
    for (unsigned s = 0; s < 2; ++s) {
        const auto bus = static_cast<std::uint8_t>(bus0 - s);
        const std::string t = "platform.socket" + std::to_string(s);
        const scenario::SocketDesc& d = defaults.sockets[s];
        o << "\n[" << t << "]\n";
        const Presence p = v.Of(bus, 0, 0);
        // Socket 0 runs the module: without it in the dump the model's default socket stands in.
        present[s] = p == Presence::kFound || !found_bus;
        if (p == Presence::kFound)
            w.Key(t, "present", "true", Source(bus, 0, 0, 0));
        else if (found_bus)
            w.Key(t, "present", "false", Source(bus, 0, 0, 0) + " (does not answer as the platform's)");
        else
            w.Key(t, "present", "true", "", "no socket of this platform answers");
        if (!present[s]) continue;
        const auto id = v.Ours(bus, 0, 0, 0);
        const auto cls = v.Ours(bus, 0, 0, 8);
        w.Key(t, "device_id", id ? Hex(*id >> 16, 4) : Hex(d.device_id, 4), id ? Source(bus, 0, 0, 2) : "");
        w.Key(t, "revision", cls ? Hex(*cls & 0xFF, 2) : Hex(d.revision, 2), cls ? Source(bus, 0, 0, 8) : "");
        // The node id as the hub port at the other end of the socket's hub link received it.
        std::optional<unsigned> node;
        const auto hub_link = static_cast<std::uint8_t>(16 + s);
        const auto cc = v.Ours(0, hub_link, 0, 0xCC), d4 = v.Ours(0, hub_link, 0, 0xD4),
                   d8 = v.Ours(0, hub_link, 0, 0xD8);
        if (cc && d4 && d8 && (*d4 | *d8) != 0) {
            unsigned low = 0;
            for (unsigned i = 0; i < 4; ++i) {
                if ((*d4 >> (8 * i) & 0xFF) != 0) low = 3 - i;
                if ((*d8 >> (8 * i) & 0xFF) != 0) low = 7 - i;
            }
            const unsigned n = (*cc >> 8 & 0x7F) << 3 | low;
            if (n <= 63) node = n;
        }
        // The model numbers socket 1 node 1 unless told otherwise.
        w.Key(t, "node_id", std::to_string(node.value_or(s)),
              node ? scenario::Bdf(0, hub_link, 0) + " 0x0cc..0x0d8 RxParam0, RxParamBytes (what hub port " +
                         std::to_string(s) + " received)"
                   : "",
              "the hub port's received registers are not dumped or its link is down");
        // Once the module has been through the warm reset it has moved the seed up into Configured[14:8] and set Done.
        const auto config = v.Ours(bus, 0, 0, 0xC0);
        const bool moved = config && (*config >> 15 & 1) != 0;
        w.Key(t, "warm_reset_seed",
              Hex(!config ? d.warm_reset_seed
                  : moved ? *config >> 8 & 0x7F
                          : *config & 0xFF,
                  2),
              !config
                  ? ""
                  : Source(bus, 0, 0, 0xC0) +
                        (moved ? " Configured[14:8] (Done is set: the module moved the seed there)" : " Seed[7:0]"));
        for (unsigned port = 0; port < 2; ++port) {
            const auto fn = static_cast<std::uint8_t>(port == 0 ? 1 : 5);
            const scenario::SocketPortDesc& pd = d.ports[port];
            const auto ratios = v.Ours(bus, 2, fn, 0x50);
            const auto caps = v.Ours(bus, 2, fn, 0x68);
            unsigned lo = pd.min_ratio, hi = pd.max_ratio;
            std::string from;
            if (ratios && (*ratios >> 16 & 0x7F) <= (*ratios >> 24 & 0x7F)) {
                lo = *ratios >> 16 & 0x7F;
                hi = *ratios >> 24 & 0x7F;
                from = Source(bus, 2, fn, 0x50) + " MinRatio, MaxRatio";
            }
            ranges[s][port] = {lo, hi};
            const std::string port_key = "port" + std::to_string(port);
            w.Key(t, port_key,
                  "{ min_ratio = " + std::to_string(lo) + ", max_ratio = " + std::to_string(hi) +
                      ", capabilities = " + std::to_string(caps ? *caps >> 12 & 7 : pd.capabilities) + " }",
                  from.empty() && !caps ? ""
                                        : (from.empty() ? "ratios: the model's default" : from) + "; " +
                                              (caps ? Source(bus, 2, fn, 0x68) + " Capabilities[14:12]"
                                                    : "capabilities: the model's default"),
                  ratios ? "the ratio range reads min above max" : "");
        }
    }

    const std::string t = "platform.hub";
    o << "\n[" << t << "]\n";
    const scenario::HubDesc& hd = defaults.hub;
    const auto hid = v.Ours(0, 20, 0, 0), hcls = v.Ours(0, 20, 0, 8);
    const std::string no_hub = hub ? "" : "00:14.0 does not answer as the platform's hub";
    w.Key(t, "device_id", hid ? Hex(*hid >> 16, 4) : Hex(hd.device_id, 4), hid ? Source(0, 20, 0, 2) : "", no_hub);
    w.Key(t, "revision", hcls ? Hex(*hcls & 0xFF, 2) : Hex(hd.revision, 2), hcls ? Source(0, 20, 0, 8) : "", no_hub);
    const auto straps = v.Ours(0, 20, 2, 0xD0);
    const bool strap_ok = straps && (*straps & 3) != 3;
    const std::uint8_t strap_speed = strap_ok ? static_cast<std::uint8_t>((*straps & 3) + 1) : hd.strap_speed;
    w.Key(t, "strap_speed", std::to_string(strap_ok ? (*straps & 3) + 1 : hd.strap_speed),
          strap_ok ? Source(0, 20, 2, 0xD0) + " LinkSpeed[1:0] + 1" : "",
          straps ? "the straps select no speed" : no_hub);
    const auto node_config = v.Ours(0, 16, 1, 0x4C);
    w.Key(t, "node_id", std::to_string(node_config ? *node_config >> 16 & 0x3F : hd.node_id),
          node_config ? Source(0, 16, 1, 0x4C) + " NodeId[21:16]" : "");
    for (unsigned p = 0; p < 2; ++p) {
        const auto caps = v.Ours(0, 13, static_cast<std::uint8_t>(p), 0x828);
        w.Key(t, "port" + std::to_string(p) + "_capabilities",
              std::to_string(caps ? *caps >> 12 & 7 : hd.port_capabilities[p]),
              caps ? Source(0, 13, static_cast<std::uint8_t>(p), 0x828) + " Capabilities[14:12]" : "");
    }

    // The cabling, from what either end and the hub's topology straps report.
    const auto topology = v.Ours(0, 20, 2, 0xD4);
    std::string links, faults;
    bool known = topology.has_value();
    for (unsigned i = 0; i < scenario::kLinkCount; ++i) {
        const auto id = static_cast<scenario::LinkId>(i);
        const auto ends = scenario::LinkEnds(id);
        if (!present[ends[0].node] || (ends[1].node != scenario::kHub && !present[ends[1].node])) continue;
        std::vector<std::string> evidence;
        std::vector<std::string> state;
        bool seen = topology.has_value();
        unsigned ends_down = 0;
        bool in_range = true;  // the ratio of the straps' speed lies within the range of every socket port on it
        for (const scenario::LinkEnd& e : ends) {
            if (e.node != scenario::kHub) {
                const auto [lo, hi] = ranges[e.node][e.port];
                const unsigned ratio = RatioOfSpeed(strap_speed);
                in_range = in_range && ratio >= lo && ratio <= hi;
            }
            const bool hub_end = e.node == scenario::kHub;
            const std::uint8_t bus = hub_end ? 0 : static_cast<std::uint8_t>(bus0 - e.node);
            const std::uint8_t dev = hub_end ? 13 : 2;
            const auto fn = static_cast<std::uint8_t>(hub_end ? e.port : e.port == 0 ? 1 : 5);
            const std::uint16_t status_off = hub_end ? 0x840 : 0x80;
            if (const auto st = v.Ours(bus, dev, fn, status_off)) {
                known = seen = true;
                const bool up = (*st & 1) != 0;
                state.push_back(std::string(scenario::NodeName(e.node)) + " port " + std::to_string(e.port) + " " +
                                (up ? ((*st >> 26 & 1) != 0 ? "up, ready" : "up") : "down") + " (" +
                                Source(bus, dev, fn, status_off) + ")");
                if (up)
                    evidence.push_back(Source(bus, dev, fn, status_off) + " LinkUp");
                else
                    ++ends_down;
            }
            if (!hub_end && e.port == 0)
                if (const auto ctl = v.Ours(bus, 2, 0, 0x50)) {
                    known = seen = true;
                    if ((*ctl >> 31) != 0) evidence.push_back(Source(bus, 2, 0, 0x50) + " TowardHub");
                }
        }
        if (topology) {
            const bool reduced = (*topology >> 24 & 1) != 0;
            const bool in_use = id == scenario::LinkId::kSocket0Socket1 ? !reduced
                                : id == scenario::LinkId::kSocket0Hub   ? !reduced || (*topology >> 11 & 1) != 0
                                                                        : !reduced || (*topology >> 10 & 1) != 0;
            if (in_use) evidence.push_back(Source(0, 20, 2, 0xD4) + (reduced ? " PortInUse" : " ReducedTopology=0"));
        }
        if (!seen) continue;  // nothing of it dumped: the default below
        r.text << "  link " << scenario::LinkKey(id) << ": "
               << (evidence.empty() ? "not cabled (no end up, no strap says so)" : "cabled");
        for (const std::string& s : state) r.text << "; " << s;
        // Cabled, but down at both ends where the model would bring it up: it did not train on the board.
        const bool never_trains = !evidence.empty() && ends_down == 2 && in_range;
        if (never_trains) {
            r.text << "; down at both ends: fault link_never_trains";
            faults += std::string("\n[[platform.faults]]  # cabled, but both ends read down in the dump\n") +
                      "type = \"link_never_trains\"\nlink = \"" + scenario::LinkKey(id) + "\"\n";
        }
        r.text << "\n";
        if (!evidence.empty()) {
            std::string from;
            for (const std::string& e : evidence) from += (from.empty() ? "" : ", ") + e;
            links += std::string(scenario::LinkKey(id)) + " = {}  # from " + from + "\n";
        }
    }
    if (known) {
        o << "\n[platform.links]  # the links the dump shows cabled\n" << links << faults;
    } else {
        o << "\n# [platform.links]: not in the dump; the model's default: every link whose sockets are present\n";
        r.text << "  platform.links: not in the dump: the model's default, every link whose sockets are present\n";
    }
    return o.str();
}

}  // namespace

Imported ImportDump(const scenario::Dump& dump, const std::string& name, ImportForm form) {
    const View v(dump);
    Report r;
    ReportHeader(dump, name, r);
    const std::optional<std::uint8_t> found_bus = FindSocket0Bus(v);
    // With socket0Bus unset (0) the module numbers socket 0 on bus 00 and socket 1 on bus ff.
    const std::uint8_t bus0 = found_bus.value_or(form == ImportForm::kRaw ? 0 : kUsualSocket0Bus);
    if (found_bus) {
        r.text << scenario::Format("socket0Bus 0x%02x: %02x:00.0 answers as a socket of this platform\n", bus0, bus0);
    } else if (form == ImportForm::kRaw) {
        r.text << "socket0Bus: not set (no bus from 02 up has a socket of this platform at 00.0)\n";
        std::string w = "socket0Bus is not set: the module looks for socket 0 on bus 00 and socket 1 on bus ff";
        if (v.Of(0, 0, 0) != Presence::kMissing)
            w += "; 00:00.0 answers there (" + scenario::Printable(v.Fn(0, 0, 0)->header) +
                 ") and will be taken for socket 0";
        r.Warn(w + ": set host_block.socket0Bus to the sockets' bus");
    } else {
        r.text << scenario::Format("socket0Bus: no socket of this platform in the dump; the model's usual 0x%02x\n",
                                   bus0);
    }
    ReportFunctions(v, dump, bus0, r);
    Imported out;
    out.scenario =
        form == ImportForm::kRaw ? RawScenario(dump, name, found_bus) : PlatformScenario(v, name, found_bus, r);
    // What linksim would refuse to read is never written.
    if (out.scenario.size() > scenario::kInputLimit)
        throw scenario::DumpError(name + ": the scenario would be " + std::to_string(out.scenario.size()) +
                                  " bytes, larger than the limit of " + std::to_string(scenario::kInputLimit >> 20) +
                                  " MiB linksim reads; nothing was written");
    // The raw form holds only what the dump gives, each value in range by construction, under a fixed
    // block: beyond its size nothing in it can be refused (the lspci_import fuzz target holds it to that).
    if (form == ImportForm::kPlatform) {
        try {
            (void)scenario::ParseScenario(out.scenario, name + " (as imported)");
        } catch (const scenario::InputError& e) {
            throw scenario::DumpError(name + ": the registers describe a platform the model refuses: " + e.what());
        }
    }
    out.report = r.Finish();
    return out;
}

}  // namespace sim::model
