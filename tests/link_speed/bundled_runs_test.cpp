// Whole runs of the bundled link speed scenarios: what the speed phase leaves
// in the trace, the registers and the caller's block.
#include <gtest/gtest.h>

#include "sim/scenario/bundled.h"
#include "tests/support/link_fixture.h"
#include "tests/support/run.h"

namespace speedtest {
namespace {

struct BundledRun {
    sim::scenario::Scenario scenario;
    sim::core::RunResult result;
};

BundledRun RunBundled(const std::string& name) {
    std::optional<sim::scenario::Scenario> s = sim::scenario::LoadBundled(name);
    EXPECT_TRUE(s.has_value()) << name;
    BundledRun run{*s, support::Run(*s)};
    EXPECT_EQ(run.result.how, sim::core::EndHow::kReturn);
    return run;
}

std::uint32_t Final(const BundledRun& run, const Phy& p, std::uint16_t off) {
    return support::FinalDword(run.scenario, run.result, p.bus, p.dev, p.fn, off);
}

TEST(BundledSpeedChange, RequestsLinkSpeed3WithoutWritingARatio) {
    const BundledRun run = RunBundled("speed-change");
    const sim::core::RunResult& r = run.result;
    EXPECT_EQ(r.TargetSpeed(), 3);
    EXPECT_EQ(support::Block(r).context.selectedSpeed, 0);
    for (unsigned s = 0; s < 2; ++s)
        for (unsigned p = 0; p < 2; ++p) EXPECT_TRUE(Writes(r, SocketPhy(s, p), 0x54).empty());
    const std::vector<std::uint8_t> codes = support::ProgressCodes(r);
    ASSERT_GE(codes.size(), 2u);
    EXPECT_EQ(std::vector<std::uint8_t>(codes.end() - 2, codes.end()), (std::vector<std::uint8_t>{0xA6, 0xA5}));
    // Steps 1, 7, 9 of the selection, then the exit step 0xE8 under phase 0xA5.
    EXPECT_EQ(Status(r).back(), 0xA5E80000u);
}

TEST(BundledElectricals, CommitsTheStrapSpeedAndAmendsTheCallersPairs) {
    const BundledRun run = RunBundled("electricals");
    const sim::core::RunResult& r = run.result;
    const HostBlock& b = support::Block(r);
    EXPECT_EQ(b.context.selectedSpeed, 3);
    EXPECT_EQ(b.targetSpeed, 0);
    EXPECT_EQ(r.ResetRequest() & 0x86u, 0x86u);
    for (unsigned s = 0; s < 2; ++s)
        for (unsigned p = 0; p < 2; ++p)
            EXPECT_EQ(Writes(r, SocketPhy(s, p), 0x54), (std::vector<std::uint32_t>{0x18}));
    // Socket 0 port 0 left pair 0 disabled: amended to (1, 1); socket 1 port 0 keeps its (1, 3).
    const SpeedSettings& s0 = b.groups[0].port[0].speed[2];
    EXPECT_EQ(s0.overrideB[0].enable, 1);
    EXPECT_EQ(s0.overrideB[0].value, 1);
    EXPECT_EQ(s0.overrideB[1].enable, 1);
    EXPECT_EQ(s0.overrideB[1].value, 2);
    const SpeedSettings& s1 = b.groups[1].port[0].speed[2];
    EXPECT_EQ(s1.overrideB[0].value, 3);
    EXPECT_EQ(s1.overrideB[1].value, 2);
    EXPECT_EQ(Final(run, SocketPhy(0, 0), 0x94), 0x00010205u);
    EXPECT_EQ(Final(run, SocketPhy(1, 0), 0x94), 0x00030200u);
    EXPECT_EQ(Final(run, SocketPhy(0, 0), 0x9C), 0x00800000u);
    EXPECT_EQ(Final(run, HubPhy(0), 0x85C), 0x00002A00u);
    EXPECT_EQ(Final(run, HubPhy(0), 0xB48), 0x12u);
    // The slot timing of socket 0 slot 0: the hub peer's 0x45 against the local 0x10 gives 0x05.
    EXPECT_EQ(support::FinalDword(run.scenario, r, kBus[0], 0, 0, 0xE4), 0x00052400u);
    const std::vector<std::uint8_t> codes = support::ProgressCodes(r);
    const std::vector<std::uint8_t> speed = {0xA6, 0xA5, 0xA7, 0xA9, 0xA8, 0xAA, 0xE9};
    ASSERT_GE(codes.size(), speed.size());
    EXPECT_EQ(std::vector<std::uint8_t>(codes.end() - speed.size(), codes.end()), speed);
}

TEST(BundledCalibration, StopsEarlyOnOneLinkAndChoosesFromTheTableOnTheOther) {
    const BundledRun run = RunBundled("calibration-sweep");
    const sim::core::RunResult& r = run.result;
    EXPECT_EQ(Writes(r, SocketPhy(0, 0), 0x9C), (std::vector<std::uint32_t>{0x00F00000}));
    EXPECT_EQ(Writes(r, SocketPhy(1, 0), 0x9C).size(), 17u);
    EXPECT_EQ(Final(run, SocketPhy(1, 0), 0x9C), 0x00F30000u);
    EXPECT_TRUE(AccessesTo(r, SocketPhy(0, 1), 0x9C).empty());
    EXPECT_TRUE(AccessesTo(r, 0, 20, 2, 0xD0).empty()) << "no frequency selection on this path";
    EXPECT_EQ(support::FinalDword(run.scenario, r, 0, 20, 2, 0x200), 0x108u);
}

}  // namespace
}  // namespace speedtest
