// A board's dump held against the simulation: every register the module
// uses or wrote whose value on the board differs from the state the
// simulated platform holds after a boot, with the module's last write to it.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "sim/reports/regs_state.h"
#include "sim/scenario/lspci.h"

namespace sim::reports {

struct BoardRegisterDifference {
    std::uint8_t bus, dev, fn;
    std::uint16_t off;  // dword aligned
    std::uint32_t simulated, board;
    std::optional<LastWrite> written;
};

struct BoardDifference {
    unsigned compared = 0;   // dwords held by both sides
    unsigned functions = 0;  // functions held by both sides
    std::vector<BoardRegisterDifference> registers;
    std::vector<scenario::FunctionKey> only_simulated;  // functions the module uses that the dump lacks
    std::vector<scenario::FunctionKey> only_board;      // functions the module uses that the simulation does not hold
    bool Same() const { return registers.empty() && only_simulated.empty() && only_board.empty(); }
};

// Compares each function the module uses: the dwords of its catalogued
// registers and every dword the module wrote, where the dump holds them.
BoardDifference DiffBoard(const RegisterState& state, const scenario::Dump& dump);

void WriteBoardDifference(std::ostream& out, const RegisterState& state, const BoardDifference& d,
                          const std::string& scenario_name, const std::string& dump_name);
// JSON Lines: "board_register_difference" per register, "board_function_missing"
// per function one side lacks, "board_diff_end" last.
void WriteBoardDifferenceJsonl(std::ostream& out, const RegisterState& state, const BoardDifference& d);

}  // namespace sim::reports
