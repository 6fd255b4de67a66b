// linksim code: what a progress code, a step, a fatal code or a
// StatusRegister / ErrorRegister value read from a board means.
#include <cctype>
#include <iostream>
#include <memory>
#include <optional>

#include "cli/commands.h"
#include "cli/common.h"
#include "sim/core/post_codes.h"
#include "sim/scenario/notation.h"

namespace linksim {
namespace {

struct CodeOptions {
    std::vector<std::string> codes;
    std::string status;
};

// Hex digits, with or without 0x, of at most max_digits.
std::optional<std::uint32_t> Hex(const std::string& text, std::size_t max_digits) {
    std::string t = text;
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t = t.substr(2);
    if (t.empty() || t.size() > max_digits) return std::nullopt;
    for (char c : t)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    return static_cast<std::uint32_t>(std::stoul(t, nullptr, 16));
}

bool IsPhase(std::uint8_t code) { return !sim::core::PhaseName(code).empty(); }

std::string FatalLine(std::uint8_t major, std::uint8_t minor) {
    const std::string m = sim::core::FatalMeaning(major, minor);
    return sim::scenario::Format("fatal %02X/%02X: ", major, minor) +
           (m.empty() ? "no fatal stop the module makes" : m);
}

int Lookup(const CodeOptions& o) {
    if (!o.status.empty()) {
        if (!o.codes.empty()) {
            std::cerr << "linksim: give either codes or --status, not both\n";
            return kExitBadInput;
        }
        const std::optional<std::uint32_t> v = Hex(o.status, 8);
        if (!v) {
            std::cerr << "linksim: --status " << o.status << ": not a 32-bit hex value (0xA5090000)\n";
            return kExitBadInput;
        }
        const auto top = static_cast<std::uint8_t>(*v >> 24);
        // The ErrorRegister holds a fatal code in bits 31:24 and its minor in 23:16, the StatusRegister a phase.
        if (sim::core::IsFatalMajor(top)) {
            std::cout << sim::scenario::Format("ErrorRegister 0x%08x: ", *v)
                      << FatalLine(top, static_cast<std::uint8_t>(*v >> 16)) << "\n";
            return kExitOk;
        }
        if (!IsPhase(top) && *v != 0) {
            std::cerr << "linksim: --status " << o.status
                      << sim::scenario::Format(": bits 31:24 (%02X) are neither a phase ", top)
                      << "(StatusRegister) nor a fatal code (ErrorRegister)\n";
            return kExitBadInput;
        }
        std::cout << sim::scenario::Format("StatusRegister 0x%08x: ", *v) << sim::core::StatusText(*v, true) << "\n";
        return kExitOk;
    }
    if (o.codes.empty() || o.codes.size() > 2) {
        std::cerr << "linksim: give a phase or fatal code and optionally a step or minor code (E1 02, A5 09, A7), "
                     "or --status VALUE\n";
        return kExitBadInput;
    }
    std::vector<std::uint8_t> bytes;
    for (const std::string& c : o.codes) {
        const std::optional<std::uint32_t> v = Hex(c, 2);
        if (!v) {
            std::cerr << "linksim: " << c << ": not a code: one byte in hex (E1, 0xA5)\n";
            return kExitBadInput;
        }
        bytes.push_back(static_cast<std::uint8_t>(*v));
    }
    const std::uint8_t first = bytes[0];
    std::string out;
    if (sim::core::IsFatalMajor(first)) {
        if (bytes.size() == 2) {
            if (sim::core::FatalMeaning(first, bytes[1]).empty()) {
                std::cerr << "linksim: " << FatalLine(first, bytes[1]) << "\n";
                return kExitBadInput;
            }
            out = FatalLine(first, bytes[1]) + "\n";
        } else {
            out = sim::scenario::Format("fatal stop %02X; its minor codes:\n", first);
            for (unsigned minor = 0; minor < 256; ++minor)
                if (!sim::core::FatalMeaning(first, static_cast<std::uint8_t>(minor)).empty())
                    out += "  " + FatalLine(first, static_cast<std::uint8_t>(minor)) + "\n";
        }
    } else if (IsPhase(first)) {
        out = sim::scenario::Format("phase %02X: ", first) + sim::core::PhaseName(first) + "\n";
        if (bytes.size() == 2) {
            const std::string step = sim::core::StepMeaning(first, bytes[1]);
            if (step.empty()) {
                std::cerr << "linksim: "
                          << sim::scenario::Format("step %02X: no step of that number in phase %02X", bytes[1], first)
                          << "\n";
                return kExitBadInput;
            }
            out += sim::scenario::Format("step %02X: ", bytes[1]) + step + "\n";
        } else {
            for (unsigned step = 0; step < 256; ++step) {
                const std::string m = sim::core::StepMeaning(first, static_cast<std::uint8_t>(step));
                if (!m.empty() && !(step >= 0xE8 && step <= 0xEC && first != step))
                    out += sim::scenario::Format("  step %02X: ", step) + m + "\n";
            }
        }
    } else {
        std::cerr << "linksim: " << sim::scenario::Format("%02X", first)
                  << ": neither a phase or exit code (A0..AF, E8..EC) nor a fatal code (E0, E1) the module writes\n";
        return kExitBadInput;
    }
    std::cout << out;
    return kExitOk;
}

}  // namespace

void AddCodeCommand(CLI::App& app) {
    auto opts = std::make_shared<CodeOptions>();
    CLI::App* code = app.add_subcommand("code",
                                        "Name a progress, step or fatal code, or decode a StatusRegister or "
                                        "ErrorRegister value read from a board");
    code->footer(
        "linksim code A5 names the phase and lists its steps; A5 09 names the step; E1 02 names the fatal stop. "
        "--status decodes a value read from the hub's scratch registers (D20:F1 0x9C StatusRegister, 0xA0 "
        "ErrorRegister): bits 31:24 tell which it is. See docs/post-codes.md.\n" +
        ExitStatusHelp({{kExitOk, "the code was named"}, {kExitBadInput, "no code of that number, or bad usage"}}));
    code->add_option("codes", opts->codes, "A phase or fatal code, then optionally a step or minor code, in hex");
    code->add_option("--status", opts->status, "A StatusRegister or ErrorRegister value in hex");
    code->callback([opts]() { throw CLI::RuntimeError(Lookup(*opts)); });
}

}  // namespace linksim
