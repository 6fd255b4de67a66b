#include "sim/scenario/notation.h"

#include <cstdio>

namespace sim::scenario {
namespace {

// One hexadecimal part of a selector: empty or "*" is any; else at most max.
bool Part(const std::string& text, unsigned max, std::optional<std::uint8_t>& out) {
    if (text.empty() || text == "*") return true;
    if (text.size() > 4) return false;
    unsigned v = 0;
    for (char c : text) {
        const int d = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
        if (d < 0) return false;
        v = v * 16 + static_cast<unsigned>(d);
    }
    if (v > max) return false;
    out = static_cast<std::uint8_t>(v);
    return true;
}

}  // namespace

std::string Bdf(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn) {
    char buf[8];
    return std::string(buf, WriteBdf(buf, bus, dev, fn));
}

std::string DevFn(std::uint8_t dev, std::uint8_t fn) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02x.%x", dev, fn);
    return buf;
}

std::string RegisterAt(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn, std::uint16_t off) {
    char buf[16];
    std::snprintf(buf, sizeof buf, " %03x", off);
    return Bdf(bus, dev, fn) + buf;
}

bool BdfSelector::Matches(std::uint8_t b, std::uint8_t d, std::uint8_t f) const {
    return (!bus || *bus == b) && (!dev || *dev == d) && (!fn || *fn == f);
}

std::optional<BdfSelector> ParseBdfSelector(const std::string& text) {
    BdfSelector s;
    std::string rest = text;
    const std::size_t last_colon = rest.rfind(':');
    if (last_colon != std::string::npos) {
        std::string head = rest.substr(0, last_colon);
        rest = rest.substr(last_colon + 1);
        if (const std::size_t domain_colon = head.rfind(':'); domain_colon != std::string::npos) {
            std::optional<std::uint8_t> domain;  // one PCI domain only: 0000
            if (!Part(head.substr(0, domain_colon), 0, domain)) return std::nullopt;
            head = head.substr(domain_colon + 1);
        }
        if (!Part(head, 0xFF, s.bus)) return std::nullopt;
    }
    const std::size_t dot = rest.find('.');
    if (!Part(rest.substr(0, dot), 0x1F, s.dev)) return std::nullopt;
    if (dot != std::string::npos && !Part(rest.substr(dot + 1), 7, s.fn)) return std::nullopt;
    return s;
}

std::string XmlEscape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                // XML 1.0 has no place for control characters other than tab, newline and carriage return.
                if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r')
                    out += '?';
                else
                    out += c;
        }
    }
    return out;
}

}  // namespace sim::scenario
