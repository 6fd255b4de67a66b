#include "sim/scenario.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

#include "sim/host_block_fields.h"
#include "sim/notation.h"

namespace sim {
namespace {

// Does not return, so callers can use a value right after its check. Messages read like
// "a.toml:12: cpu.topology_shift: expected an integer".
[[noreturn]] void Fail(const std::string& source, const toml::value& v, const std::string& key,
                       const std::string& message) {
    throw ScenarioError(Where(source, v, key) + ": " + message);
}

// Table entries in file order, so that the first error reported is the first in the file.
std::vector<std::pair<std::string, const toml::value*>> Entries(const toml::value& table) {
    // The entries point into the table, which must outlive them and stay unchanged meanwhile.
    std::vector<std::pair<std::string, const toml::value*>> entries;
    for (const auto& [k, v] : table.as_table()) entries.emplace_back(k, &v);
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        // Keys on one line, as in an inline table, are ordered by name, so the result does not
        // depend on how the table stores them.
        return std::make_tuple(a.second->location().line(), a.first) <
               std::make_tuple(b.second->location().line(), b.first);
    });
    return entries;
}

// Must come before as_table(), which throws the library's own exception on other types instead of
// a ScenarioError with the key.
const toml::value& RequireTable(const std::string& source, const toml::value& v, const std::string& key) {
    if (!v.is_table()) Fail(source, v, key, "expected a table");
    return v;
}

std::string Join(const std::string& prefix, const std::string& key) {
    return prefix.empty() ? key : prefix + "." + key;
}

