// The POST-code page lists exactly the texts every printer uses.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "sim/core/post_codes.h"

namespace {

// Rows are formatted into 256 bytes, and snprintf cuts a longer one at 255 characters. The cut
// text followed by a newline would then not be found in the page.
std::string Row(const char* fmt, auto... args) {
    char buf[256];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

TEST(PostCodePage, ListsEveryCodeOfTheTable) {
    std::ifstream in(std::string(LINKINIT_SOURCE_DIR) + "/docs/post-codes.md");
    ASSERT_TRUE(in) << "docs/post-codes.md";
    std::ostringstream text;
    text << in.rdbuf();
    const std::string page = text.str();
    std::vector<std::string> rows;
    for (int code = 0; code < 256; ++code) {
        const std::string name = sim::core::PhaseName(static_cast<std::uint8_t>(code));
        if (!name.empty()) rows.push_back(Row("| 0x%02X | %s |", code, name.c_str()));
        for (int step = 1; step < 0xE8; ++step) {
            const std::string m =
                sim::core::StepMeaning(static_cast<std::uint8_t>(code), static_cast<std::uint8_t>(step));
            if (!m.empty()) rows.push_back(Row("| 0x%02X | %u | %s |", code, step, m.c_str()));
        }
        for (int minor = 0; minor < 256; ++minor) {
            const std::string m =
                sim::core::FatalMeaning(static_cast<std::uint8_t>(code), static_cast<std::uint8_t>(minor));
            if (!m.empty()) rows.push_back(Row("| 0x%02X | 0x%02X | %s |", code, minor, m.c_str()));
        }
    }
    for (unsigned kind = 1; kind <= 6; ++kind)
        rows.push_back(Row("| %u | %s |", kind, sim::core::RequestKindMeaning(kind).c_str()));
    for (unsigned bit = 0; bit < 32; ++bit) {
        const std::string m = sim::core::ResetRequestBitMeaning(bit);
        if (!m.empty()) rows.push_back(Row("| %u | %s |", bit, m.c_str()));
    }
    for (unsigned kind = 0; kind <= 2; ++kind)
        rows.push_back(Row("| %u | %s |", kind, sim::core::ResetKindMeaning(static_cast<std::uint8_t>(kind)).c_str()));
    EXPECT_GT(rows.size(), 60u);
    for (const std::string& row : rows) EXPECT_NE(page.find(row + "\n"), std::string::npos) << row;
}

}  // namespace
