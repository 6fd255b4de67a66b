// The input reader and the checks the scenario loader makes before the TOML
// library sees the text: what they refuse, and the neighbours they accept.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "sim/scenario/input.h"
#include "sim/scenario/scenario.h"

namespace {

// Expected outcome of CheckUtf8 for one text. The message is compared from its first character, so
// refused must hold the beginning of it and not just any part.
struct Utf8Case {
    const char* name;
    std::string text;
    const char* refused;  // part of the message; nullptr: accepted
};

TEST(Utf8, ValidTextIsAcceptedAndTheFirstBadByteIsNamedWithItsLine) {
    const Utf8Case cases[] = {
        {"ascii", "name = 'plain'\n", nullptr},
        {"two, three and four bytes", "name = 'caf\xC3\xA9 \xE2\x82\xAC \xF0\x9D\x84\x9E'\n", nullptr},
        {"the highest code point", "# \xF4\x8F\xBF\xBF\n", nullptr},
        {"a lone continuation byte", "a = 1\nname = '\x80'\n", "t.toml:2: byte 0x80 is not valid UTF-8 (column 9)"},
        {"a lead byte before a space", "name = 'bad \xDE utf-8'\n",
         "t.toml:1: byte 0xde is not valid UTF-8 (column 13)"},
        {"an overlong slash", "# \xC0\xAF\n", "t.toml:1: byte 0xc0 is not valid UTF-8"},
        {"an overlong three-byte form", "# \xE0\x80\xAF\n", "t.toml:1: byte 0xe0 is not valid UTF-8"},
        {"a surrogate", "# \xED\xA0\x80\n", "t.toml:1: byte 0xed is not valid UTF-8"},
        {"above U+10FFFF", "# \xF4\x90\x80\x80\n", "t.toml:1: byte 0xf4 is not valid UTF-8"},
        {"a five-byte lead", "# \xF8\x88\x80\x80\x80\n", "t.toml:1: byte 0xf8 is not valid UTF-8"},
        {"cut off at the end", "# \xE2\x82", "t.toml:1: byte 0xe2 is not valid UTF-8"},
        {"a NUL byte", std::string("a = 1\n\n# \0\n", 11), "t.toml:3: a NUL byte (column 3)"},
    };
    for (const Utf8Case& c : cases) {
        try {
            sim::scenario::CheckUtf8(c.text, "t.toml");
            EXPECT_EQ(c.refused, nullptr) << c.name << ": accepted";
        } catch (const sim::scenario::InputError& e) {
            ASSERT_NE(c.refused, nullptr) << c.name << ": " << e.what();
            EXPECT_EQ(std::string(e.what()).rfind(c.refused, 0), 0u) << c.name << ": " << e.what();
        }
    }
}

TEST(Nesting, TheDeepestLegalScenarioPassesAndOneLevelMoreIsRefused) {
    // 64 levels in all: a header of two parts, a key of two, 60 arrays.
    const auto scenario = [](unsigned arrays) {
        return "[host_block.socket0]\nport0.cap0Tune = " + std::string(arrays, '[') + std::string(arrays, ']') + "\n";
    };
    try {
        sim::scenario::ParseScenario(scenario(60), "t.toml");
        FAIL() << "an array is no byte";
    } catch (const sim::scenario::ScenarioError& e) {
        EXPECT_NE(std::string(e.what()).find("t.toml:2: host_block.socket0.port0.cap0Tune: expected an integer"),
                  std::string::npos)
            << e.what() << ": 64 levels reach the parser";
    }
    try {
        sim::scenario::ParseScenario(scenario(61), "t.toml");
        FAIL();
    } catch (const sim::scenario::ScenarioError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "t.toml:2: the scenario nests deeper than 64 levels (tables, arrays, inline "
                  "tables and dotted keys)");
    }
    // Brackets inside strings and comments do not count.
    const std::string quoted = "name = \"" + std::string(200, '[') + "\" # " + std::string(200, '{') + "\n" +
                               "[host_block]\nconfigBase = 0xE0000000\n";
    EXPECT_NO_THROW(sim::scenario::ParseScenario(quoted, "t.toml"));
    const std::string multiline =
        "name = '''\n" + std::string(200, '[') + "\n'''\n[host_block]\nconfigBase = 0xE0000000\n";
    EXPECT_NO_THROW(sim::scenario::ParseScenario(multiline, "t.toml"));
}

TEST(ReadInput, ReadsARegularFileWholeAndHoldsTheLimit) {
    const std::string path = testing::TempDir() + "linksim-input-" + std::to_string(::getpid());
    std::ofstream(path, std::ios::binary) << std::string(100, 'x');
    EXPECT_EQ(sim::scenario::ReadInput(path, "block file").size(), 100u);
    EXPECT_EQ(sim::scenario::ReadInput(path, "block file", 100).size(), 100u);
    try {
        sim::scenario::ReadInput(path, "block file", 99);
        ADD_FAILURE() << "over the limit";
    } catch (const sim::scenario::InputError& e) {
        EXPECT_EQ(std::string(e.what()), path + ": the block file is larger than the limit of 99 bytes");
    }
    std::ofstream(path, std::ios::binary) << "name = 'caf\xC3\xA9'\n# \xDE\n";
    try {
        sim::scenario::ReadTextInput(path, "dump");
        ADD_FAILURE() << "not UTF-8";
    } catch (const sim::scenario::InputError& e) {
        EXPECT_EQ(std::string(e.what()).rfind(path + ":2: byte 0xde is not valid UTF-8", 0), 0u) << e.what();
    }
    std::filesystem::remove(path);
}

}  // namespace