// Lowest byte first: 0x1234 with width 2 becomes 34 12. Bytes of the value above the width are
// dropped without notice and the offset is not checked, so callers pass a known field and a value
// that fits.
void WriteLe(HostBlockBytes& block, std::uint32_t offset, std::uint32_t width, std::uint64_t value) {
    for (std::uint32_t i = 0; i < width; ++i) block[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Keys that are left out keep the values Scenario starts with; an unknown key is an error, so a
// misspelled one does not pass as a default.
void ParseCpu(Scenario& s, const toml::value& cpu) {
    RequireTable(s.source, cpu, "cpu");
    for (const auto& [k, v] : Entries(cpu)) {
        const std::string key = "cpu." + k;
        if (k == "apic_id_register") s.cpu.apic_id_register = static_cast<std::uint32_t>(CheckedInteger(s.source, *v, key, 0xFFFFFFFF));
        else if (k == "topology_shift") s.cpu.topology_shift = static_cast<std::uint8_t>(CheckedInteger(s.source, *v, key, 31));
        else if (k == "apic_base_msr") s.cpu.apic_base_msr = static_cast<std::uint32_t>(CheckedInteger(s.source, *v, key, 0xFFFFFFFF));
        else Fail(s.source, *v, key, "unknown key");
    }
}

void ParseHex(Scenario& s, const toml::value& v) {
    if (!v.is_string()) Fail(s.source, v, "host_block.hex", "expected a string of hex digits");
    std::string digits;
    for (char c : v.as_string().str) {
        // White space is skipped so that the digits can be laid out in groups and lines. The cast
        // matters because isspace and isxdigit are undefined for a negative char.
        if (std::isspace(static_cast<unsigned char>(c))) continue;
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            Fail(s.source, v, "host_block.hex", std::string("'") + c + "' is not a hex digit");
        digits.push_back(c);
    }
    // Hex replaces the block as a whole, so a short or long string is refused rather than padded
    // or cut.
    if (digits.size() != kHostBlockSize * 2) {
        std::ostringstream m;
        m << "expected " << kHostBlockSize * 2 << " hex digits (all 0x" << std::hex << kHostBlockSize
          << " bytes of the block), found " << std::dec << digits.size();
        Fail(s.source, v, "host_block.hex", m.str());
    }
    // Two digits make one byte, so "0a1F" gives 0x0A, 0x1F. The checks above ensure that stoul
    // finds valid digits for every byte.
    for (std::size_t i = 0; i < kHostBlockSize; ++i)
        s.host_block[i] = static_cast<std::uint8_t>(std::stoul(digits.substr(2 * i, 2), nullptr, 16));
}

// Pair i goes to offset + 2 * i. With fewer than three pairs, the remaining bytes keep what the
// hex or the defaults put there.
void ParsePairs(Scenario& s, const toml::value& v, const std::string& key, std::uint32_t offset) {
    if (!v.is_array() || v.as_array().size() > 3)
        Fail(s.source, v, key, "expected up to three [enable, value] pairs, e.g. [[1, 3], [0, 0], [1, 5]]");
    std::uint32_t o = offset;
    for (const toml::value& pair : v.as_array()) {
        if (!pair.is_array() || pair.as_array().size() != 2)
            Fail(s.source, pair, key, "each pair is [enable, value]");
        s.host_block[o] = static_cast<std::uint8_t>(CheckedInteger(s.source, pair.as_array()[0], key, 0xFF));
        s.host_block[o + 1] = static_cast<std::uint8_t>(CheckedInteger(s.source, pair.as_array()[1], key, 0xFF));
        o += 2;
    }
}

// Named fields, possibly in nested tables ([host_block.socket0.port1.speed2]).
void ParseNamedFields(Scenario& s, const toml::value& table, const std::string& prefix,
                      std::vector<std::pair<const HostBlockField*, const toml::value*>>& out) {
    // Fields are collected rather than written, so an unknown name is reported before any named
    // value changes the block.
    for (const auto& [k, v] : Entries(table)) {
        const std::string name = Join(prefix, k);
        // These two are not fields and ParseHostBlock reads them itself. The prefix test limits
        // this to the top level.
        if (prefix.empty() && k == "address") continue;
        if (prefix.empty() && k == "hex") continue;
        if (v->is_table()) {
            // A nested table extends the dotted name: speed2 inside socket0.port1 is looked up as
            // socket0.port1.speed2 plus its own key. CheckNesting has already bounded how deep
            // this recursion can go.
            ParseNamedFields(s, *v, name, out);
            continue;
        }
        const HostBlockField* field = FindHostBlockField(name);
        if (field == nullptr) Fail(s.source, *v, "host_block." + name, "unknown key");
        out.emplace_back(field, v);
    }
}

void ParseHostBlock(Scenario& s, const toml::value& hb) {
    RequireTable(s.source, hb, "host_block");
    const auto& t = hb.as_table();
    if (auto it = t.find("address"); it != t.end()) {
        s.host_block_address = static_cast<std::uint32_t>(CheckedInteger(s.source, it->second, "host_block.address", 0xFFFFFFFF));
        // Added in 64 bits, since a 32-bit sum would wrap and let a block past the top through. A
        // block whose last byte is 0xFFFFFFFF is still accepted.
        if (static_cast<std::uint64_t>(s.host_block_address) + kHostBlockSize > 0x100000000ull)
            Fail(s.source, it->second, "host_block.address", "the block must end below 4 GiB");
    }
    // Hex goes first wherever it stands in the file, so that named fields override single values
    // of it.
    if (auto it = t.find("hex"); it != t.end()) ParseHex(s, it->second);
    std::vector<std::pair<const HostBlockField*, const toml::value*>> fields;
    ParseNamedFields(s, hb, "", fields);
    for (const auto& [field, v] : fields) {
        const std::string key = "host_block." + field->name;
        if (field->width == 6) {
            ParsePairs(s, *v, key, field->offset);
        } else {
            // The largest value the field can hold: width 2 gives (1 << 16) - 1 = 0xFFFF. The
            // limit keeps WriteLe from dropping high bytes.
            const std::uint64_t max = field->width == 4 ? 0xFFFFFFFFull : (1ull << (8 * field->width)) - 1;
            WriteLe(s.host_block, field->offset, field->width, CheckedInteger(s.source, *v, key, max));
        }
    }
}

void ParseRegisters(Scenario& s, const toml::value& regs) {
    RequireTable(s.source, regs, "registers");
    std::set<std::tuple<int, int, int, int>> seen;
    for (const auto& [k, v] : Entries(regs)) {
        const std::string key = "registers." + k;
        if (k == "default_byte") {
            s.default_byte = static_cast<std::uint8_t>(CheckedInteger(s.source, *v, key, 0xFF));
        } else if (k == "dwords") {
            if (!v->is_array()) Fail(s.source, *v, key, "expected an array of [bus, device, function, offset, dword]");
            for (const toml::value& row : v->as_array()) {
                if (!row.is_array() || row.as_array().size() != 5)
                    Fail(s.source, row, key, "each entry is [bus, device, function, offset, dword]");
                const auto& a = row.as_array();
                InitialDword d{};
                d.bus = static_cast<std::uint8_t>(CheckedInteger(s.source, a[0], key + " bus", 0xFF));
                d.dev = static_cast<std::uint8_t>(CheckedInteger(s.source, a[1], key + " device", 31));
                d.fn = static_cast<std::uint8_t>(CheckedInteger(s.source, a[2], key + " function", 7));
                // 0xFFC is the last dword of a function's 4 KiB configuration space; together with
                // the multiple-of-4 test it keeps the whole dword inside.
                d.off = static_cast<std::uint16_t>(CheckedInteger(s.source, a[3], key + " offset", 0xFFC));
                if (d.off % 4 != 0) Fail(s.source, a[3], key + " offset", "offset must be a multiple of 4");
                d.value = static_cast<std::uint32_t>(CheckedInteger(s.source, a[4], key + " dword", 0xFFFFFFFF));
                // insert reports false for a register already in the set. Without this, two values
                // for one register would leave the outcome to the order of the rows.
                if (!seen.insert({d.bus, d.dev, d.fn, d.off}).second) {
                    Fail(s.source, row, key, "register " + RegisterAt(d.bus, d.dev, d.fn, d.off) + " is listed twice");
                }
                s.dwords.push_back(d);
            }
        } else {
            Fail(s.source, *v, key, "unknown key");
        }
    }
}

void ParseExpect(Scenario& s, const toml::value& t) {
    RequireTable(s.source, t, "expect");
    Expectation e;
    for (const auto& [k, v] : Entries(t)) {
        const std::string key = "expect." + k;
        if (k == "end") {
            if (!v->is_string() || (v->as_string().str != "return" && v->as_string().str != "fatal" &&
                                    v->as_string().str != "halt"))
                Fail(s.source, *v, key, "expected \"return\", \"fatal\" or \"halt\"");
            e.end = v->as_string().str;
        } else if (k == "last_progress") {
            e.last_progress = static_cast<std::uint8_t>(CheckedInteger(s.source, *v, key, 0xFF));
        } else if (k == "ResetRequest") {
            e.reset_request = static_cast<std::uint32_t>(CheckedInteger(s.source, *v, key, 0xFFFFFFFF));
        } else if (k == "resetKind") {
            e.reset_kind = static_cast<std::uint8_t>(CheckedInteger(s.source, *v, key, 0xFF));
        } else if (k == "boots") {
            e.boots = static_cast<unsigned>(CheckedInteger(s.source, *v, key, 1000));
        } else if (k == "boots_end") {
            std::string names;
            // One pass both looks for the match and builds the list of names for the error
            // message, so the message follows kBootsEndNames.
            for (const char* name : kBootsEndNames) {
                if (v->is_string() && v->as_string().str == name) e.boots_end = name;
                names += std::string(names.empty() ? "" : ", ") + '"' + name + '"';
            }
            if (!e.boots_end) Fail(s.source, *v, key, "expected one of " + names);
        } else {
            Fail(s.source, *v, key, "unknown key");
        }
    }
    // Set even by an empty table, so a scenario with [expect] differs from one without it.
    s.expect = e;
}

}  // namespace

std::string Where(const std::string& source, const toml::value& v, const std::string& key) {
    std::ostringstream out;
    out << source;
    const auto line = v.location().line();
    if (line > 0) out << ':' << line;
    out << ": " << key;
    return out.str();
}

// The result lies between 0 and max, so callers can cast it to a narrower type without loss if
// they pass that type's limit. With max 0xFF, 255 passes and 256 throws.
std::uint64_t CheckedInteger(const std::string& source, const toml::value& v, const std::string& key,
                             std::uint64_t max) {
    if (!v.is_integer()) Fail(source, v, key, "expected an integer");
    const std::int64_t i = v.as_integer();
    // TOML integers are signed, so the sign is tested before the cast would turn -1 into a huge
    // positive number.
    if (i < 0 || static_cast<std::uint64_t>(i) > max) {
        std::ostringstream m;
        m << "value " << i << " is out of range (0 to 0x" << std::hex << max << ")";
        Fail(source, v, key, m.str());
    }
    return static_cast<std::uint64_t>(i);
}

// Reads bytes 0 to 3, lowest first. The casts come before the shifts because a byte would
// otherwise be shifted as a signed int, and a high top byte would reach its sign bit.
std::uint32_t Scenario::ConfigBase() const {
    return static_cast<std::uint32_t>(host_block[0]) | static_cast<std::uint32_t>(host_block[1]) << 8 |
           static_cast<std::uint32_t>(host_block[2]) << 16 | static_cast<std::uint32_t>(host_block[3]) << 24;
}

void Scenario::SetField(const std::string& field_name, std::uint64_t value) {
    const HostBlockField* f = FindHostBlockField(field_name);
    // Fields of width 6 hold pairs and not one integer, so they are refused like unknown names,
    // here with std::invalid_argument instead of ScenarioError.
    if (f == nullptr || f->width > 4) throw std::invalid_argument("no integer HostBlock field " + field_name);
    WriteLe(host_block, f->offset, f->width, value);
}

Scenario ParseScenario(const std::string& text, const std::string& source) {
    toml::value doc;
    try {
        std::istringstream in(text);
        doc = toml::parse(in, source);
    } catch (const toml::exception& e) {
        // toml11's own text shows the offending line; lead with FILE:LINE like every other error.
        std::ostringstream m;
        m << source;
        if (e.location().line() > 0) m << ':' << e.location().line();
        std::string detail = e.what();
        if (detail.rfind("[error] ", 0) == 0) detail.erase(0, 8);
        m << ": TOML syntax: " << detail;
        throw ScenarioError(m.str());
    } catch (const std::exception& e) {
        throw ScenarioError(source + ": " + e.what());
    }
    Scenario s;
    s.source = source;
    for (const auto& [k, v] : Entries(doc)) {
        if (k == "name") {
            if (!v->is_string()) Fail(source, *v, k, "expected a string");
            s.name = v->as_string().str;
        } else if (k == "cpu") {
            ParseCpu(s, *v);
        } else if (k == "host_block") {
            ParseHostBlock(s, *v);
        } else if (k == "registers") {
            ParseRegisters(s, *v);
        } else if (k == "expect") {
            ParseExpect(s, *v);
        } else if (k == "platform") {
            RequireTable(source, *v, k);
            s.platform = *v;
        } else {
            Fail(source, *v, k, "unknown key");
        }
    }
    return s;
}

Scenario LoadScenario(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ScenarioError(path + ": cannot open the scenario file");
    std::ostringstream text;
    text << in.rdbuf();
    return ParseScenario(text.str(), path);
}

}  // namespace sim
