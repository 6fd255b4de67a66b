// The image boots on a full-system emulator: a q35 machine with the image and
// our reset stub as its BIOS. None of the platform's devices exist there, so
// every configuration read gives all ones: both sockets' vendor registers read
// 0xFFFF (absent), and the hub's D20:F2 0xD4 reads with bit 24 and bit 11 set,
// a hub port in use whose socket is absent. The run shows phases 0xA0, 0xA1,
// 0xA2 on port 0x80 and then the fatal stop 0xE0.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "emu/image_engine.h"
#include "sim/core/host_engine.h"
#include "sim/model/make_platform.h"
#include "stub.h"
#include "tests/emu/compare.h"
#include "tests/emu/process.h"
#include "tests/support/run.h"

namespace {

const std::vector<std::uint8_t> kExpected = {0xA0, 0xA1, 0xA2, 0xE0};

std::string FindInPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::filesystem::path candidate = std::filesystem::path(dir.empty() ? "." : dir) / program;
        if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return {};
}

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string HexBytes(const std::vector<std::uint8_t>& bytes) {
    std::ostringstream s;
    for (std::uint8_t b : bytes) s << std::hex << "0x" << int(b) << " ";
    return s.str();
}

// The platform the stub leaves the image on: the same HostBlock, every
// register reading all ones, the interrupt controller enabled at its reset base.
sim::scenario::Scenario AllOnesPlatform() {
    sim::scenario::Scenario s;
    s.name = "q35 without the platform's devices";
    s.host_block_address = STUB_HOST_BLOCK;
    s.SetField("configBase", STUB_CONFIG_BASE);
    s.SetField("socket0Bus", STUB_SOCKET0_BUS);
    s.SetField("linkSetupEnable", 1);
    s.default_byte = 0xFF;
    s.cpu.apic_base_msr = 0xFEE00900;
    return s;
}

TEST(QemuSmoke, AllOnesPlatformGivesTheSameProgressOnTheSimulatorAndBothEngines) {
    const sim::scenario::Scenario s = AllOnesPlatform();
    const sim::core::RunResult host = sim::model::RunHostEngine(s);
    EXPECT_EQ(host.how, sim::core::EndHow::kFatal);
    EXPECT_EQ(support::ProgressCodes(host), kExpected) << HexBytes(support::ProgressCodes(host));
    const emu::ImageRun image = emu::RunImageEngine(emutest::TheImage(), s);
    EXPECT_EQ(emutest::FirstDifference(host, image.result), "");
}

TEST(QemuSmoke, ImageBootsOnQ35AndReportsTheFatalStopOfAnEmptyPlatform) {
#ifndef LINKINIT_QEMU_ROM
    GTEST_SKIP() << "this build has no q35 boot ROM: the image is not linked at 0xFFFC0000, or clang, ld.lld or "
                    "objcopy is missing";
#else
    const std::string qemu = FindInPath("qemu-system-x86_64");
    if (qemu.empty())
        GTEST_SKIP() << "qemu-system-x86_64 is not installed (Debian package qemu-system-x86), so the image is not "
                        "booted on a q35 machine";
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("linkinit-q35-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path post = dir / "port80.bin";
    const std::filesystem::path log = dir / "qemu.log";
    std::vector<std::uint8_t> bytes;
    bool exited = false;
    {
        emutest::Background run(
            {qemu, "-M", "q35", "-accel", "tcg", "-m", "128", "-nodefaults", "-display", "none", "-no-reboot", "-bios",
             LINKINIT_QEMU_ROM, "-chardev", "file,id=post,path=" + post.string(), "-device",
             "isa-debugcon,iobase=0x80,chardev=post", "-device", "isa-debug-exit,iobase=0xf4,iosize=1"},
            log.string());
        ASSERT_TRUE(run.Started()) << "cannot start " << qemu;
        // The fatal stop loops for ever: wait for its code, then a moment more
        // so that any byte after it would be seen too.
        const auto has_stop = [&] {
            const auto b = ReadBytes(post);
            return std::find(b.begin(), b.end(), kExpected.back()) != b.end();
        };
        if (run.WaitFor(has_stop, std::chrono::seconds(30)))
            run.WaitFor([] { return false; }, std::chrono::milliseconds(500));
        exited = run.Exited();
        bytes = ReadBytes(post);
    }
    std::ifstream in(log);
    const std::string qemu_log{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::filesystem::remove_all(dir);
    EXPECT_FALSE(exited) << "the machine ended instead of looping in the fatal stop; qemu said:\n" << qemu_log;
    EXPECT_EQ(bytes, kExpected) << "port 0x80 showed " << HexBytes(bytes) << "\nqemu said:\n" << qemu_log;
#endif
}

}  // namespace
