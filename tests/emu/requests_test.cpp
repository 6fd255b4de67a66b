// Every reset request the module records, a repeat of a kind already in the
// results too, as both engines report it; and the inference from the results
// that serves an image whose layout does not say where requests are recorded.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "emu/boot_runner.h"
#include "sim/model/boots.h"
#include "sim/scenario/bundled.h"
#include "tests/emu/compare.h"
#include "tests/model/support.h"

namespace {

using emutest::TheImage;
using sim::model::BootLog;
using sim::model::RaisedRequest;
using sim::model::RunBoots;

struct Want {
    unsigned kind;
    std::uint32_t status;  // phase, step, sub-step, detail
};

std::string Listed(const std::vector<RaisedRequest>& got) {
    std::ostringstream s;
    for (const RaisedRequest& r : got) s << " kind " << r.kind << " at " << std::hex << r.status << std::dec;
    return s.str();
}

void ExpectRequests(const BootLog& log, std::size_t boot, const std::vector<Want>& want, const std::string& what) {
    ASSERT_GE(log.boots.size(), boot) << what;
    const std::vector<RaisedRequest>& got = log.boots[boot - 1].requests;
    ASSERT_EQ(got.size(), want.size()) << what << ", boot " << boot << ":" << Listed(got);
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].kind, want[i].kind) << what << ", boot " << boot << ", request " << i + 1;
        EXPECT_EQ(got[i].status, want[i].status) << what << ", boot " << boot << ", request " << i + 1;
        EXPECT_GT(got[i].status_event, 0u) << what << ", boot " << boot << ", request " << i + 1;
        // The request follows the StatusRegister write in force, inside the run's events.
        EXPECT_GE(got[i].before_event, got[i].status_event) << what << ", boot " << boot << ", request " << i + 1;
        EXPECT_LE(got[i].before_event, log.boots[boot - 1].run.events.size()) << what << ", boot " << boot;
    }
}

// Each request of each boot the same in both logs, with its StatusRegister write.
void ExpectSameRequests(const BootLog& host, const BootLog& image, const std::string& what) {
    ASSERT_EQ(host.boots.size(), image.boots.size()) << what;
    for (std::size_t b = 0; b < host.boots.size(); ++b) {
        const auto& h = host.boots[b].requests;
        const auto& m = image.boots[b].requests;
        ASSERT_EQ(h.size(), m.size()) << what << ", boot " << b + 1 << ": host" << Listed(h) << "; image" << Listed(m);
        for (std::size_t i = 0; i < h.size(); ++i) {
            EXPECT_EQ(h[i].kind, m[i].kind) << what << ", boot " << b + 1 << ", request " << i + 1;
            EXPECT_EQ(h[i].status, m[i].status) << what << ", boot " << b + 1 << ", request " << i + 1;
            EXPECT_EQ(h[i].status_event, m[i].status_event) << what << ", boot " << b + 1 << ", request " << i + 1;
            EXPECT_EQ(h[i].before_event, m[i].before_event) << what << ", boot " << b + 1 << ", request " << i + 1;
        }
    }
}

struct RequestCase {
    const char* name;
    const char* platform;    // [platform] tables
    const char* host_block;  // more [host_block] keys
    std::size_t boot;
    std::vector<Want> want;
};

class RecordedRequests : public testing::TestWithParam<RequestCase> {};

