#include "sim/scenario/scenario.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string_view>
#include <tuple>

#include "sim/core/machine.h"
#include "sim/scenario/host_block_fields.h"
#include "sim/scenario/layout.h"
#include "sim/scenario/notation.h"

namespace sim::scenario {
namespace {

[[noreturn]] void Fail(const std::string& source, const toml::value& v, const std::string& key,
                       const std::string& message) {
    throw ScenarioError(Where(source, v, key) + ": " + message);
}

// "FILE:LINE: KEY", or "FILE: KEY" when the line is unknown (0).
std::string WhereAt(const std::string& source, std::size_t line, const std::string& key) {
    return source + (line > 0 ? ":" + std::to_string(line) : "") + ": " + key;
}

// The literal's text and value: digits in its base, '_' between them, an optional sign.
IntegerLiteral LiteralOfText(std::string text) {
    IntegerLiteral out;
    out.text = std::move(text);
    std::size_t at = 0;
    if (at < out.text.size() && (out.text[at] == '+' || out.text[at] == '-')) out.negative = out.text[at++] == '-';
    unsigned base = 10;
    if (out.text.compare(at, 2, "0x") == 0)
        base = 16, at += 2;
    else if (out.text.compare(at, 2, "0o") == 0)
        base = 8, at += 2;
    else if (out.text.compare(at, 2, "0b") == 0)
        base = 2, at += 2;
    for (; at < out.text.size(); ++at) {
        const char c = out.text[at];
        if (c == '_') continue;
        const unsigned digit = c <= '9' ? static_cast<unsigned>(c - '0') : static_cast<unsigned>((c | 0x20) - 'a' + 10);
        if (out.magnitude > (~std::uint64_t{0} - digit) / base) out.overflow = true;
        out.magnitude = out.magnitude * base + digit;
    }
    if (out.magnitude == 0 && !out.overflow) out.negative = false;  // -0 is 0
    return out;
}

bool Fits(const IntegerLiteral& literal, std::uint64_t max) {
    return !literal.negative && !literal.overflow && literal.magnitude <= max;
}

[[noreturn]] void OutOfRange(const std::string& source, std::size_t line, const std::string& key,
                             const IntegerLiteral& literal, std::uint64_t max) {
    std::ostringstream m;
    m << "value " << Quoted(literal.text) << " is out of range (0 to 0x" << std::hex << max << ")";
    throw ScenarioError(WhereAt(source, line, key) + ": " + m.str());
}

// Table entries in file order, so that the first error reported is the first in the file.
std::vector<std::pair<std::string, const toml::value*>> Entries(const toml::value& table) {
    std::vector<std::pair<std::string, const toml::value*>> entries;
    for (const auto& [k, v] : table.as_table()) entries.emplace_back(k, &v);
    std::vector<std::size_t> lines;
    for (const auto& e : entries) lines.push_back(LineOf(*e.second));
    std::vector<std::size_t> order(entries.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return std::tie(lines[a], entries[a].first) < std::tie(lines[b], entries[b].first);
    });
    std::vector<std::pair<std::string, const toml::value*>> sorted;
    sorted.reserve(entries.size());
    for (std::size_t i : order) sorted.push_back(std::move(entries[i]));
    return sorted;
}

const toml::value& RequireTable(const std::string& source, const toml::value& v, const std::string& key) {
    if (!v.is_table()) Fail(source, v, key, "expected a table");
    return v;
}

std::string Join(const std::string& prefix, const std::string& key) {
    return prefix.empty() ? key : prefix + "." + key;
}

void WriteLe(core::HostBlockBytes& block, std::uint32_t offset, std::uint32_t width, std::uint64_t value) {
    for (std::uint32_t i = 0; i < width; ++i) block[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void ParseCpu(Scenario& s, const toml::value& cpu) {
    RequireTable(s.source, cpu, "cpu");
    for (const auto& [k, v] : Entries(cpu)) {
        const std::string key = "cpu." + k;
        const std::size_t line = std::max<std::size_t>(LineOf(*v), 1);
        if (k == "apic_id_register") {
            s.cpu.apic_id_register = static_cast<std::uint32_t>(CheckedInteger(s.source, *v, key, 0xFFFFFFFF));
            s.cpu.apic_id_line = line;
        } else if (k == "topology_shift") {
            s.cpu.topology_shift = static_cast<std::uint8_t>(CheckedInteger(s.source, *v, key, 31));
            s.cpu.topology_shift_line = line;
        } else if (k == "apic_base_msr") {
            s.cpu.apic_base_msr = static_cast<std::uint32_t>(CheckedInteger(s.source, *v, key, 0xFFFFFFFF));
            s.cpu.apic_base_line = line;
        } else {
            Fail(s.source, *v, key, "unknown key");
        }
    }
}

void ParseHex(Scenario& s, const toml::value& v) {
    if (!v.is_string()) Fail(s.source, v, "host_block.hex", "expected a string of hex digits");
    std::string digits;
    for (char c : v.as_string().str) {
        if (std::isspace(static_cast<unsigned char>(c))) continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            // A byte that is no printable ASCII is named by its value, never echoed to a terminal.
            const auto byte = static_cast<unsigned char>(c);
            char shown[16];
            if (byte >= 0x21 && byte < 0x7F)
                std::snprintf(shown, sizeof shown, "'%c'", c);
            else
                std::snprintf(shown, sizeof shown, "byte 0x%02x", byte);
            Fail(s.source, v, "host_block.hex", std::string(shown) + " is not a hex digit");
        }
        digits.push_back(c);
    }
    if (digits.size() != core::kHostBlockSize * 2) {
        std::ostringstream m;
        m << "expected " << core::kHostBlockSize * 2 << " hex digits (all 0x" << std::hex << core::kHostBlockSize
          << " bytes of the block), found " << std::dec << digits.size();
        Fail(s.source, v, "host_block.hex", m.str());
    }
    for (std::size_t i = 0; i < core::kHostBlockSize; ++i)
        s.host_block[i] = static_cast<std::uint8_t>(std::stoul(digits.substr(2 * i, 2), nullptr, 16));
}

void ParsePairs(Scenario& s, const toml::value& v, const std::string& key, std::uint32_t offset) {
    if (!v.is_array() || v.as_array().size() > 3)
        Fail(s.source, v, key, "expected up to three [enable, value] pairs, e.g. [[1, 3], [0, 0], [1, 5]]");
    std::uint32_t o = offset;
    for (const toml::value& pair : v.as_array()) {
        if (!pair.is_array() || pair.as_array().size() != 2) Fail(s.source, pair, key, "each pair is [enable, value]");
        s.host_block[o] = static_cast<std::uint8_t>(CheckedInteger(s.source, pair.as_array()[0], key, 0xFF));
        s.host_block[o + 1] = static_cast<std::uint8_t>(CheckedInteger(s.source, pair.as_array()[1], key, 0xFF));
        o += 2;
    }
}

// Named fields, possibly in nested tables ([host_block.socket0.port1.speed2]).
void ParseNamedFields(Scenario& s, const toml::value& table, const std::string& prefix,
                      std::vector<std::pair<const HostBlockField*, const toml::value*>>& out) {
    for (const auto& [k, v] : Entries(table)) {
        const std::string name = Join(prefix, k);
        if (prefix.empty() && k == "address") continue;
        if (prefix.empty() && k == "hex") continue;
        if (v->is_table()) {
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
        s.host_block_address =
            static_cast<std::uint32_t>(CheckedInteger(s.source, it->second, "host_block.address", 0xFFFFFFFF));
        if (static_cast<std::uint64_t>(s.host_block_address) + core::kHostBlockSize > 0x100000000ull)
            Fail(s.source, it->second, "host_block.address", "the block must end below 4 GiB");
    }
    if (auto it = t.find("hex"); it != t.end()) ParseHex(s, it->second);
    std::vector<std::pair<const HostBlockField*, const toml::value*>> fields;
    ParseNamedFields(s, hb, "", fields);
    for (const auto& [field, v] : fields) {
        const std::string key = "host_block." + field->name;
        if (field->width == 6) {
            ParsePairs(s, *v, key, field->offset);
        } else {
            const std::uint64_t max = field->width == 4 ? 0xFFFFFFFFull : (1ull << (8 * field->width)) - 1;
            WriteLe(s.host_block, field->offset, field->width, CheckedInteger(s.source, *v, key, max));
        }
    }
}

// The [registers] dwords array read straight from the text, so that toml11
// builds no value per entry: rows of five integer literals between blanks,
// newlines and comments. Any other form is left to toml11 as it is.
struct DwordRow {
    std::size_t line = 0;  // of the row's '['
    std::array<std::string_view, 5> literals;
    std::array<std::size_t, 5> lines;
};

// Where each of a dwords row's five values goes, and its largest value.
struct DwordColumn {
    const char* name;
    std::uint64_t max;
};
constexpr DwordColumn kDwordColumns[5] = {
    {"bus", 0xFF}, {"device", 31}, {"function", 7}, {"offset", 0xFFC}, {"dword", 0xFFFFFFFF}};

// The key a dwords value's message names: "registers.dwords offset".
std::string ColumnKey(const std::string& key, std::size_t k) { return key + " " + kDwordColumns[k].name; }

// One dwords row, checked value by value in file order; value(k) gives the k-th
// literal and its line (and throws for one that is no integer).
template <typename ValueOf>
core::InitialDword ReadDword(const std::string& source, const std::string& key, std::size_t row_line,
                             std::set<std::tuple<int, int, int, int>>& seen, ValueOf value) {
    std::uint64_t v[5];
    for (std::size_t k = 0; k < 5; ++k) {
        const auto [literal, line] = value(k);
        if (!Fits(literal, kDwordColumns[k].max))
            OutOfRange(source, line, ColumnKey(key, k), literal, kDwordColumns[k].max);
        v[k] = literal.magnitude;
        if (k == 3 && v[k] % 4 != 0)
            throw ScenarioError(WhereAt(source, line, ColumnKey(key, k)) + ": offset must be a multiple of 4");
    }
    const core::InitialDword d{static_cast<std::uint8_t>(v[0]), static_cast<std::uint8_t>(v[1]),
                               static_cast<std::uint8_t>(v[2]), static_cast<std::uint16_t>(v[3]),
                               static_cast<std::uint32_t>(v[4])};
    if (!seen.insert({d.bus, d.dev, d.fn, d.off}).second)
        throw ScenarioError(WhereAt(source, row_line, key) + ": register " + RegisterAt(d.bus, d.dev, d.fn, d.off) +
                            " is listed twice");
    return d;
}

// rows: the dwords as the loader read them from the text, when it did (the
// document then holds an empty array in their place).
void ParseRegisters(Scenario& s, const toml::value& regs, const std::vector<DwordRow>* rows) {
    RequireTable(s.source, regs, "registers");
    std::set<std::tuple<int, int, int, int>> seen;
    for (const auto& [k, v] : Entries(regs)) {
        const std::string key = "registers." + k;
        if (k == "default_byte") {
            s.default_byte = static_cast<std::uint8_t>(CheckedInteger(s.source, *v, key, 0xFF));
        } else if (k == "dwords" && rows != nullptr && v->is_array() && v->as_array().empty()) {
            s.dwords.reserve(rows->size());
            for (const DwordRow& row : *rows) {
                s.dwords.push_back(ReadDword(s.source, key, row.line, seen, [&](std::size_t i) {
                    return std::pair{LiteralOfText(std::string(row.literals[i])), row.lines[i]};
                }));
            }
        } else if (k == "dwords") {
            if (!v->is_array()) Fail(s.source, *v, key, "expected an array of [bus, device, function, offset, dword]");
            for (const toml::value& row : v->as_array()) {
                if (!row.is_array() || row.as_array().size() != 5)
                    Fail(s.source, row, key, "each entry is [bus, device, function, offset, dword]");
                const auto& a = row.as_array();
                s.dwords.push_back(ReadDword(s.source, key, LineOf(row), seen, [&](std::size_t i) {
                    if (!a[i].is_integer()) Fail(s.source, a[i], ColumnKey(key, i), "expected an integer");
                    return std::pair{ReadIntegerLiteral(a[i]), LineOf(a[i])};
                }));
            }
        } else {
            Fail(s.source, *v, key, "unknown key");
        }
    }
}

// An [expect] table of names: every key one of names, every value what value_of accepts.
template <typename T, typename F>
std::map<std::string, T> ExpectTableOf(const Scenario& s, const toml::value& v, const std::string& key,
                                       const std::vector<std::string>& names, F value_of) {
    if (!v.is_table()) Fail(s.source, v, key, "expected an inline table");
    std::map<std::string, T> out;
    for (const auto& [k, item] : Entries(v)) {
        if (std::find(names.begin(), names.end(), k) == names.end()) {
            std::string all;
            for (const std::string& n : names) all += (all.empty() ? "" : ", ") + n;
            Fail(s.source, *item, key + "." + k, "unknown name (one of " + all + ")");
        }
        out[k] = value_of(*item, key + "." + k);
    }
    return out;
}

Expectation::Register ParseExpectedRegister(const Scenario& s, const toml::value& v, const std::string& key) {
    if (!v.is_table())
        Fail(s.source, v, key, "expected { boot = N, register = [bus, device, function, offset], mask, value }");
    Expectation::Register r;
    r.line = static_cast<unsigned>(v.location().line());
    bool boot = false, where = false, value = false;
    for (const auto& [k, item] : Entries(v)) {
        const std::string ik = key + "." + k;
        if (k == "boot") {
            r.boot = static_cast<unsigned>(CheckedInteger(s.source, *item, ik, 1000));
            if (r.boot == 0) Fail(s.source, *item, ik, "boots count from 1");
            boot = true;
        } else if (k == "register") {
            if (!item->is_array() || item->as_array().size() != 4)
                Fail(s.source, *item, ik, "expected [bus, device, function, offset]");
            const auto& a = item->as_array();
            r.bus = static_cast<std::uint8_t>(CheckedInteger(s.source, a[0], ik, 0xFF));
            r.dev = static_cast<std::uint8_t>(CheckedInteger(s.source, a[1], ik, 31));
            r.fn = static_cast<std::uint8_t>(CheckedInteger(s.source, a[2], ik, 7));
            r.off = static_cast<std::uint16_t>(CheckedInteger(s.source, a[3], ik, 0xFFC));
            if (r.off % 4 != 0) Fail(s.source, a[3], ik, "the offset must be a multiple of 4");
            where = true;
        } else if (k == "mask") {
            r.mask = static_cast<std::uint32_t>(CheckedInteger(s.source, *item, ik, 0xFFFFFFFF));
        } else if (k == "value") {
            r.value = static_cast<std::uint32_t>(CheckedInteger(s.source, *item, ik, 0xFFFFFFFF));
            value = true;
        } else {
            Fail(s.source, *item, ik, "unknown key");
        }
    }
    if (!boot || !where || !value)
        Fail(s.source, v, key, std::string(!boot ? "boot" : !where ? "register" : "value") + " is absent");
    return r;
}

void ParseExpect(Scenario& s, const toml::value& t) {
    RequireTable(s.source, t, "expect");
    Expectation e;
    e.line = static_cast<unsigned>(t.location().line());
    for (const auto& [k, v] : Entries(t)) {
        const std::string key = "expect." + k;
        e.key_lines[key] = static_cast<unsigned>(v->location().line());
        if (k == "end") {
            if (!v->is_string() ||
                (v->as_string().str != "return" && v->as_string().str != "fatal" && v->as_string().str != "halt"))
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
            for (const char* name : kBootsEndNames) {
                if (v->is_string() && v->as_string().str == name) e.boots_end = name;
                names += std::string(names.empty() ? "" : ", ") + '"' + name + '"';
            }
            if (!e.boots_end) Fail(s.source, *v, key, "expected one of " + names);
        } else if (k == "final_speed") {
            e.final_speed = static_cast<std::uint8_t>(CheckedInteger(s.source, *v, key, 3));
        } else if (k == "links") {
            std::vector<std::string> names;
            for (unsigned i = 0; i < kLinkCount; ++i) names.push_back(LinkKey(static_cast<LinkId>(i)));
            e.links =
                ExpectTableOf<std::string>(s, *v, key, names, [&](const toml::value& item, const std::string& ik) {
                    static const char* const kStates[] = {"ready", "up, not ready", "down", "not cabled"};
                    for (const char* state : kStates)
                        if (item.is_string() && item.as_string().str == state) return std::string(state);
                    Fail(s.source, item, ik, "expected \"ready\", \"up, not ready\", \"down\" or \"not cabled\"");
                });
        } else if (k == "node_ids") {
            e.node_ids = ExpectTableOf<std::uint8_t>(
                s, *v, key, {"socket0", "socket1", "hub"}, [&](const toml::value& item, const std::string& ik) {
                    return static_cast<std::uint8_t>(CheckedInteger(s.source, item, ik, 63));
                });
        } else if (k == "registers") {
            if (!v->is_array()) Fail(s.source, *v, key, "expected an array of { boot, register, mask, value }");
            const auto& a = v->as_array();
            for (std::size_t i = 0; i < a.size(); ++i)
                e.registers.push_back(ParseExpectedRegister(s, a[i], key + "[" + std::to_string(i) + "]"));
        } else {
            Fail(s.source, *v, key, "unknown key");
        }
    }
    s.expect = e;
}

// A binary literal of 63 digits or more: toml11 would overflow computing it
// (and wrap past 64 bits), so it is refused here with its true size. key is
// the key it was written for (the table header and the key before '=').
void CheckLongBinary(const std::string& text, std::size_t at, std::size_t line, const std::string& source,
                     const std::string& key) {
    std::size_t end = at + 2, digits = 0, significant = 0;
    for (; end < text.size() && (text[end] == '0' || text[end] == '1' || text[end] == '_'); ++end) {
        if (text[end] == '_') continue;
        ++digits;
        if (significant > 0 || text[end] == '1') ++significant;
    }
    if (digits < 63) return;
    std::ostringstream m;
    m << source << ':' << line << ": " << key << ": value " << Quoted(text.substr(at, end - at));
    if (significant > 62)
        m << " is out of range (it needs " << significant << " bits)";
    else
        m << " has " << digits << " binary digits; at most 62 are read (drop the leading zeros)";
    throw ScenarioError(m.str());
}

// The lean reader's scan of the text (see DwordRow); kNone: not a form it reads.
constexpr std::size_t kNone = std::string::npos;

// The end of a comment that starts at text[at] ('#'): the newline, a CR before
// it, or the end of the text; kNone when the comment holds a control character,
// which TOML refuses and toml11 is left to report.
std::size_t CommentEnd(std::string_view text, std::size_t at) {
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n') return i;
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') return i;
        if (!(c == '\t' || (c >= 0x20 && c != 0x7F))) return kNone;
    }
    return text.size();
}

// Past the blanks, newlines and comments from at (counting lines); kNone on a bad comment or a lone CR.
std::size_t SkipBlank(std::string_view text, std::size_t at, std::size_t& line) {
    while (at < text.size()) {
        const char c = text[at];
        if (c == ' ' || c == '\t') {
            ++at;
        } else if (c == '\n' || (c == '\r' && at + 1 < text.size() && text[at + 1] == '\n')) {
            at += c == '\r' ? 2 : 1;
            ++line;
        } else if (c == '#') {
            at = CommentEnd(text, at);
            if (at == kNone) return kNone;
        } else {
            break;
        }
    }
    return at;
}

bool IsDigit(char c, unsigned base) {
    if (base == 16) return std::isxdigit(static_cast<unsigned char>(c)) != 0;
    return c >= '0' && c < static_cast<char>('0' + base);
}

// The end of the TOML integer literal at text[at], or kNone. Binary literals
// of 63 digits or more are left to the checks that name their size.
std::size_t IntegerEnd(std::string_view text, std::size_t at) {
    const std::size_t n = text.size();
    unsigned base = 10;
    if (at + 1 < n && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'o' || text[at + 1] == 'b')) {
        base = text[at + 1] == 'x' ? 16 : text[at + 1] == 'o' ? 8 : 2;
        at += 2;
    } else {
        if (at < n && (text[at] == '+' || text[at] == '-')) ++at;
        if (at < n && text[at] == '0') return at + 1;  // no leading zeros: a digit after it ends the fast read
    }
    const std::size_t first = at;
    if (at >= n || !IsDigit(text[at], base)) return kNone;
    for (++at; at < n; ++at) {
        if (text[at] == '_') {
            if (at + 1 >= n || !IsDigit(text[at + 1], base)) return kNone;
            ++at;
        } else if (!IsDigit(text[at], base)) {
            break;
        }
    }
    if (base == 2 && at - first >= 63) return kNone;
    return at;
}

// Reads the array whose '[' is text[at] into rows; returns the index of its ']'
// and advances line past it, or kNone (rows then undefined) for any other form.
std::size_t ReadDwordArray(std::string_view text, std::size_t at, std::size_t& line, std::vector<DwordRow>& rows) {
    std::size_t l = line;
    rows.clear();
    std::size_t i = SkipBlank(text, at + 1, l);
    while (i != kNone && i < text.size() && text[i] == '[') {
        DwordRow& row = rows.emplace_back();
        row.line = l;
        i = SkipBlank(text, i + 1, l);
        for (std::size_t k = 0; k < 5 && i != kNone; ++k) {
            const std::size_t end = IntegerEnd(text, i);
            if (end == kNone) return kNone;
            row.literals[k] = text.substr(i, end - i);
            row.lines[k] = l;
            i = SkipBlank(text, end, l);
            if (i == kNone || i >= text.size()) return kNone;
            if (text[i] == ',')
                i = SkipBlank(text, i + 1, l);
            else if (k < 4 || text[i] != ']')
                return kNone;
        }
        if (i == kNone || i >= text.size() || text[i] != ']') return kNone;
        i = SkipBlank(text, i + 1, l);
        if (i == kNone || i >= text.size() || text[i] != ',') break;  // no comma: the array must end
        i = SkipBlank(text, i + 1, l);
    }
    if (i == kNone || i >= text.size() || text[i] != ']') return kNone;
    line = l;
    return i;
}

// What the text gives toml11 when the loader reads the dwords itself.
struct LeanText {
    std::string text;              // the scenario without its comments and with an empty dwords array
    bool has_dwords = false;       // the dwords array was read into rows
    std::vector<DwordRow> dwords;  // its rows, the literals pointing into the original text
};

// The nesting the TOML parser would build, measured on the text: every open
// array or inline table, every table header's and key's dotted parts. Strings
// and comments are skipped; the parser reports whatever else is wrong. Also
// refuses the binary literals toml11 cannot read (CheckLongBinary). With lean,
// also writes the text toml11 parses quickly: its comments dropped and
// [registers] dwords read into rows, its array left empty; every newline
// stays, so that every value keeps its line and its literal.
void CheckNesting(const std::string& text, const std::string& source, LeanText* lean = nullptr) {
    std::size_t copied = 0;  // text before this is in lean->text (or was dropped)
    auto drop = [&](std::size_t from, std::size_t to) {
        lean->text.append(text, copied, from - copied);
        copied = to;
    };
    bool array_header = false;
    enum class State { kKey, kValue, kRest };
    struct Open {
        char kind;         // '[' or '{'
        unsigned restore;  // the depth before it opened
    };
    std::vector<Open> open;
    State state = State::kKey;
    unsigned depth = 0, header = 0;  // header: the depth of the current table's keys
    std::size_t line = 1;
    // For messages: the current table's name and the key being given a value (inline tables' keys alone).
    std::string table, key;
    std::size_t key_from = 0;
    auto trimmed = [&](std::size_t from, std::size_t to) {
        while (from < to && (text[from] == ' ' || text[from] == '\t')) ++from;
        while (to > from && (text[to - 1] == ' ' || text[to - 1] == '\t')) --to;
        return text.substr(from, to - from);
    };
    auto deeper = [&](unsigned by) {
        depth += by;
        if (depth > kMaxNesting) {
            std::ostringstream m;
            m << source << ':' << line << ": the scenario nests deeper than " << kMaxNesting
              << " levels (tables, arrays, inline tables and dotted keys)";
            throw ScenarioError(m.str());
        }
    };
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i) {
        const char c = text[i];
        if (c == '\n') {
            ++line;
            if (open.empty()) {
                state = State::kKey;
                depth = header;
                key_from = i + 1;
            }
        } else if (c == '#') {
            const std::size_t end = CommentEnd(text, i);
            if (lean != nullptr && end != kNone) drop(i, end);
            while (i + 1 < n && text[i + 1] != '\n') ++i;
        } else if (c == '"' || c == '\'') {
            const bool multi = text.compare(i, 3, std::string(3, c)) == 0;
            i += multi ? 3 : 1;
            for (; i < n; ++i) {
                if (text[i] == '\n') {
                    if (!multi) break;
                    ++line;
                } else if (c == '"' && text[i] == '\\') {
                    if (i + 1 < n && text[i + 1] == '\n') ++line;
                    ++i;
                } else if (text[i] == c && (!multi || text.compare(i, 3, std::string(3, c)) == 0)) {
                    if (multi) {
                        i += 2;
                        while (i + 1 < n && text[i + 1] == c) ++i;  // up to two quotes end the content
                    }
                    break;
                }
            }
            if (i < n && text[i] == '\n') --i;  // the newline ends the line above
        } else if (state == State::kRest || c == ' ' || c == '\t' || c == '\r') {
            continue;
        } else if (state == State::kKey && c == '[' && open.empty() && depth == header) {
            // A table header: [a.b] or [[a.b]] (an array of tables holds the table).
            depth = 0;
            array_header = i + 1 < n && text[i + 1] == '[';
            if (array_header) {
                ++i;
                deeper(1);
            }
            const std::size_t name_from = i + 1;
            for (++i; i < n && text[i] != ']' && text[i] != '\n'; ++i) {
                if (text[i] == '.') deeper(1);
                if (text[i] == '"' || text[i] == '\'') {
                    const char q = text[i];
                    for (++i; i < n && text[i] != q && text[i] != '\n'; ++i)
                        if (q == '"' && text[i] == '\\') ++i;
                }
            }
            deeper(1);
            header = depth;
            table = trimmed(name_from, std::min(i, n));
            while (i + 1 < n && text[i + 1] == ']') ++i;
            state = State::kRest;
        } else if (state == State::kKey) {
            if (c == '.')
                deeper(1);
            else if (c == '=') {
                deeper(1);
                state = State::kValue;
                key = trimmed(key_from, i);
                if (open.empty() && !table.empty()) key = table + "." + key;
                std::size_t at = i + 1;
                while (at < n && (text[at] == ' ' || text[at] == '\t')) ++at;
                if (lean != nullptr && !lean->has_dwords && open.empty() && !array_header &&
                    key == "registers.dwords" && at < n && text[at] == '[') {
                    const std::size_t from = line;
                    const std::size_t end = ReadDwordArray(text, at, line, lean->dwords);
                    if (end != kNone) {  // the array left as "[", its newlines and "]"
                        drop(at + 1, end);
                        lean->text.append(line - from, '\n');
                        lean->has_dwords = true;
                        i = end;
                    }
                }
            } else if (c == '}' && !open.empty()) {  // an empty inline table
                depth = open.back().restore;
                open.pop_back();
                state = State::kValue;
            }
        } else if (c == '[' || c == '{') {
            open.push_back({c, depth});
            deeper(1);
            if (c == '{') state = State::kKey, key_from = i + 1;
        } else if ((c == ']' || c == '}') && !open.empty()) {
            depth = open.back().restore;
            open.pop_back();
        } else if (c == ',' && !open.empty()) {
            depth = open.back().restore + 1;
            if (open.back().kind == '{') state = State::kKey, key_from = i + 1;
        } else if (c == '0' && i + 1 < n && text[i + 1] == 'b' &&
                   (i == 0 || !(std::isalnum(static_cast<unsigned char>(text[i - 1])) || text[i - 1] == '_'))) {
            CheckLongBinary(text, i, line, source, key);
        }
    }
    if (lean != nullptr) drop(n, n);
}

