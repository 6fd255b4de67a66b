#include "sim/core/json_line.h"

#include <nlohmann/json.hpp>

namespace sim::core {

void AppendDecimal(std::string& out, std::uint64_t value) {
    char digits[20];
    out.append(digits, WriteDecimal(digits, value));
}

void AppendJsonString(std::string& out, std::string_view s) {
    for (const char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) {  // beyond ASCII: dump() checks the UTF-8 and copies it
            out += nlohmann::json(std::string(s)).dump();
            return;
        }
    static const char* hex = "0123456789abcdef";
    out.push_back('"');
    std::size_t plain = 0;  // the start of the run of characters copied as they are
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c != '"' && c != '\\' && static_cast<unsigned char>(c) >= 0x20) continue;
        out.append(s.substr(plain, i - plain));
        plain = i + 1;
        switch (c) {
            case '"':
                out.append("\\\"");
                break;
            case '\\':
                out.append("\\\\");
                break;
            case '\b':
                out.append("\\b");
                break;
            case '\f':
                out.append("\\f");
                break;
            case '\n':
                out.append("\\n");
                break;
            case '\r':
                out.append("\\r");
                break;
            case '\t':
                out.append("\\t");
                break;
            default:
                out.append("\\u00");
                out.push_back(hex[static_cast<unsigned char>(c) >> 4]);
                out.push_back(hex[c & 0xF]);
        }
    }
    out.append(s.substr(plain));
    out.push_back('"');
}

void JsonLine::Key(std::string_view key) {
    if (!first_) out_.push_back(',');
    first_ = false;
    AppendJsonString(out_, key);
    out_.push_back(':');
}

JsonLine& JsonLine::Number(std::string_view key, std::uint64_t value) {
    Key(key);
    AppendDecimal(out_, value);
    return *this;
}

JsonLine& JsonLine::String(std::string_view key, std::string_view value) {
    Key(key);
    AppendJsonString(out_, value);
    return *this;
}

JsonLine& JsonLine::Json(std::string_view key, std::string_view json) {
    Key(key);
    out_.append(json);
    return *this;
}

}  // namespace sim::core