TEST_P(RecordedRequests, AreEachListedInOrderByBothEngines) {
    const RequestCase& c = GetParam();
    const sim::scenario::Scenario s = model_test::ModelScenario(c.platform, c.host_block);
    const BootLog host = RunBoots(s, {});
    const BootLog image = RunBoots(s, {.run = emu::ImageBootRunner(TheImage())});
    ExpectRequests(host, c.boot, c.want, "host");
    ExpectRequests(image, c.boot, c.want, "image");
    ExpectSameRequests(host, image, c.name);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, RecordedRequests,
    testing::Values(
        // The hub port's feature enables change in phase A7 and its physical layer mode in phase AA: kind 6
        // twice in one boot, the second leaving the results as they were.
        RequestCase{"feature_enables_then_hub_mode",
                    "",
                    "socket0.port0.linkFeatureEnable = 1\n",
                    3,
                    {{6, 0xA7020104}, {2, 0xA9000000}, {4, 0xAA010202}, {6, 0xAA010202}}},
        // A hub revision that needs no mode change: kind 6 once.
        RequestCase{"feature_enables_only",
                    "[platform.hub]\nrevision = 0x10\n",
                    "socket0.port0.linkFeatureEnable = 1\n",
                    3,
                    {{6, 0xA7020104}, {2, 0xA9000000}, {4, 0xAA010202}}},
        // Two kinds recorded between the same two accesses, in the order the module records them.
        RequestCase{"two_kinds_at_one_status", "", "", 3, {{2, 0xA9000000}, {4, 0xAA010202}, {6, 0xAA010202}}},
        // A mode bit that never sets: kind 6 in every link layer phase, then the completion.
        RequestCase{"hub_mode_every_boot",
                    "[[platform.faults]]\ntype = \"stuck_bit\"\nregister = [0, 13, 0, 0xFE4]\nbit = 23\nvalue = 0\n",
                    "",
                    4,
                    {{6, 0xAA010000}, {3, 0xAF000000}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RecordedRequests, AreTheSameOnBothEnginesForEveryBundledScenario) {
    for (const auto& b : sim::scenario::BundledScenarios()) {
        const std::optional<sim::scenario::Scenario> s = sim::scenario::LoadBundled(b.name);
        ASSERT_TRUE(s.has_value()) << b.name;
        ExpectSameRequests(RunBoots(*s, {}), RunBoots(*s, {.run = emu::ImageBootRunner(TheImage())}), b.name);
    }
}

// The event a request is recorded after is counted in trace events, not in
// the machine's own lookups of the interrupt controller page: the speed
// change is recorded right after the StatusRegister write of its step.
TEST(RecordedRequests, FollowTheEventTheyWereRecordedAfterOnBothEngines) {
    const std::optional<sim::scenario::Scenario> s = sim::scenario::LoadBundled("platform-default");
    ASSERT_TRUE(s.has_value());
    for (const BootLog& log : {RunBoots(*s, {}), RunBoots(*s, {.run = emu::ImageBootRunner(TheImage())})}) {
        ASSERT_GE(log.boots.size(), 2u);
        ASSERT_EQ(log.boots[1].requests.size(), 1u);
        const RaisedRequest& speed = log.boots[1].requests[0];
        EXPECT_EQ(speed.kind, 1u);
        EXPECT_EQ(speed.before_event, speed.status_event);
    }
}

// An image built before its layout named the recording function: the watch
// infers the requests from newly set ResetRequest bits, which cannot see a
// repeat, and everything else stays as it was.
TEST(RecordedRequests, AreInferredFromTheResultsForAnImageWhoseLayoutLacksTheirAddress) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("linkinit-requests-test-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path built = fs::path(emu::BuiltImagePath()).parent_path();
    fs::copy_file(built / "linkinit.bin", dir / "linkinit.bin", fs::copy_options::overwrite_existing);
    {
        std::ifstream in(built / "linkinit_image.h");
        std::ofstream out(dir / "linkinit_image.h");
        for (std::string line; std::getline(in, line);)
            if (line.find("LINKINIT_RECORD_REQUEST_ADDRESS") == std::string::npos) out << line << "\n";
    }
    const emu::Image older = emu::LoadImage((dir / "linkinit.bin").string());
    fs::remove_all(dir);
    EXPECT_FALSE(older.record_request.has_value());
    ASSERT_TRUE(TheImage().record_request.has_value());

    const sim::scenario::Scenario s = model_test::ModelScenario("", "socket0.port0.linkFeatureEnable = 1\n");
    const BootLog inferred = RunBoots(s, {.run = emu::ImageBootRunner(older)});
    ExpectRequests(inferred, 3, {{6, 0xA7020104}, {2, 0xA9000000}, {4, 0xAA010202}}, "inferred");
    const BootLog heard = RunBoots(s, {.run = emu::ImageBootRunner(TheImage())});
    ASSERT_EQ(inferred.boots.size(), heard.boots.size());
    for (std::size_t b = 0; b < heard.boots.size(); ++b) {
        EXPECT_EQ(inferred.boots[b].run.events, heard.boots[b].run.events) << "boot " << b + 1;
        EXPECT_EQ(inferred.boots[b].run.block, heard.boots[b].run.block) << "boot " << b + 1;
    }
}

}  // namespace