// The value that placed a region of the layout, for the line of a message:
// the named field, else the block's hex, else its table.
const toml::value* LayoutValue(const toml::value& doc, const std::string& key) {
    const std::size_t dot = key.find('.');
    const std::string table = key.substr(0, dot), field = key.substr(dot + 1);
    if (!doc.contains(table) || !doc.at(table).is_table()) return nullptr;
    const toml::value& t = doc.at(table);
    if (t.contains(field)) return &t.at(field);
    if (table == "host_block" && field != "address" && t.contains("hex")) return &t.at("hex");
    return &t;
}

// The [cpu] and [platform] views of the boot socket are one: the processor
// runs on the socket its interrupt controller id names, and the platform
// model treats boot_socket (default 0) as that socket. Anything that would
// split them is refused, naming both keys.
void CheckBootSocket(const Scenario& s) {
    if (!s.platform) return;
    const unsigned boot = s.platform->boot_socket.value_or(0);
    const unsigned shift = s.cpu.topology_shift;
    std::string boot_key = "platform.boot_socket";
    std::string boot_where = s.source + ": " + boot_key;
    if (s.platform_table && s.platform_table->is_table() && s.platform_table->contains("boot_socket"))
        boot_where = Where(s.source, s.platform_table->at("boot_socket"), boot_key);
    const std::string shift_at =
        s.cpu.topology_shift_line > 0 ? " (line " + std::to_string(s.cpu.topology_shift_line) + ")" : "";
    const std::string boot_at = s.platform->boot_socket ? "" : " (absent: socket 0)";
    if (boot == 1 && shift >= 8) {
        throw ScenarioError(boot_where + ": socket 1 cannot be the boot socket with cpu.topology_shift = " +
                            std::to_string(shift) + shift_at + ": the socket is bit " + std::to_string(shift) +
                            " of the 8-bit interrupt controller id (bits 31:24), which has no such bit; a shift of 7 "
                            "or less can name socket 1");
    }
    if (s.cpu.apic_id_line > 0) {
        const unsigned named = ((s.cpu.apic_id_register >> 24) >> shift) & 1;
        if (named != boot)
            throw ScenarioError(WhereAt(s.source, s.cpu.apic_id_line, "cpu.apic_id_register") + ": " +
                                Format("0x%08x", s.cpu.apic_id_register) + " names socket " + std::to_string(named) +
                                " (bit " + std::to_string(shift) + " of the id, cpu.topology_shift " +
                                std::to_string(shift) + "), but " + boot_key + " is " + std::to_string(boot) + boot_at +
                                ": the module would run on another socket than the platform's boot socket; give both "
                                "the same socket");
    }
    const std::uint32_t apic = s.cpu.apic_base_msr & 0xFFFFF000;
    if (static_cast<std::uint32_t>(apic - s.ConfigBase()) < core::kConfigWindowSize)
        throw ScenarioError(WhereAt(s.source, s.cpu.apic_base_line, "cpu.apic_base_msr") + ": " +
                            Format("the interrupt controller page 0x%08x lies in the configuration window at "
                                   "host_block.configBase 0x%08x",
                                   apic, s.ConfigBase()) +
                            ": the module would read its interrupt controller id from configuration space, and the "
                            "platform model could not hold it to the boot socket; move one of them");
}

}  // namespace

