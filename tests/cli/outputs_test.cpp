// Every file linksim writes replaces the old one only when complete: a write
// cut short (a file-size limit, a renderer that stops halfway) leaves the old
// file as it was and no partial file beside it; devices and pipes stream.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "tests/cli/linksim_cli.h"

namespace {

namespace fs = std::filesystem;
using clitest::Has;
using clitest::Linksim;
using clitest::ReadFile;
using clitest::TempDir;
using emutest::Finished;

class Outputs : public TempDir {
protected:
    // A dump whose scenario is a few KiB.
    std::string Dump() const {
        std::string text = "00:14.0 Host bridge: Device 1e1e:4a10 (rev 13)\n";
        char line[80];
        for (unsigned off = 0; off < 0x400; off += 16) {
            std::snprintf(line, sizeof line, "%03x: 1e 1e 10 4a 00 00 00 00 13 00 00 06 00 00 00 00\n", off);
            text += line;
        }
        return Write("board.txt", text);
    }
    // Every command that writes a file, with OUT for the file.
    std::vector<std::vector<std::string>> Writers() const {
        return {
            {"hostblock", "encode", "platform-default", "-o", "OUT"},
            {"import", "lspci", Dump(), "-o", "OUT"},
            {"boot", "--dot", "OUT"},
            {"boot", "--svg", "OUT"},
            {"sweep", "--vary", "coherenceMode=0..1", "--vary", "hubRouteOptionB=0..1", "-j", "1", "--svg", "OUT"},
        };
    }
    static std::vector<std::string> With(std::vector<std::string> args, const std::string& out) {
        for (std::string& a : args)
            if (a == "OUT") a = out;
        return args;
    }
    std::set<std::string> Files() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) names.insert(e.path().filename().string());
        return names;
    }
    static std::string Shown(const std::vector<std::string>& args) {
        std::string s = "linksim";
        for (const std::string& a : args) s += " " + a;
        return s;
    }
};

TEST_F(Outputs, AWriteCutShortLeavesTheOldFileIntactAndNoPartialFile) {
    for (const auto& command : Writers()) {
        const std::string out = Write("keep.out", "the old content\n");
        const std::set<std::string> before = Files();
        std::vector<std::string> argv = {"/usr/bin/prlimit", "--fsize=512", LINKSIM_PATH};
        for (const std::string& a : With(command, out)) argv.push_back(a);
        const Finished f = emutest::RunProgram(argv);
        EXPECT_EQ(f.status, 1) << Shown(command) << "\n" << f.err;
        EXPECT_TRUE(Has(f.err, "cannot write " + out + ": File too large")) << Shown(command) << "\n" << f.err;
        EXPECT_EQ(ReadFile(out), "the old content\n") << Shown(command);
        EXPECT_EQ(Files(), before) << Shown(command) << ": no temporary file is left";

        const Finished whole = Linksim(With(command, out));
        EXPECT_EQ(whole.status, 0) << Shown(command) << "\n" << whole.err;
        EXPECT_GT(ReadFile(out).size(), 512u) << Shown(command);
        EXPECT_EQ(Files(), before) << Shown(command);
    }
}

TEST_F(Outputs, AnExistingFileKeepsItsPermissionsAndALinkStaysALink) {
    const std::string real = Write("real.bin", "old");
    ::chmod(real.c_str(), 0640);
    fs::create_symlink("real.bin", Path("link.bin"));
    const Finished f = Linksim({"hostblock", "encode", "platform-default", "-o", Path("link.bin")});
    ASSERT_EQ(f.status, 0) << f.err;
    EXPECT_TRUE(fs::is_symlink(Path("link.bin")));
    EXPECT_EQ(ReadFile(real).size(), 0x44Bu);
    EXPECT_EQ(fs::status(real).permissions() & fs::perms::all, fs::perms(0640));
    const Finished fresh = Linksim({"hostblock", "encode", "platform-default", "-o", Path("new.bin")});
    ASSERT_EQ(fresh.status, 0) << fresh.err;
    EXPECT_EQ(fs::status(Path("new.bin")).permissions() & fs::perms::all, fs::perms(0666 & ~[] {
                  const mode_t m = ::umask(0);
                  ::umask(m);
                  return m;
              }()));
}

TEST_F(Outputs, DevicesStreamAndAFullDeviceIsAFailure) {
    EXPECT_EQ(Linksim({"hostblock", "encode", "platform-default", "-o", "/dev/null"}).status, 0);
    const Finished full = Linksim({"hostblock", "encode", "platform-default", "-o", "/dev/full"});
    EXPECT_EQ(full.status, 1);
    EXPECT_TRUE(Has(full.err, "cannot write /dev/full: No space left on device")) << full.err;
    const Finished dir = Linksim({"hostblock", "encode", "platform-default", "-o", dir_.string()});
    EXPECT_EQ(dir.status, 1);
    EXPECT_TRUE(Has(dir.err, "cannot write " + dir_.string() + ": it is a directory")) << dir.err;
}

TEST_F(Outputs, AHalfPictureFromTheRendererIsRefused) {
    // A dot that stops halfway through the picture and still exits 0.
    const std::string dot =
        Write("dot", "#!/bin/sh\nprintf '<?xml version=\"1.0\"?>\\n<svg width=\"8pt\">\\n<g id=\"graph0\">'\n");
    ::chmod(dot.c_str(), 0755);
    const std::string svg = Write("t.svg", "the old picture\n");
    const char* old = std::getenv("PATH");
    const std::string saved = old ? old : "";
    ::setenv("PATH", (dir_.string() + ":" + saved).c_str(), 1);
    const Finished f = Linksim({"boot", "--svg", svg});
    ::setenv("PATH", saved.c_str(), 1);
    EXPECT_EQ(f.status, 1);
    EXPECT_TRUE(Has(f.err, "dot failed to draw " + svg + "; the picture was not written")) << f.err;
    EXPECT_EQ(ReadFile(svg), "the old picture\n");
}

}  // namespace
