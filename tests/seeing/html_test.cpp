// linksim boot --html: one self-contained file, checked in headless Chromium.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>

#include "tests/seeing/seeing_test.h"

namespace {

using clitest::Has;
using clitest::Lines;
using clitest::Linksim;
using clitest::ReadFile;

// The browser on PATH, empty when there is none.
std::string Chromium() {
    for (const char* name : {"chromium", "chromium-browser"}) {
        const auto r = emutest::RunProgram({"/bin/sh", "-c", "command -v \"$0\"", name});
        if (r.status == 0 && !r.out.empty()) return r.out.substr(0, r.out.find('\n'));
    }
    return "";
}

class HtmlReport : public clitest::TempDir {
protected:
    void SetUp() override {
        clitest::TempDir::SetUp();
        browser_ = Chromium();
        if (browser_.empty())
            GTEST_SKIP() << "chromium is not installed (scripts/install-deps installs Debian's chromium package)";
    }

    // Chromium, headless, on a profile of its own; the page's DOM after its script ran.
    emutest::Finished Browse(const std::vector<std::string>& what) {
        const std::string profile = Path("profile-" + std::to_string(runs_++));
        std::vector<std::string> argv{browser_,
                                      "--headless",
                                      "--disable-gpu",
                                      "--no-first-run",
                                      "--disable-background-networking",
                                      "--disable-component-update",
                                      "--disable-sync",
                                      "--user-data-dir=" + profile,
                                      "--enable-logging=stderr",
                                      "--v=0"};
        if (::geteuid() == 0) argv.push_back("--no-sandbox");  // Chromium refuses to run as root with its sandbox
        argv.insert(argv.end(), what.begin(), what.end());
        return emutest::RunProgram(argv);
    }