std::size_t LineOf(const toml::value& v) {
    const auto* region = dynamic_cast<const toml::detail::region*>(toml::detail::get_region(v));
    if (region == nullptr || !region->is_ok()) return 0;
    // The line starts of the last document asked about, found once: toml11
    // would count the lines from the start of the file on every call.
    thread_local std::weak_ptr<const std::vector<char>> indexed;
    thread_local std::vector<std::size_t> starts;
    const auto& text = region->source();
    if (indexed.lock() != text) {
        starts.assign(1, 0);
        for (std::size_t i = 0; i < text->size(); ++i)
            if ((*text)[i] == '\n') starts.push_back(i + 1);
        indexed = text;
    }
    const auto offset = static_cast<std::size_t>(region->first() - region->begin());
    return static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), offset) - starts.begin());
}

std::string Where(const std::string& source, const toml::value& v, const std::string& key) {
    // A value put in by --set or a sweep has no line of the file: it is named without one.
    return WhereAt(source, LineOf(v), key);
}

IntegerLiteral ReadIntegerLiteral(const toml::value& v) {
    const auto* region = dynamic_cast<const toml::detail::region*>(toml::detail::get_region(v));
    if (region == nullptr || !region->is_ok()) {  // a value made, not parsed: toml11 holds it exactly
        IntegerLiteral out;
        const std::int64_t i = v.as_integer();
        out.text = std::to_string(i);
        out.negative = i < 0;
        out.magnitude = i < 0 ? 0 - static_cast<std::uint64_t>(i) : static_cast<std::uint64_t>(i);
        return out;
    }
    return LiteralOfText(region->str());
}

