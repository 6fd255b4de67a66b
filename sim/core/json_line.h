// JSON Lines written straight into a string: one object per line, key after
// key, in exactly the bytes nlohmann's dump() gives for the same object (no
// spaces; strings escaped as it escapes them), without building the object.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sim::core {

// s as a JSON string, quotes included, appended to out. Text that is not
// valid UTF-8 throws nlohmann::json::type_error, as dump() does.
void AppendJsonString(std::string& out, std::string_view s);

class JsonLine {
public:
    explicit JsonLine(std::string& out) : out_(out) { out_.push_back('{'); }
    JsonLine& Number(std::string_view key, std::uint64_t value);
    JsonLine& String(std::string_view key, std::string_view value);
    // A value already written as JSON (a nested object, null).
    JsonLine& Json(std::string_view key, std::string_view json);
    // Closes the object and the line.
    void End() { out_.append("}\n"); }

private:
    void Key(std::string_view key);
    std::string& out_;
    bool first_ = true;
};

// value in decimal, appended to out.
void AppendDecimal(std::string& out, std::uint64_t value);
// The same written at at (room for 20 digits); returns the end of the digits.
inline char* WriteDecimal(char* at, std::uint64_t value) {
    char digits[20];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0) *at++ = digits[--n];
    return at;
}

}  // namespace sim::core
