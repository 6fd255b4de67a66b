// One notation for registers in every printer and message: lspci's
// bus:device.function in hexadecimal, then the offset in hexadecimal.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace sim::scenario {

// printf into a string, for the printers' fixed-width fields (at most 255 characters).
inline std::string Format(const char* fmt, auto... args) {
    char buf[256];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

// Text for XML and HTML, in an element or a quoted attribute: & < > " escaped, and the control characters
// XML 1.0 has no place for (all but tab, newline, carriage return) as '?'.
std::string XmlEscape(const std::string& s);

std::string Bdf(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn);  // "00:14.2"
// The same written at at (room for 8 characters); returns its end.
inline char* WriteBdf(char* at, std::uint8_t bus, std::uint8_t dev, std::uint8_t fn) {
    constexpr char kHex[] = "0123456789abcdef";
    *at++ = kHex[bus >> 4];
    *at++ = kHex[bus & 0xF];
    *at++ = ':';
    *at++ = kHex[dev >> 4];
    *at++ = kHex[dev & 0xF];
    *at++ = '.';
    if (fn > 0xF) *at++ = kHex[fn >> 4];
    *at++ = kHex[fn & 0xF];
    return at;
}
std::string DevFn(std::uint8_t dev, std::uint8_t fn);                        // "14.2"
std::string RegisterAt(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn,  // "00:14.2 0cc"
                       std::uint16_t off);

// A device selector in lspci's -s syntax, [[[[domain]:]bus]:][device][.[function]],
// hexadecimal, an empty or '*' part matching anything ("00:14.2", "14.", "ff:", "02.1").
struct BdfSelector {
    std::optional<std::uint8_t> bus, dev, fn;
    bool Matches(std::uint8_t b, std::uint8_t d, std::uint8_t f) const;
};
// nullopt when text is no selector (or names a PCI domain other than 0).
std::optional<BdfSelector> ParseBdfSelector(const std::string& text);

}  // namespace sim::scenario
