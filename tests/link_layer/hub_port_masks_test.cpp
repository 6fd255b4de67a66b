// The hub port masks, set before the speed phase.
#include <gtest/gtest.h>

#include <cstdio>

#include "discovery/discovery.h"
#include "link_layer/link_layer.h"
#include "tests/support/discovery_platform.h"
#include "tests/support/run.h"

namespace {

using namespace discovery_test;
using support::Block;
using support::SetDword;

constexpr std::uint32_t kPattern = 0xA5A5A5A5;

// Every mask register holds a pattern, so that the bits kept as read show.
sim::scenario::Scenario MaskPlatform(std::uint8_t maskAll) {
    sim::scenario::Scenario s = support::BaseScenario();
    Block(s).hubPortMaskAll = maskAll;
    for (std::uint16_t off : {0x204, 0x284, 0x234, 0x2B4}) SetDword(s, 0, 20, 2, off, kPattern);
    SetDword(s, 0, 20, 2, 0x080, 0xFFFFFFFF);
    SetDword(s, 0, 13, 0, 0xFE4, 0x00000001);
    SetDword(s, 0, 13, 1, 0xFE4, 0x00000001);
    return s;
}

std::vector<std::string> MaskAccesses(std::uint8_t revision, std::uint8_t maskAll, bool active0, bool active1) {
    const sim::scenario::Scenario s = MaskPlatform(maskAll);
    // Only the hub's records: present, its port tables, the active flags and the revision.
    return AccessesAfter(s, 0, [&](TopologyContext* ctx) {
        NodeRecord* hub = &ctx->nodes[2];
        hub->present = 1;
        linkinit::BuildPortTables(ctx);
        hub->revision = revision;
        hub->ports[0].active = active0 ? 1 : 0;
        hub->ports[1].active = active1 ? 1 : 0;
        linkinit::SetupHubPortMasks(ctx, hub);
    });
}

TEST(HubPortMasks, Revision13BothPortsInOrder) {
    const std::vector<std::string> expected = {
        "r32 00:0d.0 fe4 = 0x00000001", "w32 00:0d.0 fe4 = 0x00400001", "r32 00:14.2 204 = 0xa5a5a5a5",
        "w32 00:14.2 204 = 0xa5a5bff2", "r32 00:14.2 234 = 0xa5a5a5a5", "w32 00:14.2 234 = 0xa5afffbf",
        "r32 00:14.2 080 = 0xffffffff", "w32 00:14.2 080 = 0xfffffcff", "r32 00:0d.1 fe4 = 0x00000001",
        "w32 00:0d.1 fe4 = 0x00400001", "r32 00:14.2 284 = 0xa5a5a5a5", "w32 00:14.2 284 = 0xa5a5bff2",
        "r32 00:14.2 2b4 = 0xa5a5a5a5", "w32 00:14.2 2b4 = 0xa5afffbf", "r32 00:14.2 080 = 0xfffffcff",
        "w32 00:14.2 080 = 0xfffffcff",
    };
    EXPECT_EQ(MaskAccesses(0x13, 1, true, true), expected);
}

struct MaskCase {
    const char* name;
    std::uint8_t revision;
    std::uint8_t maskAll;
    bool phyFix;  // offset 0xFE4 bit 22
    std::uint32_t maskA, maskB;
};

class HubPortMaskValues : public testing::TestWithParam<MaskCase> {};

TEST_P(HubPortMaskValues, PerRevisionAndOption) {
    const MaskCase& c = GetParam();
    // Only port 1 active: port 0's registers are not touched at all.
    const std::vector<std::string> got = MaskAccesses(c.revision, c.maskAll, false, true);
    std::vector<std::string> expected;
    if (c.phyFix) expected = {"r32 00:0d.1 fe4 = 0x00000001", "w32 00:0d.1 fe4 = 0x00400001"};
    char a[40], b[40];
    std::snprintf(a, sizeof a, "w32 00:14.2 284 = 0x%08x", c.maskA);
    std::snprintf(b, sizeof b, "w32 00:14.2 2b4 = 0x%08x", c.maskB);
    const std::vector<std::string> rest = {"r32 00:14.2 284 = 0xa5a5a5a5", a,
                                           "r32 00:14.2 2b4 = 0xa5a5a5a5", b,
                                           "r32 00:14.2 080 = 0xffffffff", "w32 00:14.2 080 = 0xfffffcff"};
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(got, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, HubPortMaskValues,
                         testing::Values(MaskCase{"Revision10", 0x10, 1, false, 0xA5A5B75A, 0xA5AFFFBF},
                                         MaskCase{"Revision12", 0x12, 1, true, 0xA5A5B75A, 0xA5AFFFBF},
                                         MaskCase{"Revision13", 0x13, 1, true, 0xA5A5BFF2, 0xA5AFFFBF},
                                         MaskCase{"Revision14", 0x14, 1, false, 0xA5A5BFF2, 0xA5AFFFBF},
                                         MaskCase{"Revision10Cleared", 0x10, 0, false, 0xA5A5A000, 0xA5A100A0},
                                         MaskCase{"Revision13Cleared", 0x13, 0, true, 0xA5A5A000, 0xA5A100A0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HubPortMasks, NoActivePortTouchesNothing) { EXPECT_TRUE(MaskAccesses(0x13, 1, false, false).empty()); }

}  // namespace
