// Socket link slots: slot selection, the timing match against the peer, the slot control bits.
#include <gtest/gtest.h>

#include "link_speed/link_speed.h"
#include "tests/support/link_fixture.h"
#include "tests/support/run.h"

namespace speedtest {
namespace {

Access SR(unsigned socket, std::uint16_t off, std::uint32_t v) { return R(kBus[socket], 0, 0, off, v); }
Access SW(unsigned socket, std::uint16_t off, std::uint32_t v) { return W(kBus[socket], 0, 0, off, v); }

NodeOptions& SlotsOf(sim::scenario::Scenario& s, unsigned socket) { return support::Block(s).groups[socket].node; }

// Both sockets; socket 0 binds slot 1 to its port 1 (linked to socket 1) and slot 0 to port 0 (linked to the hub).
sim::scenario::Scenario TwoSlots(std::uint8_t linkSetupEnable) {
    sim::scenario::Scenario s = support::BaseScenario();
    support::Block(s).linkSetupEnable = linkSetupEnable;
    SlotsOf(s, 0) = {1, 0, 1, 1, {}, 0};
    support::Block(s).groups[0].port[1].linkFeatureEnable = 1;
    support::SetDword(s, kBus[0], 0, 0, 0xD0, 0x7);
    support::SetDword(s, kBus[0], 0, 0, 0xE4, 0x000000FF);
    support::SetDword(s, kBus[0], 0, 0, 0xF4, 0xFFFFFFFF);
    SetDword(s, SocketPhy(0, 0), 0xA4, 0x00100000);  // local 0x10
    SetDword(s, SocketPhy(0, 1), 0xA4, 0x00120000);  // local 0x12
    SetDword(s, SocketPhy(1, 1), 0xA4, 0x00203C00);  // socket peer 0x20, field 0xF
    SetDword(s, HubPhy(0), 0x864, 0x00116400);       // hub peer 0x45 (21:14), field 9
    return s;
}

std::vector<Access> OfSocket(const sim::core::RunResult& r, unsigned socket) {
    std::vector<Access> out;
    for (const Access& a : Accesses(r))
        if (a.bus == kBus[socket]) out.push_back(a);
    return out;
}

TEST(LinkSlots, TimingMatchedAgainstSocketAndHubPeers) {
    const sim::core::RunResult r = Call(TwoSlots(1), Topology{}, linkinit::ProgramSocketLinkSlots);
    const std::vector<Access> socket0 = {
        // slot 1 enabled, bound to port 1: bit 3 set
        SR(0, 0xD0, 0x7),
        SW(0, 0xD0, 0xF),
        // slot 1 timing: local 0x12 against the socket peer's 0x20; peer field 0xF; 7:0 cleared
        R(SocketPhy(0, 1), 0xA4, 0x00120000),
        R(SocketPhy(1, 1), 0xA4, 0x00203C00),
        SR(0, 0xF4, 0xFFFFFFFF),
        SW(0, 0xF4, 0xFFE0FF00),
        // slot 1 control: bit 7, bit 22 from port 1's linkFeatureEnable
        SR(0, 0xF0, 0),
        SW(0, 0xF0, 0x00400080),
        // slot 0 enabled, bound to port 0: bit 2 cleared
        SR(0, 0xD0, 0xF),
        SW(0, 0xD0, 0xB),
        // slot 0 timing: the hub peer's 8-bit 0x45 beats the local 0x10; its low 6 bits, 0x05, are written
        R(SocketPhy(0, 0), 0xA4, 0x00100000),
        R(HubPhy(0), 0x864, 0x00116400),
        SR(0, 0xE4, 0xFF),
        SW(0, 0xE4, 0x00052400),
        SR(0, 0xE0, 0),
        SW(0, 0xE0, 0x00000080),
    };
    const std::vector<Access> all = Accesses(r);
    ASSERT_GE(all.size(), socket0.size());
    EXPECT_EQ(std::vector<Access>(all.begin(), all.begin() + socket0.size()), socket0) << "socket 0 comes first";
    // Step 1; per socket its index as sub-step, details 1 or 2 (slot 1), 3 or 4 (slot 0); step 2.
    EXPECT_EQ(Status(r), (std::vector<std::uint32_t>{0x010000, 0x010000, 0x010001, 0x010003, 0x010103, 0x010102,
                                                     0x010104, 0x020000}));
}

TEST(LinkSlots, LinkSetupEnableOtherThanOneWritesOnlyTheSelection) {
    for (std::uint8_t enable : {2, 0x81}) {
        const sim::core::RunResult r = Call(TwoSlots(enable), Topology{}, linkinit::ProgramSocketLinkSlots);
        EXPECT_EQ(OfSocket(r, 0),
                  (std::vector<Access>{SR(0, 0xD0, 0x7), SW(0, 0xD0, 0xF), SR(0, 0xD0, 0xF), SW(0, 0xD0, 0xB)}));
        for (const Access& a : Accesses(r)) EXPECT_EQ(a.off, 0xD0) << a;
    }
}

TEST(LinkSlots, BothSlotsDisabledClearBit1ThenBit0AndStillGetTheirTiming) {
    sim::scenario::Scenario s = TwoSlots(1);
    support::SetDword(s, kBus[1], 0, 0, 0xD0, 0xF);
    SetDword(s, SocketPhy(1, 0), 0xA4, 0x00150000);  // local 0x15
    SetDword(s, HubPhy(1), 0x864, 0x00054000);       // hub peer 0x15, field 0
    const sim::core::RunResult r = Call(s, Topology{}, linkinit::ProgramSocketLinkSlots);
    EXPECT_EQ(Writes(r, {kBus[1], 0, 0}, 0xD0), (std::vector<std::uint32_t>{0xD, 0xC}));
    // Both slots name port 0 (the options were left 0): equal values give that value.
    EXPECT_EQ(Writes(r, {kBus[1], 0, 0}, 0xF4), (std::vector<std::uint32_t>{0x00150000}));
    EXPECT_EQ(Writes(r, {kBus[1], 0, 0}, 0xE4), (std::vector<std::uint32_t>{0x00150000}));
    EXPECT_EQ(Writes(r, {kBus[1], 0, 0}, 0xF0), (std::vector<std::uint32_t>{0x80}));
    EXPECT_EQ(Writes(r, {kBus[1], 0, 0}, 0xE0), (std::vector<std::uint32_t>{0x80}));
    EXPECT_EQ(AccessesTo(r, HubPhy(1), 0x864).size(), 2u);
}

TEST(LinkSlots, LocalValueKeptWhenThePeerIsNotLarger) {
    sim::scenario::Scenario s = TwoSlots(1);
    SetDword(s, SocketPhy(0, 1), 0xA4, 0x003F0000);  // local 0x3F against the socket peer's 0x20
    SetDword(s, SocketPhy(0, 0), 0xA4, 0x00300000);  // local 0x30 against the hub peer's 0x20
    SetDword(s, HubPhy(0), 0x864, 0x00080000);
    const sim::core::RunResult r = Call(s, Topology{}, linkinit::ProgramSocketLinkSlots);
    EXPECT_EQ(Writes(r, {kBus[0], 0, 0}, 0xF4), (std::vector<std::uint32_t>{0xFFFFFF00}));
    EXPECT_EQ(Writes(r, {kBus[0], 0, 0}, 0xE4), (std::vector<std::uint32_t>{0x00300000}));
}

// A port option naming no port, or a port with no link: the slot's timing register is left alone.
struct OpenCase {
    const char* name;
    std::uint8_t slot1Port;
    bool crossLink;
    std::uint8_t feature1;  // linkFeatureEnable of socket 0 port 1
    std::uint32_t control;  // what 0xF0 gets
};

class LinkSlotsWithoutPeer : public testing::TestWithParam<OpenCase> {};

TEST_P(LinkSlotsWithoutPeer, LeaveTheTimingRegisterAlone) {
    const OpenCase& c = GetParam();
    sim::scenario::Scenario s = TwoSlots(1);
    SlotsOf(s, 0).slot1Port = c.slot1Port;
    support::Block(s).groups[0].port[1].linkFeatureEnable = c.feature1;
    Topology t;
    t.crossLink = c.crossLink;
    const sim::core::RunResult r = Call(s, t, linkinit::ProgramSocketLinkSlots);
    EXPECT_TRUE(AccessesTo(r, kBus[0], 0, 0, 0xF4).empty());
    EXPECT_TRUE(AccessesOf(r, SocketPhy(0, 1)).empty());
    EXPECT_TRUE(AccessesOf(r, SocketPhy(1, 1)).empty());
    EXPECT_EQ(Writes(r, {kBus[0], 0, 0}, 0xF0), (std::vector<std::uint32_t>{c.control}));
    EXPECT_EQ(Writes(r, {kBus[0], 0, 0}, 0xD0).front(), 0xFu) << "a non-zero port option sets the select bit";
    // Slot 0 is unaffected.
    EXPECT_EQ(Writes(r, {kBus[0], 0, 0}, 0xE4), (std::vector<std::uint32_t>{0x00052400}));
}

INSTANTIATE_TEST_SUITE_P(Cases, LinkSlotsWithoutPeer,
                         testing::Values(OpenCase{"InactivePort", 1, false, 1, 0x00400080},
                                         OpenCase{"InactivePortFeatureOff", 1, false, 0, 0x00000080},
                                         OpenCase{"PortOption2", 2, true, 1, 0x00000080},
                                         OpenCase{"PortOption0xFF", 0xFF, true, 1, 0x00000080}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LinkSlots, AbsentSocketIsSkipped) {
    sim::scenario::Scenario s = TwoSlots(1);
    Topology t;
    t.socketPresent[0] = false;
    const sim::core::RunResult r = Call(s, t, linkinit::ProgramSocketLinkSlots);
    EXPECT_TRUE(OfSocket(r, 0).empty());
    EXPECT_EQ(Status(r), (std::vector<std::uint32_t>{0x010000, 0x010100, 0x010102, 0x010104, 0x020000}));
}

}  // namespace
}  // namespace speedtest
