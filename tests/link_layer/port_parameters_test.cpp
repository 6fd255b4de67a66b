// The hub port parameter register (link function offset 0xF8): the check of
// the seven packed values and the rewrite of every active hub port.
#include <gtest/gtest.h>

#include "link_layer/link_layer_ops.h"
#include "tests/support/link_fixture.h"
#include "tests/support/run.h"

namespace {

using namespace linklayer_test;

// Read by the field positions listed in the check cases below, this word holds P1 to P6 at 1 and
// P7 at 0x64.
constexpr std::uint32_t kStandard = 0x11111164;
// Differs from the standard word in three fields: P3 is 3, P4 is 4 and P7 is 0x41.
constexpr std::uint32_t kAlternate = 0x11134141;

sim::scenario::Scenario WithRegisters(std::uint8_t coherenceMode, std::uint32_t port0, std::uint32_t port1) {
    sim::scenario::Scenario s = support::BaseScenario();
    support::Block(s).coherenceMode = coherenceMode;
    support::SetDword(s, 0, 16, 0, 0xF8, port0);
    support::SetDword(s, 0, 17, 0, 0xF8, port1);
    return s;
}

// Ties the library's two sets to literal words, so the tests below can compare raw register values
// without relying on the packing code they exercise.
TEST(PortParameters, TheTwoSetsPack) {
    EXPECT_EQ(linkinit::PackPortParameters(linkinit::kStandardPortParameters), kStandard);
    EXPECT_EQ(linkinit::PackPortParameters(linkinit::kAlternatePortParameters), kAlternate);
}

struct CheckCase {
    std::uint32_t value;
    std::uint8_t coherenceMode;
    bool inPlace;
};

TEST(PortParameters, CheckComparesTheSevenFieldsOnly) {
    const CheckCase cases[] = {
        {kStandard, 0, true},
        {0x91111164, 0, true},              // bit 31 is no field
        {kStandard | 0x88888880, 0, true},  // none of bits 31, 27, 23, 19, 15, 11, 7 is compared
        {0x21111164, 0, false},             // P5, bits 30:28
        {0x12111164, 0, false},             // P1, bits 26:24
        {0x11211164, 0, false},             // P2, bits 22:20
        {0x11121164, 0, false},             // P3, bits 18:16
        {0x11112164, 0, false},             // P4, bits 14:12
        {0x11111264, 0, false},             // P6, bits 10:8
        {0x11111165, 0, false},             // P7, bits 6:0
        {kStandard, 2, false},              // coherenceMode 1 and 2 expect the alternate set
        {kAlternate, 2, true},
        {kAlternate | 0x80808080, 1, true},
        {kStandard, 3, true},  // coherenceMode 3 and 0 expect the standard set
        {kAlternate, 3, false},
        {kAlternate, 0, false},
    };
    Topology t;
    t.hubPortActive[1] = false;
    for (const CheckCase& c : cases) {
        bool inPlace = !c.inPlace;
        const sim::core::RunResult r = Call(WithRegisters(c.coherenceMode, c.value, 0), t, [&](TopologyContext* ctx) {
            inPlace = linkinit::VerifyPortParameters(ctx);
        });
        EXPECT_EQ(inPlace, c.inPlace) << std::hex << c.value << " mode " << int(c.coherenceMode);
        // Only the active port is read, once, as a dword.
        EXPECT_EQ(Accesses(r), (std::vector<Access>{R(32, 0, 16, 0, 0xF8, c.value)}));
    }
}

TEST(PortParameters, CheckReadsEveryActivePortAfterADifference) {
    bool inPlace = true;
    const sim::core::RunResult r = Call(WithRegisters(0, 0, kStandard), Topology{},
                                        [&](TopologyContext* ctx) { inPlace = linkinit::VerifyPortParameters(ctx); });
    EXPECT_FALSE(inPlace);
    EXPECT_EQ(Accesses(r), (std::vector<Access>{R(32, 0, 16, 0, 0xF8, 0), R(32, 0, 17, 0, 0xF8, kStandard)}));
}

TEST(PortParameters, CheckPassesWithoutHubOrActiveHubPort) {
    Topology none;
    none.hubPortActive[0] = none.hubPortActive[1] = false;
    bool inPlace = false;
    sim::core::RunResult r = Call(WithRegisters(0, 0, 0), none,
                                  [&](TopologyContext* ctx) { inPlace = linkinit::VerifyPortParameters(ctx); });
    EXPECT_TRUE(inPlace);
    EXPECT_TRUE(Accesses(r).empty());

    inPlace = false;
    r = Call(WithRegisters(0, 0, 0), Topology{}, [&](TopologyContext* ctx) {
        ctx->nodes[LINKINIT_HUB].present = 0;
        inPlace = linkinit::VerifyPortParameters(ctx);
    });
    EXPECT_TRUE(inPlace);
    EXPECT_TRUE(Accesses(r).empty());
}

struct ProgramCase {
    const char* name;
    std::uint8_t coherenceMode;
    bool port1Active;
    // There is one more section than there are codes: the first holds accesses before any code,
    // the last those after the final one, and an empty section means two codes with no access
    // between them.
    std::vector<std::vector<Access>> sections;  // cut at each progress code
    std::vector<std::uint32_t> status;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in place of the
// struct's raw bytes.
void PrintTo(const ProgramCase& c, std::ostream* os) { *os << c.name; }

class ProgramPortParameters : public testing::TestWithParam<ProgramCase> {};

TEST_P(ProgramPortParameters, WritesTheSetWithItsProgressCodes) {
    const ProgramCase& c = GetParam();
    Topology t;
    t.hubPortActive[1] = c.port1Active;
    const sim::core::RunResult r = Call(WithRegisters(c.coherenceMode, 0xFFFFFFFF, 0xFFFFFFFF), t,
                                        [](TopologyContext* ctx) { linkinit::ProgramPortParameters(ctx); });
    EXPECT_EQ(Sections(r), c.sections);
    EXPECT_EQ(support::StatusWrites(r), c.status);
}

INSTANTIATE_TEST_SUITE_P(
    Sets, ProgramPortParameters,
    testing::Values(
        // Alternate: detail 2, the write, sub-step 1, per port.
        ProgramCase{"AlternateBothPorts",
                    2,
                    true,
                    {{}, {W(32, 0, 16, 0, 0xF8, kAlternate)}, {}, {W(32, 0, 17, 0, 0xF8, kAlternate)}, {}},
                    {0x02, 0x0102, 0x0102, 0x0102}},
        ProgramCase{"AlternatePort0Only", 1, false, {{}, {W(32, 0, 16, 0, 0xF8, kAlternate)}, {}}, {0x02, 0x0102}},
        // Standard: detail 1, every write, detail 2, sub-step 2.
        ProgramCase{"StandardBothPorts",
                    0,
                    true,
                    {{}, {W(32, 0, 16, 0, 0xF8, kStandard), W(32, 0, 17, 0, 0xF8, kStandard)}, {}, {}},
                    {0x01, 0x02, 0x0202}},
        ProgramCase{
            "StandardPort0Only", 3, false, {{}, {W(32, 0, 16, 0, 0xF8, kStandard)}, {}, {}}, {0x01, 0x02, 0x0202}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
