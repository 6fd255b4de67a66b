#include "sim/reports/board_diff.h"

#include <nlohmann/json.hpp>
#include <set>

#include "regs/catalog.h"
#include "sim/reports/text_trace.h"
#include "sim/scenario/notation.h"

namespace sim::reports {
namespace {

using linkinit::regs::RegisterInfo;

bool ModuleUses(std::uint8_t dev, std::uint8_t fn) {
    for (const RegisterInfo& r : linkinit::regs::kCatalog)
        if (r.dev == dev && r.fn == fn) return true;
    return false;
}

std::string FunctionList(const std::vector<scenario::FunctionKey>& keys) {
    std::string s;
    for (const auto& [bus, dev, fn] : keys) s += " " + scenario::Bdf(bus, dev, fn);
    return s;
}

}  // namespace

BoardDifference DiffBoard(const RegisterState& state, const scenario::Dump& dump) {
    BoardDifference d;
    std::set<scenario::FunctionKey> keys;
    for (const auto& [key, space] : state.spaces)
        if (ModuleUses(std::get<1>(key), std::get<2>(key))) keys.insert(key);
    for (const auto& [key, f] : dump)
        if (ModuleUses(std::get<1>(key), std::get<2>(key))) keys.insert(key);
    for (const scenario::FunctionKey& key : keys) {
        const auto [bus, dev, fn] = key;
        const auto sim = state.spaces.find(key);
        const auto board = dump.find(key);
        if (board == dump.end()) {
            d.only_simulated.push_back(key);
            continue;
        }
        if (sim == state.spaces.end()) {
            d.only_board.push_back(key);
            continue;
        }
        ++d.functions;
        std::set<std::uint16_t> dwords;
        for (const RegisterInfo& r : linkinit::regs::kCatalog) {
            if (r.dev != dev || r.fn != fn) continue;
            for (unsigned off = r.offset & 0xFFCu; off < r.offset + r.width / 8u; off += 4)
                dwords.insert(static_cast<std::uint16_t>(off));
        }
        for (const auto& [w, last] : state.writes)
            if (std::get<0>(w) == bus && std::get<1>(w) == dev && std::get<2>(w) == fn) dwords.insert(std::get<3>(w));
        const std::vector<std::uint8_t>& bytes = board->second.bytes;
        for (std::uint16_t off : dwords) {
            if (off + 4u > bytes.size()) continue;  // beyond what the board's dump holds
            ++d.compared;
            std::uint32_t b = 0;
            for (unsigned i = 0; i < 4; ++i) b |= static_cast<std::uint32_t>(bytes[off + i]) << (8 * i);
            const auto s = static_cast<std::uint32_t>(*state.Value(bus, dev, fn, off, 32));
            if (s != b) d.registers.push_back({bus, dev, fn, off, s, b, state.WriterOf(bus, dev, fn, off)});
        }
    }
    return d;
}

void WriteBoardDifference(std::ostream& out, const RegisterState& state, const BoardDifference& d,
                          const std::string& scenario_name, const std::string& dump_name) {
    out << "simulated: " << scenario_name << ", " << StateOrigin(state) << "\n";
    out << "board:     " << dump_name << "\n";
    out << "compared " << d.compared << " registers in " << d.functions << " functions the module uses: "
        << (d.registers.empty()
                ? "none differs"
                : std::to_string(d.registers.size()) + (d.registers.size() == 1 ? " differs" : " differ"))
        << "\n";
    for (const BoardRegisterDifference& r : d.registers) {
        out << "  " << scenario::RegisterAt(r.bus, r.dev, r.fn, r.off)
            << scenario::Format("  simulated 0x%08x  board 0x%08x", r.simulated, r.board);
        const std::string change = RegisterChangeText(r.bus, r.dev, r.fn, r.off, r.simulated, r.board);
        if (!change.empty()) out << "  " << change;
        out << "\n      simulated: " << WriterText(r.written) << "\n";
    }
    if (!d.only_simulated.empty())
        out << "in the simulation, not in the dump (the board's reads all ones):" << FunctionList(d.only_simulated)
            << "\n";
    if (!d.only_board.empty()) out << "in the dump, not in the simulation:" << FunctionList(d.only_board) << "\n";
}

void WriteBoardDifferenceJsonl(std::ostream& out, const RegisterState& state, const BoardDifference& d) {
    for (const BoardRegisterDifference& r : d.registers) {
        nlohmann::ordered_json j;
        j["ev"] = "board_register_difference";
        j["bus"] = r.bus;
        j["dev"] = r.dev;
        j["fn"] = r.fn;
        j["off"] = r.off;
        j["bdf"] = scenario::Bdf(r.bus, r.dev, r.fn);
        const std::string change = RegisterChangeText(r.bus, r.dev, r.fn, r.off, r.simulated, r.board);
        if (!change.empty()) {
            j["reg"] = change.substr(0, change.find(':'));
            j["change"] = change;
        }
        j["simulated"] = r.simulated;
        j["board"] = r.board;
        j["written"] = LastWriteJson(r.written);
        out << j.dump() << '\n';
    }
    for (const auto& [list, side] : {std::pair{&d.only_simulated, "simulation"}, std::pair{&d.only_board, "board"}}) {
        for (const auto& [bus, dev, fn] : *list) {
            nlohmann::ordered_json j;
            j["ev"] = "board_function_missing";
            j["bdf"] = scenario::Bdf(bus, dev, fn);
            j["only_in"] = side;
            out << j.dump() << '\n';
        }
    }
    nlohmann::ordered_json end;
    end["ev"] = "board_diff_end";
    end["after_boot"] = state.boot;
    end["same"] = d.Same();
    end["compared"] = d.compared;
    end["registers"] = d.registers.size();
    out << end.dump() << '\n';
}

}  // namespace sim::reports
