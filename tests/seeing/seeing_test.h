// What the tests of --source, coverage, --timeline and --html share.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/cli/linksim_cli.h"

namespace seeing {

// The 1-based number of the first line of a firmware source file holding
// marker: tests find lines by their text, not by a number a change of the
// code would move.
inline int LineOf(const std::string& file, const std::string& marker) {
    std::ifstream in(std::string(LINKINIT_SOURCE_DIR) + "/" + file);
    int n = 0;
    for (std::string line; std::getline(in, line);) {
        ++n;
        if (line.find(marker) != std::string::npos) return n;
    }
    ADD_FAILURE() << "no line of " << file << " holds " << marker;
    return 0;
}

}  // namespace seeing
