// linksim run: bad scenario files are refused with a clear message and exit 2; good ones print a trace.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

namespace {

// Drives linksim run through a shell and checks exit status and output, first for single scenarios
// and then for batches. Scenario text is written to temporary files or directories that delete
// themselves at the end of their scope, so they must outlive the command that reads them. Refusals
// are checked by the file, line and key they name, and JSON lines by parsing them. The batch tests
// take the output of single runs as their reference and expect a batch to reproduce it between
// headers.
struct Output {
    int status;
    std::string out;  // stdout and stderr together
};

// The arguments are pasted into a shell command unquoted, so the shell splits them at spaces and a
// path containing one would arrive as two arguments. The redirect comes last and decides what
// happens to stderr: by default it joins stdout in the pipe. If the pipe cannot be opened the
// status stays -1, which no test expects.
Output Linksim(const std::string& args, const char* redirect = " 2>&1") {
    const std::string cmd = std::string(LINKSIM_PATH) + " " + args + redirect;
    FILE* p = popen(cmd.c_str(), "r");
    Output o{-1, ""};
    if (p == nullptr) return o;
    std::array<char, 4096> buf;
    std::size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) o.out.append(buf.data(), n);
    // The loop above has read to end of file by now, so the child is not left blocked on a full
    // pipe while pclose waits for it. The wait status packs more than the exit code, hence the
    // macro.
    o.status = WEXITSTATUS(pclose(p));
    return o;
}

// Owns one scenario file on disk from construction to destruction.
class ScenarioFile {
public:
    explicit ScenarioFile(const std::string& text) {
        char name[] = "/tmp/linksim-test-XXXXXX.toml";
        // The 5 is the length of the .toml suffix, which has to stay behind the six X characters.
        // mkstemps writes the chosen name back into the array, so it cannot be a string literal
        // pointer.
        const int fd = mkstemps(name, 5);
        path_ = name;
        ::close(fd);
        // The stream is a temporary and closes here, so linksim finds the complete text when it
        // opens the path.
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
        {"unknown nested field", "[host_block.socket0.port0]\ncap3Enable = 1\n",
         ":2:", "host_block.socket0.port0.cap3Enable: unknown key"},
        {"byte out of range", "[host_block]\nsocket0Bus = 256\n",
         ":2:", "host_block.socket0Bus: value 256 is out of range"},
        {"negative value", "[cpu]\ntopology_shift = -1\n", ":2:", "cpu.topology_shift: value -1 is out of range"},
        {"dword out of range", "[registers]\ndwords = [[0, 20, 0, 0, 0x100000000]]\n", ":2:", "out of range"},
        {"device out of range", "[registers]\ndwords = [[0, 32, 0, 0, 1]]\n",
         ":2:", "device: value 32 is out of range"},
        {"unaligned offset", "[registers]\ndwords = [[0, 20, 0, 0x9e, 1]]\n", ":2:", "offset must be a multiple of 4"},
        {"offset beyond the space", "[registers]\ndwords = [[0, 20, 0, 0x1000, 1]]\n", ":2:", "out of range"},
        {"hex of the wrong length", hex_short.c_str(), ":2:", "expected 2198 hex digits"},
        {"hex with a non-digit", "[host_block]\nhex = \"zz\"\n", ":2:", "'z' is not a hex digit"},
        {"hex with a byte beyond ASCII", "[host_block]\nhex = \"0\xC3\xA9\"\n", ":2:", "byte 0xc3 is not a hex digit"},
        {"hex with a control byte", "[host_block]\nhex = \"0\\u001b\"\n", ":2:", "byte 0x1b is not a hex digit"},
        {"wrong type", "[host_block]\naddress = \"low\"\n", ":2:", "host_block.address: expected an integer"},
        {"block beyond 4 GiB", "[host_block]\naddress = 0xFFFFFF00\n", ":2:", "must end below 4 GiB"},
        {"register listed twice", "[registers]\ndwords = [[0, 20, 0, 0, 1],\n  [0, 20, 0, 0, 2]]\n",
         ":3:", "listed twice"},
        {"pairs malformed", "[host_block.socket0.port0.speed1]\noverrideA = [[1, 2, 3]]\n", ":2:", "[enable, value]"},
    };
    for (const BadCase& c : cases) {
        ScenarioFile f(c.text);
        const Output o = Linksim("run " + f.path());
        EXPECT_EQ(o.status, 2) << c.name << "\n" << o.out;
        EXPECT_NE(o.out.find(f.path()), std::string::npos) << c.name << ": names the file\n" << o.out;
        EXPECT_NE(o.out.find(std::string(f.path()) + c.line), std::string::npos) << c.name << ": names the line\n"
                                                                                 << o.out;
        EXPECT_NE(o.out.find(c.words), std::string::npos) << c.name << "\n" << o.out;
        EXPECT_EQ(o.out.find("\"ev\""), std::string::npos) << c.name << ": nothing was run";
    }
}

