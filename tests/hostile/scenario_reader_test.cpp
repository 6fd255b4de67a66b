// The loader's two ways to the TOML library, held alike: the lean text (the
// dwords read from the text, comments dropped) and the whole tree give the
// same scenario or the same message, on every bundled scenario and on the
// forms at the edge of what the lean reader takes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/scenario/scenario.h"

namespace {

namespace fs = std::filesystem;
using sim::scenario::ScenarioReader;

// What a parse gave: the scenario's fields that the text sets, or the message.
std::string Outcome(const std::string& text, ScenarioReader reader) {
    std::ostringstream out;
    try {
        const sim::scenario::Scenario s = sim::scenario::ParseScenario(text, "t.toml", reader);
        out << "name " << s.name << "\ncpu " << s.cpu.apic_id_register << ' ' << int{s.cpu.topology_shift} << ' '
            << s.cpu.apic_base_msr << ' ' << s.cpu.apic_id_line << ' ' << s.cpu.topology_shift_line << ' '
            << s.cpu.apic_base_line << "\nblock " << s.host_block_address << ':';
        for (std::uint8_t b : s.host_block) out << ' ' << int{b};
        out << "\ndefault " << int{s.default_byte} << "\ndwords";
        for (const sim::core::InitialDword& d : s.dwords)
            out << ' ' << int{d.bus} << '/' << int{d.dev} << '/' << int{d.fn} << '/' << d.off << '=' << d.value;
        out << "\nplatform " << s.platform.has_value() << "\nexpect " << s.expect.has_value();
        if (s.expect) {
            out << ' ' << s.expect->line;
            for (const auto& [key, line] : s.expect->key_lines) out << ' ' << key << ':' << line;
        }
    } catch (const sim::scenario::ScenarioError& e) {
        out << "refused: " << e.what();
    }
    return out.str();
}

void ExpectAlike(const std::string& name, const std::string& text) {
    const std::string lean = Outcome(text, ScenarioReader::kLean);
    EXPECT_EQ(lean, Outcome(text, ScenarioReader::kWholeTree)) << name;
}

TEST(ScenarioReader, EveryBundledScenarioReadsAlikeBothWays) {
    unsigned read = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(LINKINIT_SOURCE_DIR) / "scenarios")) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        ExpectAlike(entry.path().filename().string(), text.str());
        // The same file with Windows line ends.
        std::string crlf;
        for (char c : text.str()) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        ExpectAlike(entry.path().filename().string() + " (CRLF)", crlf);
        ++read;
    }
    EXPECT_GT(read, 10u);
}

