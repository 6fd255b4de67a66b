// The linksim command line in-process: fuzz bytes make an argument vector of
// the commands' own words, options, values and the names of the files of a
// scratch folder (scenarios of both forms, a block, a dump, a hostile file, a
// directory, names not there yet), mixed with arbitrary words. Whatever the
// vector, linksim ends with one of its exit statuses, never a crash, and
// leaves no temporary file of an output behind.
#include <fcntl.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "sim/scenario/bundled.h"

namespace {

namespace fs = std::filesystem;

const char* const kWords[] = {
    "run",
    "boot",
    "sweep",
    "diff",
    "check",
    "hostblock",
    "encode",
    "decode",
    "import",
    "lspci",
    "scenarios",
    "--format",
    "text",
    "jsonl",
    "csv",
    "-o",
    "--output",
    "--dot",
    "--set",
    "--vary",
    "--sample",
    "--seed",
    "--max-boots",
    "--max-combinations",
    "--trace",
    "--phase",
    "A7",
    "--bdf",
    "ff:02.1",
    "--reg",
    "PhyControl",
    "--no-progress",
    "--engine",
    "host",
    "image",
    "--image",
    "--after-run",
    "--after-boots",
    "--help",
    "--version",
    "--color",
    "always",
    "never",
    "requestedSpeed=2",
    "requestedSpeed=0..3",
    "platform.hub.revision=0x12",
    "platform.hub.strap_speed=1..3",
    "coherenceMode=0,1",
    "1",
    "2",
    "3",
    "0",
    "-",
    "raw.toml",
    "platform.toml",
    "block.bin",
    "dump.txt",
    "hostile.toml",
    "dir",
    "out.toml",
    "out.bin",
    "out.dot",
    "missing.toml",
    "default",
    "platform-default",
    "complete",
    "speed-change",
    "platform-never-ready",
    "link.toml",
};

std::string g_scratch;  // removed when the fuzzer ends

void Fixtures() {
    std::ofstream("raw.toml") << sim::scenario::BundledScenarios()[0].text;
    for (const auto& b : sim::scenario::BundledScenarios())
        if (std::string(b.name) == "platform-default") std::ofstream("platform.toml") << b.text;
    std::ofstream("block.bin", std::ios::binary) << std::string(0x44B, '\0');
    std::ofstream("dump.txt") << "00:14.0 Host bridge: Device 1e1e:4a10 (rev 13)\n"
                                 "00: 1e 1e 10 4a 00 00 00 00 13 00 00 06 00 00 00 00\n\n";
    std::ofstream("hostile.toml") << "a = [[[[1]]]]\n[host_block]\nconfigBase = 0b" << std::string(70, '1') << "\n";
    fs::create_directories("dir");
    std::ofstream("dir/one.toml") << sim::scenario::BundledScenarios()[0].text;
    std::error_code ec;
    fs::remove("link.toml", ec);
    fs::create_symlink("platform.toml", "link.toml", ec);
}

[[noreturn]] void Finding(const std::string& what, const std::vector<std::string>& args) {
    std::string line = "finding: " + what + ":";
    for (const std::string& a : args) line += " '" + a + "'";
    line += "\n";
    (void)!::write(STDERR_FILENO, line.data(), line.size());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string dir = (fs::temp_directory_path() / "linksim-fuzz-cli-XXXXXX").string();
    if (::mkdtemp(dir.data()) == nullptr) std::abort();
    g_scratch = dir;
    std::atexit([] {
        std::error_code ec;
        fs::remove_all(g_scratch, ec);
    });
    // What the commands print goes nowhere (the fuzzer's and the sanitizers' reports still reach standard
    // error); standard input is empty.
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    static std::ofstream discard("/dev/null");
    std::cout.rdbuf(discard.rdbuf());
    std::cerr.rdbuf(discard.rdbuf());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // In the scratch folder for this input only: the fuzzer's own paths may be relative.
    const int home = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (home < 0 || ::chdir(g_scratch.c_str()) != 0) std::abort();
    Fixtures();
    FuzzedDataProvider in(data, size);
    std::vector<std::string> args{"linksim"};
    const unsigned n = in.ConsumeIntegralInRange<unsigned>(0, 10);
    for (unsigned i = 0; i < n && in.remaining_bytes() > 0; ++i) {
        if (in.ConsumeIntegralInRange<int>(0, 7) == 0)
            args.push_back(in.ConsumeRandomLengthString(24));
        else
            args.push_back(in.PickValueInArray(kWords));
    }
    // The batch and sweep commands stay in this process.
    for (const std::string& a : args)
        if (a == "sweep" || a == "run") {
            args.insert(args.end(), {"-j", "1"});
            break;
        }
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int status = linksim::Main(static_cast<int>(args.size()), argv.data(), "linksim fuzz\n");
    if (status < 0 || status > 5) Finding("exit status " + std::to_string(status), args);
    for (const auto& e : fs::directory_iterator("."))
        if (e.path().filename().string().find(".tmp-") != std::string::npos)
            Finding("a temporary file was left: " + e.path().filename().string(), args);
    if (::fchdir(home) != 0) std::abort();
    ::close(home);
    return 0;
}