    std::string browser_;
    int runs_ = 0;
};

// What the JSON Lines say of the boots: events per boot, per boot and phase, and per register.
struct Counts {
    std::map<int, int> per_boot;
    std::map<std::pair<int, std::string>, int> per_phase;
    std::map<std::string, int> per_register;
};

Counts CountJsonl(const std::string& jsonl) {
    Counts c;
    int boot = 0;
    std::string phase;
    for (const std::string& line : Lines(jsonl)) {
        const auto j = nlohmann::json::parse(line);
        const std::string ev = j["ev"];
        if (ev == "boot") {
            boot = j["n"];
            phase.clear();
        }
        if (ev != "cfg" && ev != "io" && ev != "msr" && ev != "mem" && ev != "cpuid") continue;
        if (ev == "io" && j["port"] == 0x80) {
            char code[4];
            std::snprintf(code, sizeof code, "%02X", j["value"].get<int>());
            phase = code;
        }
        c.per_boot[boot]++;
        c.per_phase[{boot, phase}]++;
        if (j.contains("reg") && j["reg"].is_string()) c.per_register[j["reg"]]++;
    }
    return c;
}

// The rows of the dumped DOM: per boot all of them, and those not hidden.
std::pair<std::map<int, int>, int> Rows(const std::string& dom) {
    std::map<int, int> all;
    int shown = 0;
    const std::regex row(R"re(<tr id="ev-(\d+)-\d+"([^>]*)>)re");
    for (auto it = std::sregex_iterator(dom.begin(), dom.end(), row); it != std::sregex_iterator(); ++it) {
        all[std::stoi((*it)[1])]++;
        shown += !Has((*it)[2], "hidden");
    }
    return {all, shown};
}

// The page loads without an error, shows every event of every boot, and its
// filters (from the address) and search show exactly the events they select.
TEST_F(HtmlReport, ChromiumShowsEveryEventAndFilters) {
    const std::string report = Path("report.html");
    const auto made = Linksim({"boot", "--engine", "image", "--source", "--html", report});
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string html = ReadFile(report);
    // Self-contained: nothing to fetch.
    EXPECT_FALSE(Has(html, "<link")) << "a linked resource";
    EXPECT_FALSE(std::regex_search(html, std::regex(R"re(\s(src|href)="(https?:)?//)re"))) << "an outside resource";
    const Counts counts = CountJsonl(Linksim({"boot", "--engine", "image", "--format", "jsonl"}).out);

    struct Case {
        std::string hash;
        int shown;
    };
    const Case cases[] = {
        {"", counts.per_boot.at(1) + counts.per_boot.at(2) + counts.per_boot.at(3) + counts.per_boot.at(4)},
        {"#boot=2", counts.per_boot.at(2)},
        {"#boot=2&phase=A5", counts.per_phase.at({2, "A5"})},
        {"#reg=RevisionStamp", counts.per_register.at("RevisionStamp")},
        {"#q=contextpointer", counts.per_register.at("ContextPointer")},
    };
    std::string dom;  // unfiltered
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hash);
        const auto r = Browse({"--dump-dom", "file://" + report + c.hash});
        if (c.hash.empty()) dom = r.out;
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(Has(r.out, "data-ready=\"1\"")) << "the page's script did not run to its end";
        EXPECT_FALSE(Has(r.out, "data-errors")) << "the page raised an error";
        for (const std::string& line : Lines(r.err)) EXPECT_FALSE(Has(line, ":CONSOLE(")) << line;
        const auto [all, shown] = Rows(r.out);
        EXPECT_EQ(all, counts.per_boot);
        EXPECT_EQ(shown, c.shown);
        EXPECT_TRUE(Has(r.out, "data-shown=\"" + std::to_string(c.shown) + "\"")) << "the count shown";
    }
    // Each verdict links to its events; the outcome is the boot report's.
    EXPECT_TRUE(Has(dom, "complete after 4 boots"));
    EXPECT_TRUE(std::regex_search(dom, std::regex(R"re(<a href="#ev-2-\d+" data-boot="2")re")));
    const std::regex track("class=\"track\"");
    EXPECT_EQ(std::distance(std::sregex_iterator(dom.begin(), dom.end(), track), std::sregex_iterator()), 4);

    // The screenshot stays in the build tree as an artefact.
    const std::filesystem::path shots = std::filesystem::path(LINKINIT_BINARY_DIR) / "artefacts";
    std::filesystem::create_directories(shots);
    const std::string png = (shots / "boot-report.png").string();
    std::filesystem::remove(png);
    const auto shot =
        Browse({"--hide-scrollbars", "--window-size=1200,1400", "--screenshot=" + png, "file://" + report});
    ASSERT_EQ(shot.status, 0) << shot.err;
    EXPECT_EQ(ReadFile(png).substr(1, 3), "PNG");
}

// A scenario's name is text on the page, whatever it holds: the page's script still runs.
TEST_F(HtmlReport, HostileNameStaysText) {
    std::string toml = ReadFile(std::string(LINKINIT_SOURCE_DIR) + "/scenarios/platform-default.toml");
    const std::string name = "x</script><!--<script>throw 1</script>&";
    toml.replace(toml.find("name = \""), toml.find('\n', toml.find("name = \"")) - toml.find("name = \""),
                 "name = \"" + name + "\"");
    const std::string report = Path("report.html");
    ASSERT_EQ(Linksim({"boot", Write("hostile.toml", toml), "--html", report}).status, 0);
    const auto r = Browse({"--dump-dom", "file://" + report});
    EXPECT_TRUE(Has(r.out, "data-ready=\"1\"")) << "the page's script did not run to its end";
    EXPECT_FALSE(Has(r.out, "data-errors"));
    EXPECT_TRUE(Has(r.out, "x&lt;/script&gt;&lt;!--&lt;script&gt;throw 1&lt;/script&gt;&amp;"));
}

// A failed write leaves the old file; two outputs cannot share standard output.
TEST_F(HtmlReport, WritesWholeOrNotAtAll) {
    const auto both = Linksim({"boot", "--html", "-", "--timeline", "-"});
    EXPECT_EQ(both.status, 2);
    EXPECT_TRUE(Has(both.err, "standard output")) << both.err;
    const auto nowhere = Linksim({"boot", "--html", Path("no-such-dir/report.html")});
    EXPECT_EQ(nowhere.status, 1);
    EXPECT_TRUE(Has(nowhere.err, "cannot write " + Path("no-such-dir/report.html"))) << nowhere.err;
    const std::string old = Write("report.html", "old");
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    const auto refused = Linksim({"boot", "--html", old});
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all);
    if (::geteuid() != 0) {
        EXPECT_EQ(refused.status, 1);
    }  // root writes anywhere
    if (::geteuid() != 0) {
        EXPECT_EQ(ReadFile(old), "old");
    }
}

}  // namespace
