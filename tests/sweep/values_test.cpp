// The sweep's keys and value lists, the cross product and the sampling.
#include <gtest/gtest.h>

#include <set>

#include "sim/scenario/bundled.h"
#include "sim/scenario/platform_desc.h"
#include "sim/sweep/sweep.h"

namespace {

using sim::sweep::Axis;
using sim::sweep::ParseVary;
using sim::sweep::SweepError;

// Checks the steps that lead from command-line text to the scenarios of a sweep, without booting
// any. ParseVary turns KEY=VALUES into an Axis, ProductSize and Combination number the cross
// product of several axes, SampleIndices draws from those numbers, and Apply puts a value into a
// scenario. Values expands an axis by asking ValueAt for each index below Count, so it suits short
// axes only: an axis over a whole dword has 2^32 values.
std::vector<std::uint64_t> Values(const Axis& a) {
    std::vector<std::uint64_t> v;
    for (std::uint64_t k = 0; k < a.Count(); ++k) v.push_back(a.ValueAt(k));
    return v;
}

struct GoodCase {
    const char* text;
    const char* key;
    std::vector<std::uint64_t> values;
};

TEST(SweepValues, ListsRangesStepsAndBooleans) {
    // Values keep the order they are written in, so 7, 1,4..6 starts with 7, and the blank is
    // ignored. A stepped range need not reach its end: 0x0..0xF:4 stops at 12, as 16 lies beyond
    // 15. Booleans become 1 and 0, and the host_block. prefix is dropped from the key's name.
    const GoodCase cases[] = {
        {"platform.hub.strap_speed=1..3", "platform.hub.strap_speed", {1, 2, 3}},
        {"requestedSpeed=0x0..0xF:4", "requestedSpeed", {0, 4, 8, 12}},
        {"requestedSpeed=7, 1,4..6", "requestedSpeed", {7, 1, 4, 5, 6}},
        {"platform.hub.revision=0x10,0x12,0x13", "platform.hub.revision", {0x10, 0x12, 0x13}},
        {"platform.socket1.present=true,false", "platform.socket1.present", {1, 0}},
        {"host_block.socket0.port1.speed2.windowEnable=0,1", "socket0.port1.speed2.windowEnable", {0, 1}},
        {"platform.boot_socket=all", "platform.boot_socket", {0, 1}},
    };
    for (const GoodCase& c : cases) {
        const Axis a = ParseVary(c.text);
        EXPECT_EQ(a.key.name, c.key) << c.text;
        EXPECT_EQ(Values(a), c.values) << c.text;
    }
}

TEST(SweepValues, AllIsTheFieldsWholeRange) {
    const Axis byte = ParseVary("coherenceMode=all");
    EXPECT_EQ(byte.Count(), 256u);
    EXPECT_EQ(byte.ValueAt(255), 255u);
    const Axis dword = ParseVary("socket0.port1.speed2.windowValue=all");
    // The count is one more than the largest dword, so it needs a 64-bit type; in 32 bits it would
    // wrap to 0. Only the count and the last value are checked, as walking the axis would take too
    // long.
    EXPECT_EQ(dword.Count(), 0x100000000ull);
    EXPECT_EQ(dword.ValueAt(0xFFFFFFFF), 0xFFFFFFFFu);
    const Axis ratio = ParseVary("platform.socket0.port1.max_ratio=all");
    EXPECT_EQ(ratio.Count(), 128u);
}

struct BadCase {
    const char* text;
    const char* message;  // part of the error
};

TEST(SweepValues, BadKeysAndValuesAreErrorsNamingTheKey) {
    const BadCase cases[] = {
        {"nosuch=1", "nosuch: unknown key"},
        {"platform.hub.nosuch=1", "platform.hub.nosuch: unknown platform-model parameter"},
        {"ResetRequest=1", "ResetRequest: a result the module writes"},
        {"socket0.port1.speed3.overrideB=1", "socket0.port1.speed3.overrideB: an array of [enable, value] pairs"},
        {"socket0.port1.speed2=1",
         "socket0.port1.speed2: a group of fields; name one of socket0.port1.speed2.windowEnable"},
        {"platform.hub.strap_speed=0..3", "platform.hub.strap_speed: value 0 is outside the key's range (1 to 3)"},
        {"coherenceMode=256", "coherenceMode: value 256 is outside the key's range (0 to 255)"},
        {"coherenceMode=99999999999999999999999", "coherenceMode: value 99999999999999999999999 is outside"},
        {"platform.socket0.present=2", "platform.socket0.present: value 2 is outside the key's range (true or false)"},
        {"coherenceMode=abc", "coherenceMode: \"abc\" is not a value"},
        {"coherenceMode=0x", "coherenceMode: \"0x\" is not a value"},
        {"coherenceMode=3..1", "coherenceMode: range \"3..1\" runs backwards"},
        {"coherenceMode=0..8:0", "coherenceMode: \"0..8:0\": the step after ':' must be a number above 0"},
        {"coherenceMode=0..3:18446744073709551616",
         "coherenceMode: \"0..3:18446744073709551616\": the step 18446744073709551616 does not fit 64 bits"},
        {"coherenceMode=1,,2", "coherenceMode: an empty value"},
        {"coherenceMode=", "coherenceMode: no values"},
        {"coherenceMode", "expected KEY=VALUES"},
        {"coherenceMode=1,0..3", "coherenceMode: value 1 is given twice, or two ranges overlap"},
        {"coherenceMode=all,1", "coherenceMode: `all` stands alone"},
    };
    for (const BadCase& c : cases) {
        try {
            ParseVary(c.text);
            ADD_FAILURE() << c.text << " was accepted";
        } catch (const SweepError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.text << ": " << e.what();
        }
    }
}

TEST(SweepValues, ASettingIsOneValue) {
    const auto [key, value] = sim::sweep::ParseSetting("platform.hub.revision=0x12");
    EXPECT_EQ(key.name, "platform.hub.revision");
    EXPECT_EQ(value, 0x12u);
    // A range names several values, and a setting has room for one only.
    EXPECT_THROW(sim::sweep::ParseSetting("requestedSpeed=1..2"), SweepError);
}

TEST(SweepProduct, CountsAndOrderOfTheCrossProduct) {
    const std::vector<Axis> axes{ParseVary("platform.hub.strap_speed=1..3"), ParseVary("requestedSpeed=0..3"),
                                 ParseVary("exitControl=0,1")};
    // 3 straps x 4 speeds x 2 exit controls.
    EXPECT_EQ(sim::sweep::ProductSize(axes), 24u);
    // The last key varies fastest.
    EXPECT_EQ(sim::sweep::Combination(axes, 0), (std::vector<std::uint64_t>{1, 0, 0}));
    EXPECT_EQ(sim::sweep::Combination(axes, 1), (std::vector<std::uint64_t>{1, 0, 1}));
    // An index is read like a number with mixed digits: 11 = 1 x 8 + 1 x 2 + 1, so each axis is at
    // its second value, which is 2, 1 and 1.
    EXPECT_EQ(sim::sweep::Combination(axes, 11), (std::vector<std::uint64_t>{2, 1, 1}));
    EXPECT_EQ(sim::sweep::Combination(axes, 23), (std::vector<std::uint64_t>{3, 3, 1}));

    const Axis dword = ParseVary("configBase=all");
    // 2^32 x 2^8 = 2^40 still fits in 64 bits.
    EXPECT_EQ(sim::sweep::ProductSize({dword, ParseVary("coherenceMode=all")}), 0x10000000000ull);
    EXPECT_EQ(sim::sweep::ProductSize({dword, dword}), std::nullopt);  // 2^64 does not fit
}

TEST(SweepProduct, SamplesAreDistinctSortedAndFollowTheSeed) {
    // 2^40 indices are far too many to list, so the sampling has to work without building the
    // product.
    const std::uint64_t product = 1ull << 40;
    const std::vector<std::uint64_t> a = sim::sweep::SampleIndices(product, 1000, 7);
    ASSERT_EQ(a.size(), 1000u);
    EXPECT_TRUE(std::is_sorted(a.begin(), a.end()));
    // A set drops duplicates, so 1000 entries mean that no index was drawn twice.
    EXPECT_EQ(std::set<std::uint64_t>(a.begin(), a.end()).size(), 1000u);
    // The list is sorted, so its last entry is the largest and the one comparison covers them all.
    EXPECT_LT(a.back(), product);
    EXPECT_EQ(sim::sweep::SampleIndices(product, 1000, 7), a);
    EXPECT_NE(sim::sweep::SampleIndices(product, 1000, 8), a);
    // A sample of the whole product is every index once.
    std::vector<std::uint64_t> all(50);
    for (std::uint64_t i = 0; i < all.size(); ++i) all[i] = i;
    EXPECT_EQ(sim::sweep::SampleIndices(50, 50, 3), all);
    // Spread over the product, not bunched at one end.
    const std::vector<std::uint64_t> small = sim::sweep::SampleIndices(1000, 500, 1);
    // Half of the product is drawn, so the chance that none of the first 20 indices is among them
    // is about one in a million. The seed is fixed, so the outcome does not change from run to
    // run.
    EXPECT_LT(small.front(), 20u);
    EXPECT_GT(small.back(), 980u);
}

TEST(SweepApply, PlatformParametersReachTheModelAndAnAbsentSocketLosesItsCables) {
    sim::scenario::Scenario s = *sim::scenario::LoadBundled("platform-default");
    const auto strap = *sim::sweep::FindKey("platform.hub.strap_speed");
    const auto present = *sim::sweep::FindKey("platform.socket1.present");
    const auto device = *sim::sweep::FindKey("platform.hub.device_id");
    EXPECT_EQ(sim::sweep::BaseValue(s, strap), 1u);
    EXPECT_EQ(sim::sweep::BaseValue(s, device), 0x4A10u);  // the model's default: the file does not give it
    sim::sweep::Apply(s, strap, 3);
    sim::sweep::Apply(s, present, 0);
    sim::sweep::Apply(s, *sim::sweep::FindKey("platform.socket0.port1.min_ratio"), 20);  // an inline table
    sim::scenario::Revalidate(s);  // the changed [platform] table parsed again
    const sim::scenario::PlatformDesc d = *s.platform;
    EXPECT_EQ(d.hub.strap_speed, 3);
    EXPECT_FALSE(d.sockets[1].present);
    EXPECT_EQ(d.sockets[0].ports[1].min_ratio, 20);
    EXPECT_EQ(d.sockets[0].ports[1].max_ratio, 24);
    EXPECT_TRUE(d.Link(sim::scenario::LinkId::kSocket0Hub).cabled);
    EXPECT_FALSE(d.Link(sim::scenario::LinkId::kSocket1Hub).cabled);
    EXPECT_FALSE(d.Link(sim::scenario::LinkId::kSocket0Socket1).cabled);

    const auto field = *sim::sweep::FindKey("socket0.port1.speed2.windowValue");
    sim::sweep::Apply(s, field, 0x12345678);
    EXPECT_EQ(sim::sweep::BaseValue(s, field), 0x12345678u);

    sim::scenario::Scenario raw = *sim::scenario::LoadBundled("default");
    EXPECT_THROW(sim::sweep::Apply(raw, strap, 2), SweepError);
}

}  // namespace
