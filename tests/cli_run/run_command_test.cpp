// linksim run: bad scenario files are refused with a clear message and exit 2; good ones print a trace.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace {

struct Output {
    int status;
    std::string out;  // stdout and stderr together
};

Output Linksim(const std::string& args) {
    const std::string cmd = std::string(LINKSIM_PATH) + " " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    Output o{-1, ""};
    if (p == nullptr) return o;
    std::array<char, 4096> buf;
    std::size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) o.out.append(buf.data(), n);
    o.status = WEXITSTATUS(pclose(p));
    return o;
}

class ScenarioFile {
public:
    explicit ScenarioFile(const std::string& text) {
        char name[] = "/tmp/linksim-test-XXXXXX.toml";
        const int fd = mkstemps(name, 5);
        path_ = name;
        ::close(fd);
        std::ofstream(path_) << text;
    }
    ~ScenarioFile() { std::remove(path_.c_str()); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

struct BadCase {
    const char* name;
    const char* text;
    const char* line;   // ":N:" expected in the message, or "" when unknown
    const char* words;  // expected in the message
};

TEST(LinksimRun, BadScenarioFilesAreRefused) {
    const std::string hex_short = std::string("[host_block]\nhex = \"") + std::string(20, '0') + "\"\n";
    const BadCase cases[] = {
        {"toml syntax", "name = \"x\"\n[cpu\napic_id_register = 1\n", ":2", ""},
        {"unknown top-level key", "name = \"x\"\nspeed = 3\n", ":2:", "speed: unknown key"},
        {"unknown cpu key", "[cpu]\napic_id = 1\n", ":2:", "cpu.apic_id: unknown key"},
        {"unknown host block field", "[host_block]\nconfigbase = 1\n", ":2:", "host_block.configbase: unknown key"},
        {"unknown nested field", "[host_block.socket0.port0]\ncap3Enable = 1\n", ":2:",
         "host_block.socket0.port0.cap3Enable: unknown key"},
        {"byte out of range", "[host_block]\nsocket0Bus = 256\n", ":2:", "host_block.socket0Bus: value 256 is out of range"},
        {"negative value", "[cpu]\ntopology_shift = -1\n", ":2:", "cpu.topology_shift: value -1 is out of range"},
        {"dword out of range", "[registers]\ndwords = [[0, 20, 0, 0, 0x100000000]]\n", ":2:", "out of range"},
        {"device out of range", "[registers]\ndwords = [[0, 32, 0, 0, 1]]\n", ":2:", "device: value 32 is out of range"},
        {"unaligned offset", "[registers]\ndwords = [[0, 20, 0, 0x9e, 1]]\n", ":2:", "offset must be a multiple of 4"},
        {"offset beyond the space", "[registers]\ndwords = [[0, 20, 0, 0x1000, 1]]\n", ":2:", "out of range"},
        {"hex of the wrong length", hex_short.c_str(), ":2:", "expected 2198 hex digits"},
        {"hex with a non-digit", "[host_block]\nhex = \"zz\"\n", ":2:", "'z' is not a hex digit"},
        {"wrong type", "[host_block]\naddress = \"low\"\n", ":2:", "host_block.address: expected an integer"},
        {"block beyond 4 GiB", "[host_block]\naddress = 0xFFFFFF00\n", ":2:", "must end below 4 GiB"},
        {"register listed twice", "[registers]\ndwords = [[0, 20, 0, 0, 1],\n  [0, 20, 0, 0, 2]]\n", ":3:", "listed twice"},
        {"pairs malformed", "[host_block.socket0.port0.speed1]\noverrideA = [[1, 2, 3]]\n", ":2:", "[enable, value]"},
    };
    for (const BadCase& c : cases) {
        ScenarioFile f(c.text);
        const Output o = Linksim("run " + f.path());
        EXPECT_EQ(o.status, 2) << c.name << "\n" << o.out;
        EXPECT_NE(o.out.find(f.path()), std::string::npos) << c.name << ": names the file\n" << o.out;
        EXPECT_NE(o.out.find(std::string(f.path()) + c.line), std::string::npos) << c.name << ": names the line\n" << o.out;
        EXPECT_NE(o.out.find(c.words), std::string::npos) << c.name << "\n" << o.out;
        EXPECT_EQ(o.out.find("\"ev\""), std::string::npos) << c.name << ": nothing was run";
    }
}

TEST(LinksimRun, MissingFileIsRefused) {
    const Output o = Linksim("run /nonexistent/scenario.toml");
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.out.find("/nonexistent/scenario.toml"), std::string::npos) << o.out;
}

TEST(LinksimRun, BlockThatCannotBePlacedIsRefusedNamingFileLineAndKey) {
    ScenarioFile f("[host_block]\nconfigBase = 0xE0000000\naddress = 0\n");
    const Output o = Linksim("run " + f.path());
    EXPECT_EQ(o.status, 2) << o.out;
    EXPECT_NE(o.out.find(f.path() + ":3: host_block.address: the HostBlock at 0x0 lies below 0x10000"), std::string::npos)
        << o.out;
    EXPECT_EQ(o.out.find("\"ev\""), std::string::npos) << "nothing was run";
}

TEST(LinksimRun, JsonlOfTheDefaultScenarioIsWellFormedAndEndsWithEndAndResult) {
    const Output o = Linksim("run --format jsonl");
    ASSERT_EQ(o.status, 0) << o.out;
    std::vector<nlohmann::json> events;
    std::size_t start = 0;
    while (start < o.out.size()) {
        const std::size_t end = o.out.find('\n', start);
        ASSERT_NE(end, std::string::npos) << "every line ends with a newline";
        events.push_back(nlohmann::json::parse(o.out.substr(start, end - start)));
        start = end + 1;
    }
    ASSERT_GE(events.size(), 3u);
    const nlohmann::json& end = events[events.size() - 2];
    const nlohmann::json& result = events.back();
    EXPECT_EQ(end["ev"], "end");
    EXPECT_TRUE(end["how"] == "return" || end["how"] == "fatal" || end["how"] == "halt");
    EXPECT_EQ(result["ev"], "result");
    EXPECT_EQ(result["host_block"].get<std::string>().size(), 0x44Bu * 2);
    EXPECT_EQ(result["host_block_address"], 0x100000);
    for (const char* key : {"ResetRequest", "resetKind", "targetSpeed", "currentSpeed"})
        EXPECT_TRUE(result[key].is_number_integer()) << key;
    for (std::size_t i = 0; i + 2 < events.size(); ++i) {
        const std::string ev = events[i]["ev"];
        EXPECT_TRUE(ev == "cfg" || ev == "io" || ev == "msr" || ev == "mem" || ev == "cpuid") << ev;
        for (const auto& [k, v] : events[i].items())
            if (k != "ev" && k != "dir" && k != "bdf" && k != "reg") EXPECT_TRUE(v.is_number_integer()) << k << " is a plain integer";
        if (ev == "cfg") EXPECT_TRUE(events[i]["bdf"].is_string()) << "a configuration access names its device";
    }
}

TEST(LinksimRun, NamedFieldsAndRawHexBothReachTheBlock) {
    const std::string hex = std::string(0x44B * 2 - 2, '0') + "7f";  // currentSpeed byte preset
    ScenarioFile f("[host_block]\nhex = \"" + hex + "\"\nconfigBase = 0xE0000000\nexitControl = 2\n"
                   "[host_block.hub.port1.speed3]\noverrideC = [[1, 0x21]]\n");
    const Output o = Linksim("run --format jsonl " + f.path());
    ASSERT_EQ(o.status, 3) << "the empty platform ends in the fatal stop\n" << o.out;
    const std::size_t last = o.out.rfind('{');
    const nlohmann::json result = nlohmann::json::parse(o.out.substr(last));
    const std::string block = result["host_block"];
    auto byte = [&](std::size_t off) { return std::stoi(block.substr(2 * off, 2), nullptr, 16); };
    EXPECT_EQ(byte(3), 0xE0);
    EXPECT_EQ(byte(11), 2);
    const std::size_t pair = 17 + 2 * 177 + 84 + 15 + 2 * 23 + 17;
    EXPECT_EQ(byte(pair), 1);
    EXPECT_EQ(byte(pair + 1), 0x21);
}

TEST(LinksimRun, TextTraceUsesBusDeviceFunctionNotation) {
    const Output o = Linksim("run");
    ASSERT_EQ(o.status, 0) << o.out;
    EXPECT_NE(o.out.find("00:14.1 0a8 w32 0x01530000  RevisionStamp"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("phase A0: socket numbering and boot socket"), std::string::npos);
    EXPECT_NE(o.out.find("ResetRequest 0x"), std::string::npos);
}

}  // namespace
