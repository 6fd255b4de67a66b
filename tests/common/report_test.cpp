// Progress, status and the fatal stop: the StatusRegister and ErrorRegister arithmetic and the port.
#include "common/report.h"

#include <gtest/gtest.h>

#include "boot/entry.h"
#include "common/records.h"
#include "platform/processor.h"
#include "tests/support/run.h"

namespace {

using namespace linkinit;

// Both offsets are in the configuration space of bus 0, device 20, function 1.
constexpr std::uint16_t kStatus = 0x9C;
constexpr std::uint16_t kError = 0xA0;

template <typename Body>
sim::core::RunResult Call(sim::scenario::Scenario s, Body body) {
    sim::core::RegisterFile platform(s);
    return sim::core::RunHostCall(s, platform, [&](HostBlock* host) {
        InitContext(host, &host->context);
        body(&host->context);
    });
}

// One report call on a preset StatusRegister: before is its value ahead of the call, after the
// whole dword that must be written.
struct StatusCase {
    const char* name;
    std::uint32_t before;
    void (*report)(const TopologyContext*, std::uint8_t);
    std::uint8_t code;
    std::uint32_t after;
};

TEST(Report, StatusRegisterLanes) {
    const StatusCase cases[] = {
        {"phase clears the rest", 0xA2071209, ReportPhase, 0xA3, 0xA3000000},
        {"step keeps the phase and clears 15:0", 0xA3071209, ReportStep, 0x05, 0xA3050000},
        {"sub-step", 0xA3050000, ReportSubStep, 0x17, 0xA3051700},
        {"detail", 0xA3051700, ReportDetail, 0x10, 0xA3051710},
        {"sub-step keeps the detail", 0xA3051710, ReportSubStep, 0x12, 0xA3051210},
    };
    for (const StatusCase& c : cases) {
        sim::scenario::Scenario s = support::BaseScenario();
        support::SetDword(s, 0, 20, 1, kStatus, c.before);
        const sim::core::RunResult r = Call(s, [&](TopologyContext* ctx) { c.report(ctx, c.code); });
        EXPECT_EQ(support::StatusWrites(r), std::vector<std::uint32_t>{c.after}) << c.name;
        const bool readsFirst = c.report != ReportPhase;
        EXPECT_EQ(support::Cfg(r, 'r', 0, 20, 1, kStatus).size(), readsFirst ? 1u : 0u) << c.name;
    }
}

TEST(Report, OnlyPhasesAndErrorsReachThePort) {
    const sim::core::RunResult r = Call(support::BaseScenario(), [](TopologyContext* ctx) {
        ReportPhase(ctx, 0xA3);
        ReportStep(ctx, 1);
        ReportSubStep(ctx, 2);
        ReportDetail(ctx, 3);
        ReportError(ctx, 0xE1, 3);
    });
    const std::vector<std::pair<std::uint16_t, std::uint8_t>> expected = {{0x80, 0xA3}, {0x80, 0xE1}};
    EXPECT_EQ(support::PortWrites(r), expected);
}

TEST(Report, ErrorKeepsThePreviousCodeInTheLowHalf) {
    sim::scenario::Scenario s = support::BaseScenario();
    support::SetDword(s, 0, 20, 1, kError, 0xE0000000);
    const sim::core::RunResult r = Call(s, [](TopologyContext* ctx) { ReportError(ctx, 0xE1, 2); });
    EXPECT_EQ(support::CfgWriteValues(r, 0, 20, 1, kError), std::vector<std::uint32_t>{0xE102E000});
    EXPECT_EQ(support::ProgressCodes(r), std::vector<std::uint8_t>{0xE1});
    EXPECT_EQ(r.how, sim::core::EndHow::kReturn);
}

TEST(Report, FatalStopReportsThenNeverReturns) {
    bool returned = false;
    const sim::core::RunResult r = Call(support::BaseScenario(), [&](TopologyContext* ctx) {
        FatalStop(ctx, 0xE1, 5);
        returned = true;
    });
    EXPECT_FALSE(returned);
    EXPECT_EQ(r.how, sim::core::EndHow::kFatal);
    EXPECT_EQ(support::CfgWriteValues(r, 0, 20, 1, kError), std::vector<std::uint32_t>{0xE1050000});
    // Nothing after the error: the last event is the port write of the major code.
    ASSERT_FALSE(r.events.empty());
    EXPECT_EQ(r.events.back().kind, sim::core::EventKind::kIo);
    EXPECT_EQ(r.events.back().value, 0xE1u);
}

TEST(Report, OwnProgressPortIsLookedUpOnEveryReport) {
    sim::scenario::Scenario s = support::BaseScenario();
    support::Block(s).progressPort = 0x84;
    const sim::core::RunResult r = Call(s, [](TopologyContext* ctx) {
        ReportPhase(ctx, 0xA0);
        HostOf(ctx)->useOwnPort = 1;
        ReportPhase(ctx, 0xA1);
        ReportError(ctx, 0xE0, 0);
    });
    const std::vector<std::pair<std::uint16_t, std::uint8_t>> expected = {{0x80, 0xA0}, {0x84, 0xA1}, {0x84, 0xE0}};
    EXPECT_EQ(support::PortWrites(r), expected);
}

}  // namespace
