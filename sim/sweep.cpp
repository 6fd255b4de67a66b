#include "sim/sweep.h"

#include <malloc.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <map>
#include <random>
#include <unordered_set>

#include "sim/host_block_fields.h"
#include "sim/parallel.h"
#include "sim/platform_desc.h"
#include "sim/reports/boot_report.h"
#include "sim/reports/topology.h"

namespace sim::sweep {
namespace {

using sim::PlatformDesc;

constexpr const char* kPlatformPrefixText = "platform.";

// How a parameter that is no plain key of [platform] is written into the table
// (of a copy of the scenario's own), given the scenario as its description was parsed.
using SetParam = std::function<void(toml::table& platform, const Scenario& scenario, std::uint64_t value)>;

// A platform-model parameter: its key inside [platform] and where the parsed description holds it.
struct PlatformParam {
    std::string path;
    std::uint64_t min, max;
    bool boolean, hex;
    std::function<std::uint64_t(const PlatformDesc&)> get;
    SetParam set = nullptr;  // nullptr: path is the key of the value in the table
};

toml::table& SubTable(toml::table& t, const std::string& key) {
    auto it = t.find(key);
    if (it == t.end() || !it->second.is_table()) it = t.insert_or_assign(key, toml::value(toml::table{})).first;
    return it->second.as_table();
}

// Whether the table leaves the socket present (a sweep's present = false included).
bool PresentInTable(const toml::table& platform, unsigned node) {
    if (node == sim::kHub) return true;
    const auto socket = platform.find(sim::NodeName(node));
    if (socket == platform.end() || !socket->second.is_table()) return true;
    const auto present = socket->second.as_table().find("present");
    return present == socket->second.as_table().end() || !present->second.is_boolean() || present->second.as_boolean();
}

// One end of a hub link's calibration window. The link must be cabled on the
// platform; when a socket of the combination is absent its link is gone, and
// so is the window (whatever the order of the keys).
SetParam SetWindow(sim::LinkId id, bool high) {
    return [id, high](toml::table& platform, const Scenario& scenario, std::uint64_t value) {
        const std::string link = sim::LinkKey(id);
        const std::string name =
            std::string(kPlatformPrefixText) + "links." + link + ".calibration_window." + (high ? "high" : "low");
        if (!scenario.platform->Link(id).cabled)
            throw SweepError(name + ": " + scenario.source + " does not cable " + link + ", so it has no window");
        const auto ends = sim::LinkEnds(id);
        if (!PresentInTable(platform, ends[0].node) || !PresentInTable(platform, ends[1].node)) return;
        if (platform.find("links") == platform.end()) {  // absent: every link of present sockets, kept so
            toml::table& links = SubTable(platform, "links");
            for (unsigned i = 0; i < sim::kLinkCount; ++i) {
                const auto e = sim::LinkEnds(static_cast<sim::LinkId>(i));
                if (PresentInTable(platform, e[0].node) && PresentInTable(platform, e[1].node))
                    links.insert_or_assign(sim::LinkKey(static_cast<sim::LinkId>(i)), toml::value(toml::table{}));
            }
        }
        toml::table& entry = SubTable(SubTable(platform, "links"), link);
        const sim::LinkDesc& d = scenario.platform->Link(id);
        std::array<std::uint64_t, 2> window{d.window_low, d.window_high};
        window[high ? 1 : 0] = value;
        entry.insert_or_assign("calibration_window",
                               toml::value(toml::array{toml::value(static_cast<toml::integer>(window[0])),
                                                       toml::value(static_cast<toml::integer>(window[1]))}));
    };
}

bool HasLinkFault(const PlatformDesc& d, FaultDesc::Type type, sim::LinkId id) {
    return std::any_of(d.faults.begin(), d.faults.end(),
                       [&](const FaultDesc& f) { return f.type == type && f.link == id; });
}

// A link fault on (true) or off (false): the faults of that type on that link
// are dropped, then one is listed when on. The other faults stay.
SetParam SetLinkFault(const std::string& type, sim::LinkId id) {
    return [type, id](toml::table& platform, const Scenario&, std::uint64_t value) {
        auto it = platform.find("faults");
        if (it == platform.end() || !it->second.is_array())
            it = platform.insert_or_assign("faults", toml::value(toml::array{})).first;
        toml::array& faults = it->second.as_array();
        const auto same = [&](const toml::value& f) {
            if (!f.is_table()) return false;
            const toml::table& t = f.as_table();
            const auto ty = t.find("type"), ln = t.find("link");
            return ty != t.end() && ln != t.end() && ty->second.is_string() && ln->second.is_string() &&
                   ty->second.as_string().str == type && ln->second.as_string().str == sim::LinkKey(id);
        };
        faults.erase(std::remove_if(faults.begin(), faults.end(), same), faults.end());
        if (value != 0)
            faults.push_back(toml::value(
                toml::table{{"type", toml::value(type)}, {"link", toml::value(std::string(sim::LinkKey(id)))}}));
    };
}

const std::vector<PlatformParam>& PlatformParams() {
    static const std::vector<PlatformParam> params = [] {
        std::vector<PlatformParam> p;
        p.push_back(
            {"boot_socket", 0, 1, false, false, [](const PlatformDesc& d) { return d.boot_socket.value_or(0); }});
        for (unsigned s = 0; s < 2; ++s) {
            const std::string n = sim::NodeName(s);
            p.push_back(
                {n + ".present", 0, 1, true, false, [s](const PlatformDesc& d) { return d.sockets[s].present; }});
            p.push_back({n + ".device_id", 0, 0xFFFF, false, true,
                         [s](const PlatformDesc& d) { return d.sockets[s].device_id; }});
            p.push_back(
                {n + ".revision", 0, 0xFF, false, true, [s](const PlatformDesc& d) { return d.sockets[s].revision; }});
            p.push_back(
                {n + ".node_id", 0, 63, false, false, [s](const PlatformDesc& d) { return d.sockets[s].node_id; }});
            p.push_back({n + ".warm_reset_seed", 0, 0xFF, false, true,
                         [s](const PlatformDesc& d) { return d.sockets[s].warm_reset_seed; }});
            for (unsigned port = 0; port < 2; ++port) {
                const std::string pn = n + ".port" + std::to_string(port) + ".";
                p.push_back({pn + "min_ratio", 0, 0x7F, false, false,
                             [s, port](const PlatformDesc& d) { return d.sockets[s].ports[port].min_ratio; }});
                p.push_back({pn + "max_ratio", 0, 0x7F, false, false,
                             [s, port](const PlatformDesc& d) { return d.sockets[s].ports[port].max_ratio; }});
                p.push_back({pn + "capabilities", 0, 7, false, false,
                             [s, port](const PlatformDesc& d) { return d.sockets[s].ports[port].capabilities; }});
            }
        }
        p.push_back({"hub.device_id", 0, 0xFFFF, false, true, [](const PlatformDesc& d) { return d.hub.device_id; }});
        p.push_back({"hub.revision", 0, 0xFF, false, true, [](const PlatformDesc& d) { return d.hub.revision; }});
        p.push_back({"hub.strap_speed", 1, 3, false, false, [](const PlatformDesc& d) { return d.hub.strap_speed; }});
        p.push_back({"hub.node_id", 0, 63, false, false, [](const PlatformDesc& d) { return d.hub.node_id; }});
        for (unsigned port = 0; port < 2; ++port)
            p.push_back({"hub.port" + std::to_string(port) + "_capabilities", 0, 7, false, false,
                         [port](const PlatformDesc& d) { return d.hub.port_capabilities[port]; }});
        for (const sim::LinkId id : {sim::LinkId::kSocket0Hub, sim::LinkId::kSocket1Hub}) {
            const std::string w = std::string("links.") + sim::LinkKey(id) + ".calibration_window.";
            p.push_back({w + "low", 0, 0xFF, false, true, [id](const PlatformDesc& d) { return d.Link(id).window_low; },
                         SetWindow(id, false)});
            p.push_back({w + "high", 0, 0xFF, false, true,
                         [id](const PlatformDesc& d) { return d.Link(id).window_high; }, SetWindow(id, true)});
        }
        for (const auto& fault : {std::pair{"link_never_trains", FaultDesc::Type::kLinkNeverTrains},
                                  std::pair{"link_never_ready", FaultDesc::Type::kLinkNeverReady}})
            for (unsigned i = 0; i < sim::kLinkCount; ++i) {
                const std::string type = fault.first;
                const FaultDesc::Type kind = fault.second;
                const auto id = static_cast<sim::LinkId>(i);
                p.push_back({std::string("faults.") + type + "." + sim::LinkKey(id), 0, 1, true, false,
                             [kind, id](const PlatformDesc& d) { return HasLinkFault(d, kind, id) ? 1 : 0; },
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

std::string Trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    // A blank text has no first character to keep; without this return, substr would be called
    // with npos and throw.
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// Keeps empty parts: "1,,2" gives "1", "" and "2", and an empty text gives one empty part.
// ParseVary relies on this to notice a missing value between commas.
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

// A decimal or 0x hexadecimal number; nothing when it is none (overflow: nothing, with overflow set).
std::optional<std::uint64_t> ParseNumber(const std::string& t, bool& overflow) {
    std::uint64_t v = 0;
    // The size test leaves a bare "0x" to the decimal branch, where from_chars stops at the 'x'
    // and the text is refused.
    const bool hex = t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X');
    const char* first = t.data() + (hex ? 2 : 0);
    const char* last = t.data() + t.size();
    const auto [end, ec] = std::from_chars(first, last, v, hex ? 16 : 10);
    overflow = ec == std::errc::result_out_of_range;
    // The whole text must be consumed, so "12k" is no number. from_chars skips no blanks and takes
    // no sign for an unsigned type, hence callers trim first, and "-1" and "+1" are refused.
    if (t.empty() || first == last || ec != std::errc() || end != last) return std::nullopt;
    return v;
}

// Reads one value and holds it to the key's range. A boolean key also takes 0 and 1, since those
// pass as numbers within its range; for other keys the words true and false are errors.
std::uint64_t ParseValue(const Key& key, const std::string& text) {
    const std::string t = Trim(text);
    if (key.boolean && (t == "true" || t == "false")) return t == "true" ? 1 : 0;
    bool overflow = false;
    const std::optional<std::uint64_t> v = ParseNumber(t, overflow);
    if (!v && !overflow)
        throw SweepError(key.name + ": \"" + t + "\" is not a value (decimal, 0x hex" +
                         (key.boolean ? ", true or false" : "") + ")");
    // Overflow is tested first because v is empty in that case and must not be dereferenced. A
    // number too large for 64 bits is thus reported as out of range, not as malformed.
    if (overflow || *v < key.min || *v > key.max)
        throw SweepError(key.name + ": value " + t + " is outside the key's range (" + RangeText(key) + ")");
    return *v;
}

Span ParseItem(const Key& key, const std::string& item) {
    const std::size_t dots = item.find("..");
    if (dots == std::string::npos) {
        const std::uint64_t v = ParseValue(key, item);
        return {v, v, 1};
    }
    std::string rest = item.substr(dots + 2);
    std::uint64_t step = 1;
    if (const std::size_t colon = rest.find(':'); colon != std::string::npos) {
        bool overflow = false;
        const std::string step_text = Trim(rest.substr(colon + 1));
        const std::optional<std::uint64_t> n = ParseNumber(step_text, overflow);
        if (overflow)
            throw SweepError(key.name + ": \"" + Trim(item) + "\": the step " + step_text + " does not fit 64 bits");
        if (!n || *n == 0)
            throw SweepError(key.name + ": \"" + Trim(item) + "\": the step after ':' must be a number above 0");
        step = *n;
        rest = rest.substr(0, colon);
    }
    const Span span{ParseValue(key, item.substr(0, dots)), ParseValue(key, rest), step};
    if (span.first > span.last)
        throw SweepError(key.name + ": range \"" + Trim(item) + "\" runs backwards (write FIRST..LAST, FIRST <= LAST)");
    return span;
}

// Low byte first: 0x1234 with width 2 stores 0x34, then 0x12. Bits above the width are dropped, so
// the value must already have passed the key's range check, and offset plus width must lie within
// the block.
void WriteLe(HostBlockBytes& block, std::uint32_t offset, std::uint32_t width, std::uint64_t value) {
    for (std::uint32_t i = 0; i < width; ++i) block[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

const PlatformParam& ParamOf(const Key& key) {
    for (const PlatformParam& p : PlatformParams())
        if (p.path == key.toml_path) return p;
    throw SweepError(key.name + ": not a platform-model parameter");
}

// The ErrorRegister (D20:F1 0xA0 on bus 0) as the run last wrote it.
std::uint32_t LastErrorWrite(const RunResult& r) {
    // Stays 0 when the run holds no such write; a fatal end is then classed as 00/00. Narrower
    // writes to the register are not considered.
    std::uint32_t v = 0;
    for (const Event& e : r.events)
        if (e.kind == EventKind::kCfg && e.dir == 'w' && e.width == 32 && e.bus == 0 && e.dev == 20 && e.fn == 1 &&
            e.off == 0xA0)
            v = static_cast<std::uint32_t>(e.value);
    return v;
}

// Little-endian fields, for the rows a worker sends back.
class Writer {
public:
    // Appends to the caller's string and keeps a reference to it, so several rows can be encoded
    // back to back into one buffer, which must outlive the writer.
    explicit Writer(std::string& out) : out_(out) {}
    void U(std::uint64_t v, unsigned bytes) {
        for (unsigned i = 0; i < bytes; ++i) out_.push_back(static_cast<char>(v >> (8 * i)));
    }
    void S(const std::string& s) {
        // The length goes first, in 4 bytes, so the text may hold any byte and needs no
        // terminator.
        U(s.size(), 4);
        out_ += s;
    }

private:
    std::string& out_;
};

class Reader {
public:
    explicit Reader(const std::string& in) : in_(in) {}
    bool AtEnd() const { return at_ == in_.size(); }
    std::uint64_t U(unsigned bytes) {
        Need(bytes);
        std::uint64_t v = 0;
        for (unsigned i = 0; i < bytes; ++i)
            v |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(in_[at_++])) << (8 * i);
        return v;
    }
    std::string S() {
        const std::size_t n = U(4);
        Need(n);
        std::string s = in_.substr(at_, n);
        at_ += n;
        return s;
    }

private:
    void Need(std::size_t n) const {
        // at_ never passes the size, so the subtraction cannot wrap; comparing at_ + n with the
        // size could overflow for a huge n.
        if (in_.size() - at_ < n) throw std::runtime_error("a sweep worker sent a truncated row");
    }
    const std::string& in_;
    std::size_t at_ = 0;
};

// Encodes a row without an end, that is, a combination whose scenario was refused. No BootsEnd
// enumerator may take this value.
constexpr std::uint8_t kInvalidEnd = 0xFF;

}  // namespace

std::optional<Key> FindKey(const std::string& given) {
    std::string name = given;
    if (name.rfind(kPlatformPrefixText, 0) == 0) {
        for (const PlatformParam& p : PlatformParams())
            if (kPlatformPrefixText + p.path == name) return KeyOfParam(p);
        return std::nullopt;
    }
    if (name.rfind("host_block.", 0) == 0) name.erase(0, std::strlen("host_block."));
    const HostBlockField* f = FindHostBlockField(name);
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
    if (const HostBlockField* f = FindHostBlockField(name)) {
        if (!f->is_option) throw SweepError(given + ": a result the module writes, not an option a sweep can vary");
        throw SweepError(given + ": an array of [enable, value] pairs; a sweep varies single fields");
    }
    std::string group;
    for (const HostBlockField& f : HostBlockFields())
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

// Writes a value in a form ParseValue reads back: true or false, decimal, or 0x hexadecimal. The
// buffer holds the longest case, "0x" with 16 digits and the terminator.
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

// ParseVary refuses overlapping spans, so for its axes this sum counts distinct values.
std::uint64_t Axis::Count() const {
    std::uint64_t n = 0;
    for (const Span& s : spans) n += s.Count();
    return n;
}

// k counts from 0 through the spans in the order they were written. With "1,4..8:2" and k = 2, the
// first span uses up one position, k becomes 1, and the second span gives 4 + 1 * 2 = 6.
std::uint64_t Axis::ValueAt(std::uint64_t k) const {
    for (const Span& s : spans) {
        if (k < s.Count()) return s.first + k * s.step;
        k -= s.Count();
    }
    throw std::out_of_range("value index beyond the axis");
}

Axis ParseVary(const std::string& text) {
    const std::size_t eq = text.find('=');
    if (eq == std::string::npos)
        throw SweepError("\"" + text + "\": expected KEY=VALUES, e.g. platform.hub.strap_speed=1..3");
    Axis axis;
    axis.key = RequireKey(Trim(text.substr(0, eq)));
    axis.text = Trim(text.substr(eq + 1));
    if (axis.text.empty()) throw SweepError(axis.key.name + ": no values after '='");
    if (axis.text == "all") {
        axis.spans.push_back({axis.key.min, axis.key.max, 1});
        return axis;
    }
    for (const std::string& item : Split(axis.text, ',')) {
        if (Trim(item).empty()) throw SweepError(axis.key.name + ": an empty value in \"" + axis.text + "\"");
        if (Trim(item) == "all") throw SweepError(axis.key.name + ": `all` stands alone, it is the key's whole range");
        axis.spans.push_back(ParseItem(axis.key, item));
    }
    // Each value once: a value given twice would boot its combinations twice and count them twice.
    std::vector<Span> sorted = axis.spans;
    std::sort(sorted.begin(), sorted.end(), [](const Span& a, const Span& b) { return a.first < b.first; });
    for (std::size_t i = 1; i < sorted.size(); ++i)
        if (sorted[i].first <= sorted[i - 1].last)
            throw SweepError(axis.key.name + ": value " + ValueText(axis.key, sorted[i].first) +
                             " is given twice, or two ranges overlap, in \"" + axis.text + "\"");
    return axis;
}

// Goes through ParseVary to share its checks and messages, then insists on a single value; a range
// such as 3..3 passes because it holds just one.
std::pair<Key, std::uint64_t> ParseSetting(const std::string& text) {
    const Axis axis = ParseVary(text);
    if (axis.Count() != 1) throw SweepError(axis.key.name + ": expected one value, not \"" + axis.text + "\"");
    return {axis.key, axis.ValueAt(0)};
}

// Number of combinations, or nothing when it does not fit in 64 bits. The division tests this
// before multiplying, as an unsigned product would wrap silently. Without axes the result is 1:
// the base scenario itself.
std::optional<std::uint64_t> ProductSize(const std::vector<Axis>& axes) {
    std::uint64_t n = 1;
    for (const Axis& a : axes) {
        const std::uint64_t c = a.Count();
        if (c != 0 && n > UINT64_MAX / c) return std::nullopt;
        n *= c;
    }
    return n;
}

namespace {

// Combination into values, which keeps its room from one combination to the next.
void CombinationInto(std::vector<std::uint64_t>& values, const std::vector<Axis>& axes, std::uint64_t index) {
    values.resize(axes.size());
    for (std::size_t i = axes.size(); i-- > 0;) {
        const std::uint64_t c = axes[i].Count();
        values[i] = axes[i].ValueAt(index % c);
        index /= c;
    }
}

}  // namespace

std::vector<std::uint64_t> Combination(const std::vector<Axis>& axes, std::uint64_t index) {
    std::vector<std::uint64_t> values;
    CombinationInto(values, axes, index);
    return values;
}

std::vector<std::uint64_t> SampleIndices(std::uint64_t product, std::uint64_t count, std::uint64_t seed) {
    // With count at most product, the start of the loop below, product - count, cannot wrap.
    if (count > product) throw std::invalid_argument("a sample larger than the product");
    // mt19937_64 and an unbiased reduction of our own: the same seed draws the same sample everywhere.
    std::mt19937_64 rng(seed);
    const auto uniform = [&](std::uint64_t bound) {  // in [0, bound]
        // Here bound + 1 would wrap to 0 and the modulo below would divide by zero; a raw draw
        // already covers the full range.
        if (bound == UINT64_MAX) return static_cast<std::uint64_t>(rng());
        // reject is 2^64 mod range. Redrawing the values below it leaves a count that divides
        // evenly by range, so no remainder is favoured: for range 3, reject is 1 and just the draw
        // 0 is repeated.
        const std::uint64_t range = bound + 1, reject = (0 - range) % range;
        for (;;)
            if (const std::uint64_t x = rng(); x >= reject) return x % range;
    };
    // Floyd's algorithm: count distinct draws in count steps.
    std::unordered_set<std::uint64_t> chosen;
    chosen.reserve(count);
    for (std::uint64_t j = product - count; j < product; ++j) {
        const std::uint64_t t = uniform(j);
        // When t is taken, j goes in instead. It cannot be in the set yet, as the earlier steps
        // inserted numbers below j, so each step adds exactly one index. For product 10 and count
        // 3, j runs through 7, 8 and 9.
        chosen.insert(chosen.count(t) ? j : t);
    }
    std::vector<std::uint64_t> out(chosen.begin(), chosen.end());
    // The set's iteration order is unspecified; sorting makes the result depend on the arguments
    // alone.
    std::sort(out.begin(), out.end());
    return out;
}

void Apply(Scenario& scenario, const Key& key, std::uint64_t value) {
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
            const unsigned socket = path[0] == sim::NodeName(sim::kSocket0) ? sim::kSocket0 : sim::kSocket1;
            for (unsigned i = 0; i < sim::kLinkCount; ++i) {
                const auto id = static_cast<sim::LinkId>(i);
                const auto ends = sim::LinkEnds(id);
                if (ends[0].node == socket || ends[1].node == socket) links->second.as_table().erase(sim::LinkKey(id));
            }
        }
    }
}

// The value the scenario has before a sweep changes it. HostBlock bytes are joined low byte first,
// the reverse of WriteLe. A platform key is read from the parsed description, which must exist,
// and shows a change made by Apply only after Revalidate.
std::uint64_t BaseValue(const Scenario& scenario, const Key& key) {
    if (key.kind == Key::Kind::kHostBlock) {
        std::uint64_t v = 0;
        for (std::uint32_t i = 0; i < key.width; ++i)
            v |= static_cast<std::uint64_t>(scenario.host_block[key.offset + i]) << (8 * i);
        return v;
    }
    return ParamOf(key).get(*scenario.platform);
}

Row Classify(const model::BootLog& log) {
    Row row;
    row.end = log.end;
    row.boots = static_cast<unsigned>(log.boots.size());
    row.link_speeds.fill(0xFF);
    if (!log.boots.empty()) {
        if (log.end == model::BootsEnd::kFatal)
            row.fatal_code = static_cast<std::uint16_t>(LastErrorWrite(log.boots.back().run) >> 16);
        const model::Topology topology = model::BuildTopology(log);
        row.speed = topology.speed;
        for (const model::TopoLink& l : topology.links)
            for (unsigned i = 0; i < sim::kLinkCount; ++i)
                if (sim::LinkEnds(static_cast<sim::LinkId>(i)) == std::array<sim::LinkEnd, 2>{l.a, l.b})
                    row.link_speeds[i] = l.speed;
    }
    for (const model::Boot& b : log.boots)
        if (b.reset != model::ResetAction::kNone)
            row.resets.push_back({b.n, b.reset, b.speed, b.trigger_status, b.requests});
    row.outcome = model::OutcomeText(log);
    return row;
}

std::string ClassOf(const Row& row) {
    if (!row.end) return "invalid";
    if (*row.end == model::BootsEnd::kComplete || *row.end == model::BootsEnd::kDegraded)
        return std::string(model::BootsEndName(*row.end)) + " after " + std::to_string(row.boots) +
               (row.boots == 1 ? " boot" : " boots");
    if (*row.end == model::BootsEnd::kFatal) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "fatal %02X/%02X", row.fatal_code >> 8, row.fatal_code & 0xFF);
        return buf;
    }
    return model::BootsEndName(*row.end);
}

bool ClassBefore(const Row& a, const Row& b) {
    const auto rank = [](const Row& r) {
        const unsigned end = r.end ? static_cast<unsigned>(*r.end) : 0xFFFF;
        const unsigned second = !r.end                                                                         ? 0
                                : *r.end == model::BootsEnd::kComplete || *r.end == model::BootsEnd::kDegraded ? r.boots
                                : *r.end == model::BootsEnd::kFatal ? r.fatal_code
                                                                    : 0;
        return std::make_pair(end, second);
    };
    return rank(a) < rank(b);
}

// The layout is fixed by this sequence of calls and has no tags or version, so a change to a width
// or the order must be made in DecodeRows too. Resets and requests are preceded by their counts;
// link_speeds is not, because its length is fixed.
void EncodeRow(std::string& out, const Row& row) {
    Writer w(out);
    w.U(row.index, 8);
    w.U(row.end ? static_cast<std::uint8_t>(*row.end) : kInvalidEnd, 1);
    w.U(row.boots, 4);
    w.U(row.fatal_code, 2);
    w.U(row.speed, 1);
    for (std::uint8_t s : row.link_speeds) w.U(s, 1);
    w.U(row.resets.size(), 4);
    for (const ResetCause& r : row.resets) {
        w.U(r.boot, 4);
        w.U(static_cast<std::uint8_t>(r.action), 1);
        w.U(r.speed, 1);
        w.U(r.trigger_status, 4);
        w.U(r.requests.size(), 4);
        for (const model::RaisedRequest& q : r.requests) {
            w.U(q.kind, 4);
            w.U(q.status, 4);
        }
    }
    w.S(row.outcome);
}

// Reads rows until the buffer is used up, so an empty buffer gives no rows; a row cut short throws
// from Reader::Need.
std::vector<Row> DecodeRows(const std::string& data) {
    std::vector<Row> rows;
    Reader r(data);
    while (!r.AtEnd()) {
        Row row;
        row.index = r.U(8);
        const auto end = static_cast<std::uint8_t>(r.U(1));
        // The end stays empty for the marker, which is how ClassOf recognises an invalid
        // combination.
        if (end != kInvalidEnd) row.end = static_cast<model::BootsEnd>(end);
        row.boots = static_cast<unsigned>(r.U(4));
        row.fatal_code = static_cast<std::uint16_t>(r.U(2));
        row.speed = static_cast<std::uint8_t>(r.U(1));
        for (std::uint8_t& s : row.link_speeds) s = static_cast<std::uint8_t>(r.U(1));
        row.resets.resize(r.U(4));
        for (ResetCause& c : row.resets) {
            c.boot = static_cast<unsigned>(r.U(4));
            c.action = static_cast<model::ResetAction>(r.U(1));
            c.speed = static_cast<std::uint8_t>(r.U(1));
            c.trigger_status = static_cast<std::uint32_t>(r.U(4));
            c.requests.resize(r.U(4));
            for (model::RaisedRequest& q : c.requests) {
                q.kind = static_cast<unsigned>(r.U(4));
                q.status = static_cast<std::uint32_t>(r.U(4));
            }
        }
        row.outcome = r.S();
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string CombinationText(const Plan& plan, std::uint64_t index) {
    return ValuesText(plan, Combination(plan.axes, index));
}

std::string ValuesText(const Plan& plan, const std::vector<std::uint64_t>& values) {
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i)
        text += (i == 0 ? "" : ", ") + plan.axes[i].key.name + "=" + ValueText(plan.axes[i].key, values[i]);
    return text;
}

Scenario CombinationScenario(const Plan& plan, std::uint64_t index) {
    return ValuesScenario(plan, Combination(plan.axes, index));
}

namespace {

// ValuesScenario into s: assigned over, so that the strings, lists and tables
// of the last combination's scenario take the new one without allocating.
void ValuesInto(Scenario& s, const Plan& plan, const std::vector<std::uint64_t>& values) {
    s = plan.base;
    for (std::size_t i = 0; i < values.size(); ++i) Apply(s, plan.axes[i].key, values[i]);
    // The platform description depends on [platform] and on socket0Bus (block offset 4) only.
    const bool platform_changed = std::any_of(plan.axes.begin(), plan.axes.end(), [](const Axis& a) {
        return a.key.kind == Key::Kind::kPlatform || (a.key.offset <= 4 && 4 < a.key.offset + a.key.width);
    });
    Revalidate(s, platform_changed);
}

}  // namespace

Scenario ValuesScenario(const Plan& plan, const std::vector<std::uint64_t>& values) {
    Scenario s;
    ValuesInto(s, plan, values);
    return s;
}

namespace {

// The boots of the scenario fill makes in scratch. RunBoots changes the block
// of the scenario it is given in place and leaves the rest, so scratch keeps
// its room for the next fill, which assigns it whole.
Row BootScenario(Scenario& scratch, const std::function<void(Scenario&)>& fill,
                 const std::function<std::string()>& name, const model::BootOptions& options) {
    Row row;
    try {
        fill(scratch);
        row = Classify(model::RunBoots(std::move(scratch), options));
    } catch (const ScenarioError& e) {
        row = Row{};
        row.link_speeds.fill(0xFF);
        row.outcome = e.what();
    } catch (const std::exception& e) {
        throw std::runtime_error(name() + ": " + e.what());
    }
    return row;
}

// The scenario and the values of the combinations a worker boots, kept from one to the next.
struct Scratch {
    Scenario scenario;
    std::vector<std::uint64_t> values;
};

Row BootCombinationIn(Scratch& scratch, const Plan& plan, std::uint64_t index, const model::BootOptions& options) {
    Row row = BootScenario(
        scratch.scenario,
        [&](Scenario& s) {
            CombinationInto(scratch.values, plan.axes, index);
            ValuesInto(s, plan, scratch.values);
        },
        [&] { return "combination " + std::to_string(index) + " (" + CombinationText(plan, index) + ")"; }, options);
    row.index = index;
    return row;
}

}  // namespace

Row BootCombination(const Plan& plan, std::uint64_t index, const model::BootOptions& options) {
    Scratch scratch;
    return BootCombinationIn(scratch, plan, index, options);
}

Row BootValues(const Plan& plan, const std::vector<std::uint64_t>& values, const model::BootOptions& options) {
    Scenario scratch;
    return BootScenario(
        scratch, [&](Scenario& s) { ValuesInto(s, plan, values); },
        [&] { return "the combination " + ValuesText(plan, values); }, options);
}

std::vector<std::uint64_t> Shrink(const std::vector<std::uint64_t>& base, const std::vector<std::uint64_t>& values,
                                  const std::function<bool(const std::vector<std::uint64_t>&)>& keeps_given) {
    std::map<std::vector<std::uint64_t>, bool> known;  // each candidate is booted once
    const auto keeps = [&](const std::vector<std::uint64_t>& v) {
        const auto it = known.find(v);
        return it != known.end() ? it->second : known.emplace(v, keeps_given(v)).first->second;
    };
    std::vector<std::size_t> changed;  // the axes where values differ from base
    for (std::size_t i = 0; i < values.size(); ++i)
        if (values[i] != base[i]) changed.push_back(i);
    // values with only the changed axes of subset (indexes into changed) kept
    const auto with = [&](const std::vector<std::size_t>& subset) {
        std::vector<std::uint64_t> v = base;
        for (std::size_t k : subset) v[changed[k]] = values[changed[k]];
        return v;
    };
    const std::size_t n = changed.size();
    if (n == 0) return values;
    if (n <= kExhaustiveKeys) {
        // Every subset of size 0, 1, ... n - 1, in lexicographic order of the axes it keeps.
        for (std::size_t size = 0; size < n; ++size) {
            std::vector<std::size_t> subset(size);
            for (std::size_t k = 0; k < size; ++k) subset[k] = k;
            for (;;) {
                if (std::vector<std::uint64_t> v = with(subset); keeps(v)) return v;
                std::size_t k = size;  // the next subset of this size
                while (k > 0 && subset[k - 1] == n - size + k - 1) --k;
                if (k == 0) break;
                ++subset[k - 1];
                for (std::size_t j = k; j < size; ++j) subset[j] = subset[j - 1] + 1;
            }
        }
        return values;
    }
    // ddmin over the changed axes: try each part and each part's complement, then finer parts.
    if (std::vector<std::uint64_t> v = with({}); keeps(v)) return v;
    std::vector<std::size_t> current(n);
    for (std::size_t k = 0; k < n; ++k) current[k] = k;
    std::size_t parts = 2;
    while (current.size() >= 2) {
        const std::size_t size = current.size();
        bool reduced = false;
        for (int complement = 0; complement < 2 && !reduced; ++complement) {
            for (std::size_t p = 0; p < parts && !reduced; ++p) {
                const std::size_t begin = size * p / parts, end = size * (p + 1) / parts;
                std::vector<std::size_t> subset;
                for (std::size_t k = 0; k < size; ++k)
                    if ((k >= begin && k < end) != (complement == 1)) subset.push_back(current[k]);
                if (subset.empty() || subset.size() == size || !keeps(with(subset))) continue;
                current = subset;
                parts = complement == 1 ? std::max<std::size_t>(parts - 1, 2) : 2;
                reduced = true;
            }
        }
        if (reduced) continue;
        if (parts >= size) break;
        parts = std::min(parts * 2, size);
    }
    return with(current);
}

std::uint64_t Run(const Plan& plan, const RunOptions& options, const std::function<void(Row&&)>& on_row) {
    const std::uint64_t count = plan.Count();
    if (count == 0) return 0;
    // Jobs of up to 256 combinations: few messages between the processes, and
    // enough jobs (about 16 a worker) that the workers finish together.
    const std::uint64_t chunk = std::clamp<std::uint64_t>(count / (std::max(options.workers, 1u) * 16ull), 1, 256);
    const std::uint64_t jobs = (count + chunk - 1) / chunk;
    // Every boot builds and drops snapshots of the whole platform, some 100 KiB each: keep the freed memory
    // in the process (no trimming, no mapping per block) instead of faulting it in again for each combination.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    // An engine of its own (the image under emulation) translates the code it
    // runs once per process: boot one combination here first, so that every
    // worker starts from the fork with the translation made and shares it.
    // What goes wrong here goes wrong in the worker too, and is reported there.
    if (options.boot.run && options.workers > 1) {
        try {
            BootCombination(plan, plan.IndexAt(0), options.boot);
        } catch (const std::exception&) {
        }
    }
    std::uint64_t ran = 0;
    RunParallel(
        static_cast<std::size_t>(jobs),
        [&](std::size_t j) {
            std::string out;
            Scratch scratch;
            const std::uint64_t end = std::min<std::uint64_t>(count, (j + 1) * chunk);
            for (std::uint64_t k = j * chunk; k < end; ++k)
                EncodeRow(out, BootCombinationIn(scratch, plan, plan.IndexAt(k), options.boot));
            return out;
        },
        [&](std::size_t, std::string&& data) {
            for (Row& row : DecodeRows(data)) {
                ++ran;
                on_row(std::move(row));
            }
        },
        ParallelOptions{options.workers, options.cancel});
    return ran;
}

}  // namespace sim::sweep
