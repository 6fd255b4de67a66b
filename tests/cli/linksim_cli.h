// What the command tests share: linksim run from an argument vector, and a
// directory of their own for the files they write.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/emu/process.h"

namespace clitest {

// Runs the linksim binary and helps a test examine what it printed or wrote. LINKSIM_PATH is put
// in front of the caller's arguments, and the captured text can then be searched whole or line by
// line. Tests that write files derive from the fixture, which hands each one an empty directory
// before its body runs and deletes it afterwards.
inline emutest::Finished Linksim(std::vector<std::string> args) {
    args.insert(args.begin(), LINKSIM_PATH);
    return emutest::RunProgram(args);
}

inline bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class TempDir : public testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / ("linksim-cli-" + std::to_string(::getpid()) + "-" +
                                                         testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    std::string Write(const std::string& name, const std::string& text) const {
        std::ofstream(Path(name), std::ios::binary) << text;
        return Path(name);
    }
    std::filesystem::path dir_;
};

}  // namespace clitest
