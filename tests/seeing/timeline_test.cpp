// --timeline: the boots as trace-event JSON, checked against the format.
#include <map>
#include <nlohmann/json.hpp>

#include "tests/seeing/seeing_test.h"

namespace {

using clitest::Has;
using clitest::Linksim;
using clitest::ReadFile;
using nlohmann::json;

struct Checked {
    std::map<int, std::string> tracks;       // tid -> thread name
    std::map<std::string, int> by_category;  // instant and slice categories
    std::map<int, std::size_t> accesses;     // tid -> access instants
};

// Holds the document to the trace-event format: an object with a
// traceEvents array; every event a name, a phase of those used, pid and tid;
// complete events a start and a duration, nested within each track;
// instants a scope; time never going back within a track's accesses.
Checked CheckFormat(const json& doc) {
    Checked c;
    EXPECT_TRUE(doc.is_object());
    EXPECT_TRUE(doc["traceEvents"].is_array());
    std::map<int, std::vector<std::pair<double, double>>> slices;
    std::map<int, double> last_access;
    for (const json& e : doc["traceEvents"]) {
        EXPECT_TRUE(e["name"].is_string()) << e;
        EXPECT_TRUE(e["pid"].is_number_integer()) << e;
        EXPECT_TRUE(e["tid"].is_number_integer()) << e;
        const std::string ph = e["ph"];
        const int tid = e["tid"];
        if (ph == "M") {
            if (e["name"] == "thread_name") c.tracks[tid] = e["args"]["name"];
            continue;
        }
        EXPECT_TRUE(e["ts"].is_number() && e["ts"].get<double>() >= 0) << e;
        c.by_category[e["cat"]]++;
        if (ph == "X") {
            EXPECT_TRUE(e["dur"].is_number() && e["dur"].get<double>() >= 0) << e;
            slices[tid].push_back({e["ts"].get<double>(), e["ts"].get<double>() + e["dur"].get<double>()});
        } else {
            EXPECT_EQ(ph, "i") << e;
            EXPECT_TRUE(e["s"] == "t" || e["s"] == "p" || e["s"] == "g") << e;
            if (e["cat"] == "access") {
                EXPECT_GE(e["ts"].get<double>(), last_access[tid]) << e;
                last_access[tid] = e["ts"];
                c.accesses[tid]++;
            }
        }
    }
    // Two slices of a track either nest or do not overlap.
    for (const auto& [tid, list] : slices)
        for (std::size_t i = 0; i < list.size(); ++i)
            for (std::size_t j = i + 1; j < list.size(); ++j) {
                const auto [a0, a1] = list[i];
                const auto [b0, b1] = list[j];
                const bool apart = a1 <= b0 || b1 <= a0;
                const bool nested = (a0 <= b0 && b1 <= a1) || (b0 <= a0 && a1 <= b1);
                EXPECT_TRUE(apart || nested)
                    << "track " << tid << ": [" << a0 << "," << a1 << ") and [" << b0 << "," << b1 << ")";
            }
    return c;
}

class Timeline : public clitest::TempDir {};

// On both engines: a track per boot, phases and steps, every access, the
// requests and resets; the metadata names the time axis.
TEST_F(Timeline, BootOnBothEnginesFollowsTheFormat) {
    struct Case {
        std::string engine;
        std::string axis;
    };
    for (const Case& c : {Case{"image", "instructions"}, Case{"host", "accesses"}}) {
        SCOPED_TRACE(c.engine);
        const std::string file = Path("boot-" + c.engine + ".json");
        const auto r = Linksim({"boot", "--engine", c.engine, "--timeline", file});
        ASSERT_EQ(r.status, 0) << r.err;
        const json doc = json::parse(ReadFile(file));
        EXPECT_EQ(doc["otherData"]["time_axis"], c.axis);
        EXPECT_EQ(doc["otherData"]["engine"], c.engine);
        Checked k = CheckFormat(doc);
        ASSERT_EQ(k.tracks.size(), 4u);
        EXPECT_EQ(k.tracks.at(1), "boot 1");
        EXPECT_GT(k.by_category["phase"], 4);
        EXPECT_GT(k.by_category["step"], 4);
        EXPECT_EQ(k.by_category["reset"], 3);  // warm, speed change, electrical platform reset
        EXPECT_GE(k.by_category["request"], 2);
        // Every access is there, boot by boot, as the JSON Lines count them.
        const auto jsonl = Linksim({"boot", "--engine", c.engine, "--format", "jsonl"});
        std::map<int, std::size_t> accesses;
        int boot = 0;
        for (const std::string& line : clitest::Lines(jsonl.out)) {
            const json j = json::parse(line);
            if (j["ev"] == "boot")
                boot = j["n"];
            else if (j["ev"] == "cfg" || j["ev"] == "io" || j["ev"] == "msr" || j["ev"] == "mem" || j["ev"] == "cpuid")
                accesses[boot]++;
        }
        EXPECT_EQ(k.accesses, accesses);
    }
}

// An instant carries the decoded register and its value; run makes a one-track timeline.
TEST_F(Timeline, RunAccessesCarryRegisterAndValue) {
    const std::string file = Path("run.json");
    ASSERT_EQ(Linksim({"run", "--engine", "image", "--timeline", file}).status, 0);
    const json doc = json::parse(ReadFile(file));
    EXPECT_EQ(CheckFormat(doc).tracks.size(), 1u);
    bool found = false;
    for (const json& e : doc["traceEvents"])
        if (e["name"] == "RevisionStamp write") {
            found = true;
            EXPECT_EQ(e["args"]["value"], 0x01530000);
            EXPECT_TRUE(Has(e["args"]["text"], "RevisionStamp"));
        }
    EXPECT_TRUE(found);
}

// Two outputs cannot share standard output; a timeline of many scenarios has no single file.
TEST_F(Timeline, RefusesWhatItCannotWrite) {
    const auto both = Linksim({"boot", "--timeline", "-", "--dot", "-"});
    EXPECT_EQ(both.status, 2);
    EXPECT_TRUE(Has(both.err, "standard output")) << both.err;
    const auto many = Linksim({"run", "default", "complete", "--timeline", Path("t.json")});
    EXPECT_EQ(many.status, 2);
    EXPECT_TRUE(Has(many.err, "--timeline takes one scenario")) << many.err;
}

}  // namespace