std::string Quoted(const std::string& literal) {
    return literal.size() <= 80 ? literal : literal.substr(0, 40) + "..." + literal.substr(literal.size() - 20);
}

std::uint64_t CheckedInteger(const std::string& source, const toml::value& v, const std::string& key,
                             std::uint64_t max) {
    if (!v.is_integer()) Fail(source, v, key, "expected an integer");
    // The literal as written decides, not toml11's value, which clamps an overflowing decimal or hex literal.
    const IntegerLiteral literal = ReadIntegerLiteral(v);
    if (!Fits(literal, max)) OutOfRange(source, LineOf(v), key, literal, max);
    return literal.magnitude;
}

void Scenario::SetField(const std::string& field_name, std::uint64_t value) {
    const HostBlockField* f = FindHostBlockField(field_name);
    if (f == nullptr || f->width > 4) throw std::invalid_argument("no integer HostBlock field " + field_name);
    WriteLe(host_block, f->offset, f->width, value);
}

namespace {

// The document toml11 makes of text; throws ScenarioError leading with FILE:LINE.
toml::value ParseToml(const std::string& text, const std::string& source) {
    try {
        std::istringstream in(text);
        return toml::parse(in, source);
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
}

}  // namespace

Scenario ParseScenario(const std::string& text, const std::string& source, ScenarioReader reader) {
    // The TOML library reads beyond the text on invalid UTF-8 and recurses on
    // nesting: both are checked before it sees the text.
    try {
        CheckUtf8(text, source);
    } catch (const InputError& e) {
        throw ScenarioError(e.what());
    }
    LeanText lean;
    CheckNesting(text, source, reader == ScenarioReader::kLean ? &lean : nullptr);
    toml::value doc;
    if (reader == ScenarioReader::kLean) {
        try {
            doc = ParseToml(lean.text, source);
        } catch (const ScenarioError&) {
            // toml11's message quotes the offending line: it is made from the text as written.
            doc = ParseToml(text, source);
            lean.has_dwords = false;
        }
    } else {
        doc = ParseToml(text, source);
    }
    if (doc.as_table().empty()) throw ScenarioError(source + ": the scenario is empty: it gives no key at all");
    Scenario s;
    s.source = source;
    const toml::value* platform = nullptr;
    for (const auto& [k, v] : Entries(doc)) {
        if (k == "name") {
            if (!v->is_string()) Fail(source, *v, k, "expected a string");
            s.name = v->as_string().str;
        } else if (k == "cpu") {
            ParseCpu(s, *v);
        } else if (k == "host_block") {
            ParseHostBlock(s, *v);
        } else if (k == "registers") {
            ParseRegisters(s, *v, lean.has_dwords ? &lean.dwords : nullptr);
        } else if (k == "expect") {
            ParseExpect(s, *v);
        } else if (k == "platform") {
            RequireTable(source, *v, k);
            platform = v;
        } else {
            Fail(source, *v, k, "unknown key");
        }
    }
    // After the block: the model needs its socket0Bus.
    if (platform != nullptr) {
        BusSource bus;
        bus.value = LayoutValue(doc, "host_block.socket0Bus");  // the [host_block] table when it has no such key
        bus.absent = bus.value == nullptr || bus.value->is_table();
        s.platform = ParsePlatform(source, *platform, s.host_block[4], bus);
        s.platform_table = std::make_shared<const toml::value>(*platform);
        CheckBootSocket(s);
    }
    if (const std::optional<LayoutProblem> p = CheckLayout(s, s.cpu)) {
        const toml::value* v = LayoutValue(doc, p->key);
        // A key the file does not give is called absent: its default placed the region.
        const std::string absent = v == nullptr || v->is_table() ? "absent, so its default applies; " : "";
        if (v != nullptr) Fail(source, *v, p->key, absent + p->reason);
        throw ScenarioError(source + ": " + p->key + ": " + absent + p->reason);
    }
    return s;
}

void Revalidate(Scenario& s, bool platform_changed) {
    if (platform_changed && s.platform_table) s.platform = ParsePlatform(s.source, *s.platform_table, s.host_block[4]);
    CheckBootSocket(s);
    if (const std::optional<LayoutProblem> p = CheckLayout(s, s.cpu))
        throw ScenarioError(s.source + ": " + p->key + ": " + p->reason);
}

Scenario LoadScenario(const std::string& path) {
    return ParseScenario(ReadInput(path, "scenario file"), InputName(path));
}

}  // namespace sim::scenario