// An integer is range-checked as written, in every base and beyond 64 bits,
// and the message quotes the literal rather than a wrapped or clamped value.
TEST(LinksimRun, IntegersAreCheckedAndQuotedAsWritten) {
    const std::string two64 = "0b1" + std::string(62, '0') + "11";  // 2^64 + 3: would wrap to 3
    const std::string zeros = "0b" + std::string(70, '0') + "1";
    struct Case {
        std::string value;
        std::string words;
    };
    const Case cases[] = {
        {two64, "value " + two64 + " is out of range (it needs 65 bits)"},
        {zeros, "value " + zeros + " has 71 binary digits; at most 62 are read (drop the leading zeros)"},
        {"0b" + std::string(100, '1'),
         "value 0b" + std::string(38, '1') + "..." + std::string(20, '1') + " is out of range (it needs 100 bits)"},
        {"0b1_0000_0000", "value 0b1_0000_0000 is out of range (0 to 0xff)"},
        {"99999999999999999999", "value 99999999999999999999 is out of range (0 to 0xff)"},
        {"0x1_0000_0000_0000_0000", "value 0x1_0000_0000_0000_0000 is out of range (0 to 0xff)"},
        {"0o2000000000000000000000", "value 0o2000000000000000000000 is out of range (0 to 0xff)"},
        {"-9223372036854775808", "value -9223372036854775808 is out of range (0 to 0xff)"},
    };
    for (const Case& c : cases) {
        ScenarioFile f("[host_block]\nconfigBase = 0xE0000000\nrequestedSpeed = " + c.value + "\n");
        const Output o = Linksim("run " + f.path());
        EXPECT_EQ(o.status, 2) << c.value << "\n" << o.out;
        EXPECT_NE(o.out.find(f.path() + ":3: host_block.requestedSpeed: " + c.words), std::string::npos)
            << c.value << "\n"
            << o.out;
    }
    ScenarioFile platform(
        "[host_block]\nconfigBase = 0xE0000000\nsocket0Bus = 0xFF\n[platform.hub]\nstrap_speed = "
        "0x1_0000_0000_0000_0001\n");
    const Output o = Linksim("run " + platform.path());
    EXPECT_NE(o.out.find(platform.path() +
                         ":5: platform.hub.strap_speed: value 0x1_0000_0000_0000_0001 is out of range (1 to 3)"),
              std::string::npos)
        << o.out;
    // Leading zeros within the 62 digits read: the value is exact.
    ScenarioFile fine("[host_block]\nconfigBase = 0xE0000000\nrequestedSpeed = 0b" + std::string(60, '0') + "11\n");
    const Output decoded =
        Linksim("hostblock encode " + fine.path() + " -o - | " + LINKSIM_PATH + " hostblock decode -");
    EXPECT_NE(decoded.out.find("requestedSpeed = 0x03\n"), std::string::npos) << decoded.out;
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
    EXPECT_NE(o.out.find(f.path() + ":3: host_block.address: the HostBlock at 0x0 lies below 0x10000"),
              std::string::npos)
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
        for (const auto& [k, v] : events[i].items()) {
            if (k != "ev" && k != "dir" && k != "bdf" && k != "reg") {
                EXPECT_TRUE(v.is_number_integer()) << k << " is a plain integer";
            }
        }
        if (ev == "cfg") {
            EXPECT_TRUE(events[i]["bdf"].is_string()) << "a configuration access names its device";
        }
    }
}

