// linksim import lspci: a raw scenario from the configuration space dump of a real board.
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <tuple>

#include "cli/commands.h"
#include "cli/common.h"
#include "sim/input.h"
#include "sim/notation.h"
#include "sim/scenario.h"

namespace linksim {
namespace {

// What a function that does not exist reads: the dumped functions' zero dwords are therefore listed.
constexpr std::uint8_t kDefaultByte = 0xFF;

constexpr std::size_t kLongestLine = 1024;

class DumpError : public sim::InputError {
public:
    using sim::InputError::InputError;
};

struct Function {
    std::string header;  // lspci's line for the device
    std::vector<std::uint8_t> bytes;
};
using Key = std::tuple<std::uint8_t, std::uint8_t, std::uint8_t>;

// A comment keeps printable ASCII only, so that the scenario stays valid TOML whatever the dump held.
std::string Printable(const std::string& s) {
    std::string out;
    for (char c : s) out += (c >= 0x20 && c < 0x7F) ? c : '?';
    return out;
}

std::string TomlString(const std::string& s) {
    std::string out = "\"";
    for (char c : Printable(s)) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// The output of lspci -x, -xxx or -xxxx: per function a line "[domain:]bb:dd.f description",
// then lines "OFF: 16 hex bytes" from offset 0 in steps of 16, and a blank line.
std::map<Key, Function> ParseDump(std::istream& in, const std::string& name) {
    static const std::regex header(R"(^(?:([0-9a-fA-F]{4,8}):)?([0-9a-fA-F]{2}):([0-9a-fA-F]{2})\.([0-7])(?:\s.*)?$)");
    static const std::regex hex_line(R"(^([0-9a-fA-F]{2,3}):((?: [0-9a-fA-F]{2}){16})\s*$)");
    std::map<Key, Function> out;
    Function* current = nullptr;
    std::string line;
    for (unsigned n = 1; std::getline(in, line); ++n) {
        auto fail = [&](const std::string& what) {
            throw DumpError(name + ":" + std::to_string(n) + ": " + what);
        };
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // lspci's lines are short; a long one is no dump (and would only cost the matcher time and stack).
        if (line.size() > kLongestLine) fail("a line of " + std::to_string(line.size()) + " characters is no line of lspci");
        std::smatch m;
        if (line.find_first_not_of(" \t") == std::string::npos) {
            current = nullptr;
        } else if (std::regex_match(line, m, header)) {
            if (m[1].matched && std::stoul(m[1].str(), nullptr, 16) != 0)
                fail("PCI domain " + m[1].str() + ": the platform has one configuration space, domain 0000");
            const auto bus = static_cast<std::uint8_t>(std::stoul(m[2].str(), nullptr, 16));
            const auto dev = static_cast<std::uint8_t>(std::stoul(m[3].str(), nullptr, 16));
            const auto fn = static_cast<std::uint8_t>(std::stoul(m[4].str(), nullptr, 16));
            if (dev > 0x1F) fail("device " + m[3].str() + " is above 1f");
            auto [it, fresh] = out.try_emplace({bus, dev, fn});
            if (!fresh) fail(sim::Bdf(bus, dev, fn) + " is dumped twice");
            it->second.header = line;
            current = &it->second;
        } else if (std::regex_match(line, m, hex_line)) {
            if (current == nullptr) fail("a line of bytes without the device line before it");
            const unsigned offset = static_cast<unsigned>(std::stoul(m[1].str(), nullptr, 16));
            if (offset != current->bytes.size())
                fail("offset " + m[1].str() + " where " + std::to_string(current->bytes.size()) +
                     " bytes were dumped so far: the lines must follow each other from offset 00 in steps of 10");
            if (offset >= 0x1000) fail("offset " + m[1].str() + " is beyond the 4 KiB configuration space");
            std::istringstream bytes(m[2].str());
            for (std::string b; bytes >> b;) current->bytes.push_back(static_cast<std::uint8_t>(std::stoul(b, nullptr, 16)));
        } else {
            fail("neither a device line (bb:dd.f ...) nor a line of 16 bytes (OFF: xx xx ...): " + Printable(line.substr(0, 60)));
        }
    }
    if (out.empty()) throw DumpError(name + ": no device in the dump (is it the output of lspci -xxxx?)");
    return out;
}

std::string ScenarioText(const std::map<Key, Function>& functions, const std::string& name) {
    std::ostringstream o;
    o << "# Imported by linksim import lspci from " << Printable(name) << ".\n"
      << "# The dump holds no HostBlock: set [host_block] configBase, socket0Bus and the options as the\n"
      << "# board's boot code passes them.\n"
      << "name = " << TomlString("imported from " + name) << "\n\n"
      // Without a configuration base the window would lie at 0, over the module's RAM, which no engine holds.
      << "[host_block]\n"
      << "configBase = 0xE0000000  # a placeholder: the base the board's boot code passes\n\n"
      << "[registers]\n";
    char buf[96];
    std::snprintf(buf, sizeof buf, "default_byte = 0x%02X  # what a function that is not in the dump reads\n", kDefaultByte);
    o << buf << "dwords = [\n";
    const std::uint32_t default_dword = kDefaultByte * 0x01010101u;
    for (const auto& [key, f] : functions) {
        const auto [bus, dev, fn] = key;
        o << "  # " << Printable(f.header) << "\n";
        for (std::size_t off = 0; off + 4 <= f.bytes.size(); off += 4) {
            std::uint32_t v = 0;
            for (unsigned i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(f.bytes[off + i]) << (8 * i);
            if (v == default_dword) continue;
            std::snprintf(buf, sizeof buf, "  [0x%02X, 0x%02X, %u, 0x%03zX, 0x%08X],\n", bus, dev, fn, off, v);
            o << buf;
        }
    }
    o << "]\n";
    return o.str();
}

}  // namespace

std::string LspciScenario(std::string dump, const std::string& name, const std::string& output) {
    // A dump saved by an editor may start with a byte-order mark: it is no part of the first line.
    if (dump.rfind("\xEF\xBB\xBF", 0) == 0) dump.erase(0, 3);
    std::istringstream in(dump);
    std::string text = ScenarioText(ParseDump(in, name), name);
    // What linksim would refuse to read is not written.
    if (text.size() > sim::kInputLimit)
        throw DumpError(name + ": the scenario would be " + std::to_string(text.size()) +
                        " bytes, larger than the limit of " + std::to_string(sim::kInputLimit >> 20) +
                        " MiB linksim reads; nothing was written");
    try {
        sim::ParseScenario(text, output);
    } catch (const sim::ScenarioError& e) {
        throw DumpError(name + ": the scenario made from it would be refused: " + e.what() + "; nothing was written");
    }
    return text;
}

namespace {

struct ImportOptions {
    std::string dump;
    std::string output;
};

int ImportLspci(const ImportOptions& o) {
    std::string text;
    try {
        text = LspciScenario(sim::ReadTextInput(o.dump, "dump"), sim::InputName(o.dump),
                             o.output == "-" ? "<stdout>" : o.output);
    } catch (const sim::InputError& e) {
        return ExitFor(e);
    }
    return WriteOutput(o.output, text) ? kExitOk : kExitFailure;
}

}  // namespace

void AddImportCommand(CLI::App& app) {
    auto opts = std::make_shared<ImportOptions>();
    CLI::App* import = app.add_subcommand("import", "Make a scenario from what a real board reports");
    import->require_subcommand(1);
    import->footer("linksim import lspci --help lists its exit statuses.\n" +
                   ExitStatusHelp({{kExitBadInput, "no subcommand, or bad usage"}}));
    CLI::App* lspci = import->add_subcommand(
        "lspci", "Turn the output of lspci -xxxx (or -xxx, 256 bytes per function) into the [registers] of a raw scenario");
    lspci->footer(
        "One [bus, device, function, offset, dword] entry per dword that differs from default_byte 0xFF (what a "
        "function absent from the dump reads), under each device's lspci line kept as a comment. A line that is "
        "neither a device line nor 16 bytes of dump is refused with its line number.\n" +
        ExitStatusHelp({{kExitOk, "the scenario was written"},
                        {kExitFailure, "the scenario could not be written"},
                        {kExitBadInput, "the dump cannot be read or is malformed, or linksim would refuse the scenario "
                                        "made from it (larger than 16 MiB, a layout it cannot hold): nothing was "
                                        "written"}}));
    lspci->add_option("dump", opts->dump, "The saved output of lspci -xxxx (- reads standard input)")->required();
    lspci->add_option("-o,--output", opts->output, "The scenario file to write (-: standard output)")->required();
    lspci->callback([opts]() { throw CLI::RuntimeError(ImportLspci(*opts)); });
}

}  // namespace linksim
