#include "sim/scenario/lspci.h"

#include <regex>
#include <sstream>

#include "sim/scenario/notation.h"

namespace sim::scenario {
namespace {

constexpr std::size_t kLongestLine = 1024;

const std::regex& HeaderPattern() {
    static const std::regex header(R"(^(?:([0-9a-fA-F]{4,8}):)?([0-9a-fA-F]{2}):([0-9a-fA-F]{2})\.([0-7])(?:\s.*)?$)");
    return header;
}

bool Indented(const std::string& line) { return !line.empty() && (line[0] == ' ' || line[0] == '\t'); }
bool Blank(const std::string& line) { return line.find_first_not_of(" \t\r") == std::string::npos; }

// The names lspci gives the classes a board like this shows; others by number, as lspci -n would.
std::string ClassName(std::uint8_t base, std::uint8_t sub) {
    struct Name {
        std::uint8_t base, sub;
        const char* name;
    };
    static const Name kNames[] = {
        {0x06, 0x00, "Host bridge"},
        {0x06, 0x01, "ISA bridge"},
        {0x06, 0x04, "PCI bridge"},
        {0x06, 0x80, "Bridge"},
        {0x08, 0x80, "System peripheral"},
        {0x0C, 0x03, "USB controller"},
        {0x03, 0x00, "VGA compatible controller"},
        {0x01, 0x06, "SATA controller"},
        {0x02, 0x00, "Ethernet controller"},
        {0x0C, 0x05, "SMBus"},
        {0x11, 0x80, "Signal processing controller"},
    };
    for (const Name& n : kNames)
        if (n.base == base && n.sub == sub) return n.name;
    return Format("Class %02x%02x", base, sub);
}

}  // namespace

std::string Printable(const std::string& s) {
    std::string out;
    for (char c : s) out += (c >= 0x20 && c < 0x7F) ? c : '?';
    return out;
}

Dump ParseDump(const std::string& text, const std::string& name) {
    static const std::regex hex_line(R"(^([0-9a-fA-F]{2,3}):((?: [0-9a-fA-F]{2}){16})\s*$)");
    // A dump saved by an editor may start with a byte-order mark: it is no part of the first line.
    std::istringstream in(text.rfind("\xEF\xBB\xBF", 0) == 0 ? text.substr(3) : text);
    Dump out;
    DumpedFunction* current = nullptr;
    std::string line;
    for (unsigned n = 1; std::getline(in, line); ++n) {
        auto fail = [&](const std::string& what) { throw DumpError(name + ":" + std::to_string(n) + ": " + what); };
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // lspci's lines are short; a long one is no dump (and would only cost the matcher time and stack).
        if (line.size() > kLongestLine)
            fail("a line of " + std::to_string(line.size()) + " characters is no line of lspci");
        std::smatch m;
        if (Blank(line)) {
            current = nullptr;
        } else if (Indented(line)) {
            continue;  // lspci -v's details of the device: the bytes that follow still belong to it
        } else if (std::regex_match(line, m, HeaderPattern())) {
            if (m[1].matched && std::stoul(m[1].str(), nullptr, 16) != 0)
                fail("PCI domain " + m[1].str() + ": the platform has one configuration space, domain 0000");
            const auto bus = static_cast<std::uint8_t>(std::stoul(m[2].str(), nullptr, 16));
            const auto dev = static_cast<std::uint8_t>(std::stoul(m[3].str(), nullptr, 16));
            const auto fn = static_cast<std::uint8_t>(std::stoul(m[4].str(), nullptr, 16));
            if (dev > 0x1F) fail("device " + m[3].str() + " is above 1f");
            auto [it, fresh] = out.try_emplace({bus, dev, fn});
            if (!fresh) fail(Bdf(bus, dev, fn) + " is dumped twice");
            it->second.header = line;
            it->second.line = n;
            current = &it->second;
        } else if (std::regex_match(line, m, hex_line)) {
            if (current == nullptr) fail("a line of bytes without the device line before it");
            const unsigned offset = static_cast<unsigned>(std::stoul(m[1].str(), nullptr, 16));
            if (offset != current->bytes.size())
                fail("offset " + m[1].str() + " where " + std::to_string(current->bytes.size()) +
                     " bytes were dumped so far: the lines must follow each other from offset 00 in steps of 10");
            if (offset >= 0x1000) fail("offset " + m[1].str() + " is beyond the 4 KiB configuration space");
            std::istringstream bytes(m[2].str());
            for (std::string b; bytes >> b;)
                current->bytes.push_back(static_cast<std::uint8_t>(std::stoul(b, nullptr, 16)));
        } else {
            fail("neither a device line (bb:dd.f ...) nor a line of 16 bytes (OFF: xx xx ...): " +
                 Printable(line.substr(0, 60)));
        }
    }
    if (out.empty()) throw DumpError(name + ": no device in the dump (is it the output of lspci -xxxx?)");
    return out;
}

bool LooksLikeDump(const std::string& text) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.size() > kLongestLine) return false;
        if (Blank(line) || Indented(line)) continue;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return std::regex_match(line, HeaderPattern());
    }
    return false;
}

std::string DumpText(const ConfigSpace& spaces) {
    std::string out;
    for (const auto& [key, bytes] : spaces) {
        const auto [bus, dev, fn] = key;
        out += Bdf(bus, dev, fn) + " " + ClassName(bytes[0x0B], bytes[0x0A]) +
               Format(": Device %02x%02x:%02x%02x", bytes[1], bytes[0], bytes[3], bytes[2]);
        if (bytes[8] != 0) out += Format(" (rev %02x)", bytes[8]);
        out += "\n";
        for (unsigned off = 0; off < bytes.size(); off += 16) {
            out += Format("%02x:", off);
            for (unsigned i = 0; i < 16; ++i) out += Format(" %02x", bytes[off + i]);
            out += "\n";
        }
        out += "\n";
    }
    return out;
}

}  // namespace sim::scenario