TEST(ScenarioReader, TheFormsAtTheEdgeOfTheLeanReaderReadAlike) {
    const std::string head = "[host_block]\nconfigBase = 0xE0000000\n";
    struct Case {
        const char* name;
        std::string dwords;    // the [registers] table after its header
        const char* outcome;   // part of the lean outcome, to show the case tests what it says
        bool in_table = true;  // after a [registers] header
    };
    const Case cases[] = {
        // Read from the text.
        {"every base, underscores, signs and trailing commas",
         "dwords = [ [0, 20, 0, 0x0_08, 0b1_0000], [+0, 0o24, 1, 4, 1_000,],\n  [-0, 20, 2, 0xffc, 0xFFFF_FFFF] , ]\n",
         "0/20/0/8=16 0/20/1/4=1000 0/20/2/4092=4294967295"},
        {"rows over lines with comments between every token",
         "dwords = [ # first\n  [ # bus\n 0, # device\n 20 # before the comma\n , 0, 0,\n 7 ] # row\n , # after\n]\n",
         "0/20/0/0=7"},
        {"an empty array", "dwords = []\n", "dwords\n"},
        {"a dotted key at the top", "registers.dwords = [[0, 20, 0, 0, 1]]\n", "0/20/0/0=1", false},
        {"a comment with a quote and a bracket", "dwords = [[0, 20, 0, 0, 1]] # \"[ '\n", "0/20/0/0=1"},
        // Refused, naming the value's line and column key.
        {"a dword beyond 32 bits", "dwords = [\n[0, 20, 0, 0,\n 0x1_0000_0000]]\n",
         "t.toml:7: registers.dwords dword: value 0x1_0000_0000 is out of range (0 to 0xffffffff)"},
        {"a literal beyond 64 bits", "dwords = [[0, 20, 0, 0, 99999999999999999999]]\n",
         "t.toml:5: registers.dwords dword: value 99999999999999999999 is out of range"},
        {"a negative bus", "dwords = [[-1, 20, 0, 0, 1]]\n", "registers.dwords bus: value -1 is out of range"},
        {"a device beyond 31", "dwords = [[0, 32, 0, 0, 1]]\n", "registers.dwords device: value 32"},
        {"a function beyond 7", "dwords = [[0, 1, 8, 0, 1]]\n", "registers.dwords function: value 8"},
        {"an unaligned offset", "dwords = [[0, 20, 0,\n 0x9e, 1]]\n",
         "t.toml:6: registers.dwords offset: offset must be a multiple of 4"},
        {"a register twice", "dwords = [[0, 20, 0, 0, 1],\n\n  [0, 20, 0, 0, 2]]\n",
         "t.toml:7: registers.dwords: register 00:14.0 000 is listed twice"},
        // Left to toml11: the same message as ever.
        {"a float", "dwords = [[0, 20, 0, 0, 1.5]]\n", "registers.dwords dword: expected an integer"},
        {"a string", "dwords = [[0, 20, 0, 0, '1']]\n", "registers.dwords dword: expected an integer"},
        {"four values", "dwords = [[0, 20, 0, 0]]\n", "each entry is [bus, device, function, offset, dword]"},
        {"six values", "dwords = [[0, 20, 0, 0, 1, 2]]\n", "each entry is [bus, device, function, offset, dword]"},
        {"no array", "dwords = 5\n", "expected an array of [bus, device, function, offset, dword]"},
        {"a quoted key", "\"dwords\" = [[0, 20, 0, 0, 1]]\n", "0/20/0/0=1"},
        {"an inline table's key", "x = { dwords = [[0, 20, 0, 0, 1]] }\n", "registers.x: unknown key"},
        {"a leading zero", "dwords = [[0, 020, 0, 0, 1]]\n", "refused: t.toml:5: TOML syntax"},
        {"a trailing underscore", "dwords = [[0, 20_, 0, 0, 1]]\n", "refused: t.toml:5: TOML syntax"},
        {"a sign on hex", "dwords = [[0, +0x14, 0, 0, 1]]\n", "refused: t.toml:5: TOML syntax"},
        {"two rows without a comma", "dwords = [[0, 20, 0, 0, 1] [0, 20, 0, 4, 1]]\n",
         "refused: t.toml:5: TOML syntax"},
        {"an unclosed array", "dwords = [[0, 20, 0, 0, 1]\n", "refused: t.toml:"},
        {"a control character in a comment", "dwords = [[0, 20, 0, 0, 1]] # \x01\n", "refused: t.toml:"},
        {"a lone CR", "dwords = [[0, 20, 0, 0, 1],\r[0, 20, 0, 4, 1]]\n", "refused: t.toml:"},
        {"a binary literal of 64 digits", "dwords = [[0, 20, 0, 0, 0b" + std::string(64, '1') + "]]\n",
         "registers.dwords: value 0b1111"},
        {"dwords given twice", "dwords = [[0, 20, 0, 0, 1]]\ndwords = [[0, 20, 0, 4, 1]]\n",
         "refused: t.toml:6: TOML syntax"},
    };
    for (const Case& c : cases) {
        const std::string text = c.in_table ? head + "\n[registers]\n" + c.dwords : c.dwords + head;
        ExpectAlike(c.name, text);
        EXPECT_NE(Outcome(text, ScenarioReader::kLean).find(c.outcome), std::string::npos)
            << c.name << ":\n"
            << Outcome(text, ScenarioReader::kLean);
    }
}

TEST(ScenarioReader, CommentsGoButStringsThatLookLikeThemStay) {
    const std::string text =
        "name = \"a # b\"  # the name\n[host_block]\nconfigBase = 0xE0000000 # window\n"
        "[expect]\nend = 'return' # how it ends\n";
    ExpectAlike("comments", text);
    EXPECT_NE(Outcome(text, ScenarioReader::kLean).find("name a # b\n"), std::string::npos);
    const std::string multiline = "name = '''\n# not a comment\n'''\n[host_block]\nconfigBase = 0xE0000000\n";
    ExpectAlike("multi-line", multiline);
    EXPECT_NE(Outcome(multiline, ScenarioReader::kLean).find("name # not a comment\n"), std::string::npos);
}

}  // namespace
