// Fixed sequences: each row of a width is one read and one write, or one
// write alone for a row that replaces the whole register.
#include <gtest/gtest.h>

#include "boot/entry.h"
#include "regs/access.h"
#include "tests/support/run.h"

namespace {

using namespace linkinit;

TEST(RegsApply, EachRowIsOneReadAndOneWriteOrAWholeWrite) {
    sim::scenario::Scenario s = support::BaseScenario();
    support::SetDword(s, 0, 14, 0, 0x40, 0x12345678);
    support::SetDword(s, 0, 14, 0, 0x44, 0xA5A5A5A5);
    support::SetDword(s, 0, 14, 0, 0x48, 0xFFFF0000);
    constexpr regs::Change kRows[] = {
        {0x40, 32, 0x0000FF00, 0x00000011},    // 0x12345678 -> 0x12340079
        {0x45, 8, 0x0F, 0x03},                 // byte 0xA5 -> 0xA3
        {0x4A, 16, 0x00FF, 0x0001},            // word 0xFFFF -> 0xFF01
        {0x4C, 32, regs::kWhole, 0xCAFEF00D},  // written without a read
        {0x50, 8, regs::kWhole, 0x7E},
        {0x52, 16, regs::kWhole, 0xBEEF},
    };
    sim::core::RegisterFile platform(s);
    const sim::core::RunResult r = sim::core::RunHostCall(s, platform, [&](HostBlock* host) {
        InitContext(host, &host->context);
        regs::Apply(regs::FunctionFrom<regs::HubFunction14_0>(FunctionAt(host->configBase, 0, 14, 0)), kRows);
    });
    std::vector<sim::core::Event> accesses;
    for (const sim::core::Event& e : r.events)
        if (e.kind == sim::core::EventKind::kCfg && e.dev == 14) accesses.push_back(e);
    const std::vector<std::tuple<char, int, int, std::uint32_t>> expected = {
        {'r', 32, 0x40, 0x12345678}, {'w', 32, 0x40, 0x12340079}, {'r', 8, 0x45, 0xA5},
        {'w', 8, 0x45, 0xA3},        {'r', 16, 0x4A, 0xFFFF},     {'w', 16, 0x4A, 0xFF01},
        {'w', 32, 0x4C, 0xCAFEF00D}, {'w', 8, 0x50, 0x7E},        {'w', 16, 0x52, 0xBEEF},
    };
    ASSERT_EQ(accesses.size(), expected.size()) << support::Describe(accesses);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& [dir, width, off, value] = expected[i];
        EXPECT_EQ(accesses[i].dir, dir) << i;
        EXPECT_EQ(accesses[i].width, width) << i;
        EXPECT_EQ(accesses[i].off, off) << i;
        EXPECT_EQ(accesses[i].value, value) << i << "\n" << support::Describe(accesses);
    }
}

}  // namespace
