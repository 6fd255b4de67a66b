// The hub ports' link function settings made by the feature setup: the port
// tuning register at offset 0xD54 and the link parameter bytes 0x80 to 0x8F.
#include <gtest/gtest.h>

#include "link_layer/link_layer_ops.h"
#include "tests/support/link_fixture.h"
#include "tests/support/run.h"

namespace {

using namespace linklayer_test;

LinkOptions& HubOptions(sim::scenario::Scenario& s, unsigned port) { return support::Block(s).groups[2].port[port]; }

// Hub port 0 alone; the rest of the platform as discovered.
Topology HubPort0(std::uint8_t revision) {
    Topology t;
    t.hubRevision = revision;
    t.hubPortActive[1] = false;
    return t;
}

// The accesses after the capability passes (sub-step 5 of SetupLinkFeatures).
std::vector<Access> HubSteps(const sim::scenario::Scenario& s, const Topology& t) {
    std::uint8_t changed = 0xFF;
    const sim::core::RunResult r =
        Call(s, t, [&](TopologyContext* ctx) { changed = linkinit::SetupLinkFeatures(ctx); });
    EXPECT_EQ(changed, 0) << "the hub steps never count as a change";
    return Sections(r).back();
}

struct TuneCase {
    const char* name;
    std::uint32_t phy;  // physical layer offset 0xD54 as read
    std::uint8_t enable, high, low;
    bool written;
    std::uint32_t value;
};

void PrintTo(const TuneCase& c, std::ostream* os) { *os << c.name; }

class HubPortTune : public testing::TestWithParam<TuneCase> {};

// Below revision 0x10 the link parameter bytes are not written, so this step is all there is.
TEST_P(HubPortTune, ReadFromThePhysicalLayerWrittenToTheLinkFunction) {
    const TuneCase& c = GetParam();
    sim::scenario::Scenario s = support::BaseScenario();
    support::SetDword(s, 0, 13, 0, 0xD54, c.phy);
    HubOptions(s, 0).hubPortTuneEnable = c.enable;
    HubOptions(s, 0).hubPortTuneHigh = c.high;
    HubOptions(s, 0).hubPortTuneLow = c.low;
    std::vector<Access> expected = {R(32, 0, 13, 0, 0xD54, c.phy)};
    if (c.written) expected.push_back(W(32, 0, 16, 0, 0xD54, c.value));
    EXPECT_EQ(HubSteps(s, HubPort0(0x0F)), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Values, HubPortTune,
    testing::Values(TuneCase{"DefaultsWithBit1Rewritten", 0x1FA, 0, 0, 0, true, 0x1FA},
                    TuneCase{"DefaultsInPlace", 0x1F8, 0, 5, 5, false, 0},
                    TuneCase{"DefaultsInPlaceOtherBitsIgnored", 0xFFFFFE05 | 0x1F8, 0, 0, 0, false, 0},
                    TuneCase{"DefaultsFromZero", 0, 0, 0, 0, true, 0x1FA},
                    TuneCase{"OptionValues", 0x1F8, 1, 3, 5, true, 0xEA},
                    TuneCase{"OptionValuesInPlace", 0xE8, 1, 3, 5, false, 0},
                    TuneCase{"OptionValuesHighDiffers", 0x1E8, 1, 3, 5, true, 0xEA},
                    TuneCase{"OptionValuesLowDiffers", 0xF0, 1, 3, 5, true, 0xEA},
                    // Values wider than 3 bits count with the bits that fit, in the check as in the write.
                    TuneCase{"WideOptionsInPlace", 0xE8, 1, 0x0B, 0x0D, false, 0},
                    TuneCase{"WideOptionsWrittenMasked", 0, 1, 0x0B, 0x0D, true, 0xEA}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HubPortTune, EachActiveHubPortWithItsOwnOptions) {
    sim::scenario::Scenario s = support::BaseScenario();
    HubOptions(s, 1).hubPortTuneEnable = 1;
    HubOptions(s, 1).hubPortTuneHigh = 1;
    HubOptions(s, 1).hubPortTuneLow = 2;
    Topology t;
    t.hubRevision = 0x0F;
    EXPECT_EQ(HubSteps(s, t), (std::vector<Access>{R(32, 0, 13, 0, 0xD54, 0), W(32, 0, 16, 0, 0xD54, 0x1FA),
                                                   R(32, 0, 13, 1, 0xD54, 0), W(32, 0, 17, 0, 0xD54, 0x52)}));
}

// The link function of hub port 0 holds 0xA5 at 0x80 to 0x83, 0x52 at 0x84, 0x5A at 0x85, 0x1234 at 0x8E.
sim::scenario::Scenario WithParamBytes() {
    sim::scenario::Scenario s = support::BaseScenario();
    support::SetDword(s, 0, 13, 0, 0xD54, 0x1F8);  // the tuning register in place
    support::SetDword(s, 0, 16, 0, 0x80, 0xA5A5A5A5);
    support::SetDword(s, 0, 16, 0, 0x84, 0x00005A52);
    support::SetDword(s, 0, 16, 0, 0x8C, 0x12340000);
    return s;
}

struct ParamsCase {
    const char* name;
    std::uint8_t revision, bypass, profile;
    std::vector<Access> expected;  // after the tuning register's read
};

void PrintTo(const ParamsCase& c, std::ostream* os) { *os << c.name; }

class HubLinkParams : public testing::TestWithParam<ParamsCase> {};

TEST_P(HubLinkParams, BytesAndWordsInOrderWithTheirWidths) {
    const ParamsCase& c = GetParam();
    sim::scenario::Scenario s = WithParamBytes();
    HubOptions(s, 0).hubParamsBypass = c.bypass;
    HubOptions(s, 0).hubParamsProfile = c.profile;
    std::vector<Access> expected = {R(32, 0, 13, 0, 0xD54, 0x1F8)};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(HubSteps(s, HubPort0(c.revision)), expected);
}

constexpr unsigned kL = 16;  // hub port 0's link function, D16:F0

INSTANTIATE_TEST_SUITE_P(
    Profiles, HubLinkParams,
    testing::Values(ParamsCase{"Profile1",
                               0x10,
                               0,
                               1,
                               {R(8, 0, kL, 0, 0x80, 0xA5), W(8, 0, kL, 0, 0x80, 0x07), R(8, 0, kL, 0, 0x81, 0xA5),
                                W(8, 0, kL, 0, 0x81, 0xAF), R(16, 0, kL, 0, 0x82, 0xA5A5),
                                W(16, 0, kL, 0, 0x82, 0x0080), R(16, 0, kL, 0, 0x8E, 0x1234),
                                W(16, 0, kL, 0, 0x8E, 0x1000), R(8, 0, kL, 0, 0x85, 0x5A), W(8, 0, kL, 0, 0x85, 0x20),
                                R(8, 0, kL, 0, 0x84, 0x52), W(8, 0, kL, 0, 0x84, 0x44)}},
                    ParamsCase{"Profile2",
                               0x13,
                               0,
                               2,
                               {R(8, 0, kL, 0, 0x80, 0xA5), W(8, 0, kL, 0, 0x80, 0x07), R(8, 0, kL, 0, 0x81, 0xA5),
                                W(8, 0, kL, 0, 0x81, 0xAF), R(16, 0, kL, 0, 0x82, 0xA5A5),
                                W(16, 0, kL, 0, 0x82, 0xA000), R(8, 0, kL, 0, 0x85, 0x5A), W(8, 0, kL, 0, 0x85, 0x20),
                                R(8, 0, kL, 0, 0x84, 0x52), W(8, 0, kL, 0, 0x84, 0x43)}},
                    ParamsCase{"OtherProfile",
                               0x14,
                               0,
                               0,
                               {R(8, 0, kL, 0, 0x80, 0xA5), W(8, 0, kL, 0, 0x80, 0x07), R(8, 0, kL, 0, 0x81, 0xA5),
                                W(8, 0, kL, 0, 0x81, 0xA2), R(16, 0, kL, 0, 0x82, 0xA5A5),
                                W(16, 0, kL, 0, 0x82, 0x0200), R(8, 0, kL, 0, 0x85, 0x5A), W(8, 0, kL, 0, 0x85, 0x20),
                                R(8, 0, kL, 0, 0x84, 0x52), W(8, 0, kL, 0, 0x84, 0x40)}},
                    ParamsCase{"Profile7",
                               0x12,
                               0,
                               7,
                               {R(8, 0, kL, 0, 0x80, 0xA5), W(8, 0, kL, 0, 0x80, 0x07), R(8, 0, kL, 0, 0x81, 0xA5),
                                W(8, 0, kL, 0, 0x81, 0xA2), R(16, 0, kL, 0, 0x82, 0xA5A5),
                                W(16, 0, kL, 0, 0x82, 0x0200), R(8, 0, kL, 0, 0x85, 0x5A), W(8, 0, kL, 0, 0x85, 0x20),
                                R(8, 0, kL, 0, 0x84, 0x52), W(8, 0, kL, 0, 0x84, 0x40)}},
                    // Bypass: only bit 3 of offset 0x84 is set.
                    ParamsCase{"Bypass", 0x13, 1, 1, {R(8, 0, kL, 0, 0x84, 0x52), W(8, 0, kL, 0, 0x84, 0x5A)}},
                    ParamsCase{"BelowRevision10", 0x0F, 0, 1, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Hub port 1's bytes go to its own link function, D17:F0, with its own options.
TEST(HubLinkParams, HubPort1UsesItsOwnFunctionAndOptions) {
    sim::scenario::Scenario s = WithParamBytes();
    support::SetDword(s, 0, 13, 1, 0xD54, 0x1F8);
    HubOptions(s, 0).hubParamsBypass = 1;
    HubOptions(s, 1).hubParamsProfile = 2;
    Topology t;
    t.hubPortActive[0] = false;
    const std::vector<Access> steps = HubSteps(s, t);
    ASSERT_EQ(steps.size(), 11u);
    for (const Access& a : steps) EXPECT_EQ(a.dev, a.off == 0xD54 ? 13u : 17u) << a;
    EXPECT_EQ(steps.back(), W(8, 0, 17, 0, 0x84, 0x03));
}

}  // namespace