TEST(LinksimRun, NamedFieldsAndRawHexBothReachTheBlock) {
    const std::string hex = std::string(0x44B * 2 - 2, '0') + "7f";  // currentSpeed byte preset
    ScenarioFile f("[host_block]\nhex = \"" + hex +
                   "\"\nconfigBase = 0xE0000000\nexitControl = 2\n"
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

// ---- several scenarios in one run ----

// Only what goes to stdout.
Output Stdout(const std::string& args) { return Linksim(args, " 2>/dev/null"); }

// The key order and the absence of spaces matter, because the callers compare whole output and not
// parsed JSON. Nothing is escaped, so source and name must not contain quotes or backslashes.
std::string Header(unsigned n, const std::string& source, const std::string& name) {
    return "{\"ev\":\"scenario\",\"n\":" + std::to_string(n) + ",\"source\":\"" + source + "\",\"name\":\"" + name +
           "\"}\n";
}

TEST(LinksimRunBatch, EachScenarioPrintsItsOwnTraceAfterAHeaderInInputOrder) {
    for (const char* engine : {"host", "image"}) {
        const std::string e = std::string(" --engine ") + engine;
        // Each engine supplies its own reference, so this test does not require the two engines to
        // agree with each other.
        const Output complete = Stdout("run complete --format jsonl --stats" + e);
        const Output warm = Stdout("run warm-reset --format jsonl --stats" + e);
        ASSERT_EQ(complete.status, 0);
        ASSERT_EQ(warm.status, 0);
        // warm-reset comes both first and last: the third trace must equal the first, which fails
        // if the scenario in between leaves state behind.
        const std::string want = Header(1, "warm-reset", "warm reset of unconfigured sockets") + warm.out +
                                 Header(2, "complete", "complete full platform") + complete.out +
                                 Header(3, "warm-reset", "warm reset of unconfigured sockets") + warm.out;
        // Whatever the number of jobs, output must keep the order of the arguments, not the order
        // in which runs finish.
        for (const char* jobs : {"", " -j 1", " -j 3"}) {
            const Output batch = Stdout("run warm-reset complete warm-reset --format jsonl --stats" + e + jobs);
            EXPECT_EQ(batch.status, 0) << engine << jobs;
            EXPECT_EQ(batch.out, want) << engine << jobs;
        }
    }
}

// Owns a fresh directory and deletes it with everything added to it.
class ScenarioDir {
public:
    ScenarioDir() {
        char name[] = "/tmp/linksim-batch-XXXXXX";
        path_ = mkdtemp(name);
    }
    ~ScenarioDir() { std::filesystem::remove_all(path_); }
    std::string Add(const std::string& file, const std::string& text) {
        const std::string p = path_ + "/" + file;
        std::ofstream(p) << text;
        return p;
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

TEST(LinksimRunBatch, ADirectoryRunsItsScenarioFilesByNameAndABadOneIsReportedWithoutStoppingTheOthers) {
    ScenarioDir dir;
    std::ifstream in(std::string(LINKINIT_SOURCE_DIR) + "/scenarios/complete.toml");
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string complete((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // b is created before a on purpose of the check below, where a comes first: the order must
    // come from the names, not from creation.
    const std::string b = dir.Add("b.toml", complete);
    const std::string a = dir.Add("a.toml", "name = \"x\"\nspeed = 3\n");
    dir.Add("notes.txt", "not a scenario");
    const std::string c = dir.Add("c.toml", complete);

    const Output single = Stdout("run --format jsonl " + b);
    const Output out = Stdout("run --format jsonl -j 2 " + dir.path());
    EXPECT_EQ(out.status, 2) << "a bad scenario is bad input";
    // The bad file still takes number 1, with an error in place of its name and no trace after it.
    // notes.txt takes no number, so b and c are 2 and 3.
    EXPECT_EQ(out.out, "{\"ev\":\"scenario\",\"n\":1,\"source\":\"" + a + "\",\"error\":\"" + a +
                           ":2: speed: unknown key\"}\n" + Header(2, b, "complete full platform") + single.out +
                           Header(3, c, "complete full platform") + single.out);
    // Stderr is merged in this time, because the message with the linksim: prefix is not part of
    // the stdout compared above.
    const Output both = Linksim("run --format jsonl " + dir.path());
    EXPECT_NE(both.out.find("linksim: " + a + ":2: speed: unknown key"), std::string::npos) << both.out;

    ScenarioDir empty;
    const Output none = Linksim("run " + empty.path());
    EXPECT_EQ(none.status, 2);
    EXPECT_NE(none.out.find(empty.path() + ": no scenario files (*.toml) in this directory"), std::string::npos)
        << none.out;
}

TEST(LinksimRunBatch, TheStatusIsTheMostSeriousOfTheScenarios) {
    const struct {
        const char* scenarios;
        int status;
    } cases[] = {
        {"complete complete", 0},
        {"complete socket-link-down", 3},  // the fatal stop
        {"socket-link-down /nonexistent.toml complete", 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Linksim(std::string("run -j 2 ") + c.scenarios).status, c.status) << c.scenarios;
}

TEST(LinksimRunBatch, TextTracesFollowALineNamingEachScenario) {
    const Output complete = Stdout("run complete");
    const Output batch = Stdout("run complete complete -j 2");
    EXPECT_EQ(batch.status, 0);
    // Each trace already ends with a newline, so the one before the second heading makes a blank
    // line between scenarios.
    EXPECT_EQ(batch.out, "scenario 1 of 2: complete\n" + complete.out + "\nscenario 2 of 2: complete\n" + complete.out);
}

// The header depends on the number of scenarios, not on -j: four jobs for one scenario must leave
// the output unchanged.
TEST(LinksimRunBatch, OneScenarioPrintsNoHeader) {
    const Output named = Stdout("run complete --format jsonl");
    const Output jobs = Stdout("run complete --format jsonl -j 4");
    EXPECT_EQ(named.out, jobs.out);
    EXPECT_EQ(named.out.find("\"ev\":\"scenario\""), std::string::npos);
}

}  // namespace
