// Whole runs of the bundled platforms that complete: the codes of the hub
// phases in order, and what the hub protocol setup leaves in the registers.
#include <gtest/gtest.h>

#include <algorithm>

#include "sim/scenario/bundled.h"
#include "tests/support/run.h"

namespace {

struct Final {
    std::uint8_t bus, dev, fn;
    std::uint16_t off;
    std::uint32_t value;
};

struct RunCase {
    const char* scenario;
    std::vector<Final> finals;
};

class CompleteRun : public testing::TestWithParam<RunCase> {};

TEST_P(CompleteRun, LeavesTheHubProgrammed) {
    const RunCase& c = GetParam();
    const std::optional<sim::scenario::Scenario> s = sim::scenario::LoadBundled(c.scenario);
    ASSERT_TRUE(s.has_value());
    const sim::core::RunResult r = support::Run(*s);
    ASSERT_EQ(r.how, sim::core::EndHow::kReturn);
    ASSERT_EQ(support::ProgressCodes(r).back(), 0xEA);
    for (const Final& f : c.finals)
        EXPECT_EQ(support::FinalDword(*s, r, f.bus, f.dev, f.fn, f.off), f.value)
            << std::hex << unsigned(f.bus) << ":" << unsigned(f.dev) << "." << unsigned(f.fn) << " +" << f.off;
}

INSTANTIATE_TEST_SUITE_P(
    Bundled, CompleteRun,
    testing::Values(RunCase{"complete",
                            {{0, 16, 1, 0x4C, 0x000222C7},  // node id 2 kept; bit 0 from the route setup
                             {0, 16, 1, 0x80, 0x10000001},  // layout D: target 2 is socket 1 (node id 1)
                             {0, 16, 1, 0x84, 0x00000000},
                             {0, 16, 1, 0x58, 0x00000003},  // mask A: node ids 0 and 1
                             {0, 16, 1, 0xC4, 0x00000002},  // masks B and C: id 1 only
                             {0, 16, 1, 0xD0, 0x00000002},
                             {0, 16, 1, 0xD8, 0x00000004},    // mask D: the hub's id 2
                             {0xFF, 0, 0, 0x60, 0x00181018},  // 24/16/24
                             {0xFE, 0, 0, 0x60, 0x00181018},
                             {0, 16, 1, 0xB0, 0x00000001},  // 24 entries, code 1
                             {0, 16, 1, 0xB4, 0x00000001},
                             {0, 22, 0, 0x60, 0x0000000F},
                             {0, 16, 1, 0xB8, 0x00000000},  // basic coherence: no reservation
                             {0xFF, 3, 0, 0x70, 0x0000000E},
                             {0, 17, 1, 0xE0, 0x00000001}}},
                    RunCase{"one-socket-complete",
                            {{0, 16, 1, 0x4C, 0x000222C6},  // reduced on revision 0x13: bit 0 cleared, bit 12 left
                             {0, 16, 1, 0x80, 0x00000001},  // every target socket 0, node id 0
                             {0, 16, 1, 0x58, 0x00000001},
                             {0, 16, 1, 0xC4, 0x00000000},
                             {0, 16, 1, 0xD8, 0x00000004},
                             {0xFF, 0, 0, 0x60, 0x00200020},  // 32/0/32
                             {0, 16, 1, 0xB0, 0x00000002},    // 32 entries, code 2
                             {0, 16, 1, 0xB4, 0x00000000},    // hub port 1 inactive
                             {0, 22, 0, 0x60, 0x0000000F}}},
                    RunCase{"extended-coherence",
                            {{0, 16, 1, 0x4C, 0xE00222C7},    // 31:30 = 3, 29:28 = 2
                             {0, 16, 1, 0x50, 0x00020100},    // protocol control 19:16 = 2, 11:8 = 1
                             {0, 16, 1, 0xB8, 0x00012413},    // reservations 2/4/1/3, enabled
                             {0, 16, 1, 0x80, 0x00400011},    // layout C: target 1 is socket 1, bit 4
                             {0xFF, 0, 0, 0x48, 0x00000020},  // upper 32 in the class register ...
                             {0xFF, 0, 0, 0x60, 0x001F1820},  // ... 31 in the split of a revision-0 socket
                             {0xFE, 0, 0, 0x60, 0x001F1820},
                             {0, 16, 1, 0xB0, 0x00000002},
                             {0, 22, 0, 0x60, 0x0000000F},  // 32 - 1 - 2 - 3, at most 15
                             {0xFF, 3, 0, 0x70, 0x0002010D},
                             {0xFE, 3, 0, 0x74, 0x00000302}}}),
    [](const auto& info) {
        std::string n = info.param.scenario;
        for (char& ch : n)
            if (ch == '-') ch = '_';
        return n;
    });

TEST(CompleteRun, StatusCodesOfTheHubPhasesInOrder) {
    const std::optional<sim::scenario::Scenario> s = sim::scenario::LoadBundled("complete");
    ASSERT_TRUE(s.has_value());
    const sim::core::RunResult r = support::Run(*s);
    EXPECT_EQ(support::ProgressCodes(r), (std::vector<std::uint8_t>{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA6, 0xA5, 0xAA,
                                                                    0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0xEA}));
    const std::vector<std::uint32_t> status = support::StatusWrites(r);
    // From the coherence mode's sub-step 2 (after the link layer's step 3) to the end.
    auto from = std::find(status.begin(), status.end(), 0xAA030200u);
    ASSERT_NE(from, status.end());
    std::vector<std::uint32_t> hub(from, status.end());
    std::vector<std::uint32_t> expected = {0xAA030200};
    auto phase = [&](std::uint32_t code, std::initializer_list<std::uint32_t> steps) {
        expected.push_back(code << 24);
        for (std::uint32_t step : steps) expected.push_back(code << 24 | step << 16);
    };
    // Phase 0xAB belongs to the hub node mask: take its codes as they are.
    auto ab = std::find(hub.begin(), hub.end(), 0xAB000000u);
    auto ac = std::find(hub.begin(), hub.end(), 0xAC000000u);
    ASSERT_NE(ab, hub.end());
    ASSERT_NE(ac, hub.end());
    expected.insert(expected.end(), ab, ac);
    phase(0xAC, {2, 3, 4, 5, 6, 7, 8});
    phase(0xAD, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 18, 19, 20});
    phase(0xAE, {1, 2, 3, 4, 5, 6});
    phase(0xAF, {});
    phase(0xEA, {});
    EXPECT_EQ(hub, expected);
}

}  // namespace
