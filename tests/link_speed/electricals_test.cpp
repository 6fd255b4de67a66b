// Per-port electrical programming: the window sequences, the revision gates,
// the overrides and the caller's overrideB amendment, the PhyControl bits.
#include <gtest/gtest.h>

#include <cstring>

#include "link_speed/link_speed.h"
#include "tests/support/link_fixture.h"
#include "tests/support/run.h"

namespace speedtest {
namespace {

using linkinit::ProgramLinkElectricals;
using linkinit::ProgramNodePorts;

// Only socket 0 port 0 and hub port 0 active, linked to each other.
Topology OneLink() {
    Topology t;
    t.socketPresent[1] = false;
    t.crossLink = false;
    return t;
}

SpeedSettings& SettingsOf(sim::scenario::Scenario& s, unsigned group, unsigned port, unsigned speed) {
    return support::Block(s).groups[group].port[port].speed[speed - 1];
}

TEST(Electricals, SocketPortSequenceInOrder) {
    sim::scenario::Scenario s = support::BaseScenario();
    const Phy phy = SocketPhy(0, 0);
    SetDword(s, phy, 0xE0, 0x12345678);
    SetDword(s, phy, 0xF4, 0xFFFFFFFF);
    SetDword(s, phy, 0xA4, 0xFFFFFFFF);
    SetDword(s, phy, 0x94, 0xFFFFFFFF);
    SetDword(s, phy, 0x6C, 0x00800000);
    SpeedSettings& st = SettingsOf(s, 0, 0, 2);
    st.windowEnable = 1;
    st.windowValue = 0xF5;  // bits 4:0 = 0x15
    st.overrideA[0] = {1, 0xAB};
    st.overrideA[1] = {1, 0x15};
    st.overrideA[2] = {0, 0x77};
    st.overrideB[2] = {1, 0x37};
    st.overrideC[0] = {1, 0xC5};
    st.overrideC[1] = {1, 0x3A};
    st.overrideC[2] = {1, 0x2B};
    const sim::core::RunResult r = Call(s, OneLink(), [](TopologyContext* ctx) {
        ctx->selectedSpeed = 2;
        ProgramNodePorts(&ctx->nodes[0], reinterpret_cast<HostBlock*>(static_cast<std::uintptr_t>(ctx->hostBlock)));
    });
    const std::vector<Access> expected = {
        // W1: selector 0x06, the window value in 7:3 and bit 2
        R(phy, 0xE0, 0x12345678),
        W(phy, 0xE0, 0x12065678),
        R(phy, 0xF4, 0xFFFFFFFF),
        W(phy, 0xF4, 0xFFFFFFAF),
        // W2: selector 0x00, the constant for LinkSpeed 2 on a revision 5 socket
        R(phy, 0xE0, 0x12065678),
        W(phy, 0xE0, 0x12005678),
        W(phy, 0xF4, 0x00094848),
        // W3: selector 0x02, 0x142
        R(phy, 0xE0, 0x12005678),
        W(phy, 0xE0, 0x12025678),
        W(phy, 0xF4, 0x00000142),
        // overrideA: 21:14 = 0xAB, 13:10 = 5, pair 2 disabled
        R(phy, 0xA4, 0xFFFFFFFF),
        W(phy, 0xA4, 0xFFEAD7FF),
        // overrideB: 19:17 cleared, 16 set; amended pair 0 (1) and pair 1 (2); pair 2: 3:0 = 7
        R(phy, 0x94, 0xFFFFFFFF),
        W(phy, 0x94, 0xFFF1F2F7),
        // overrideC: 23:16 = 0xC5, 11:8 = 0xA, 3:0 = 0xB
        R(phy, 0x9C, 0),
        W(phy, 0x9C, 0x00C50A0B),
        // PhyControl: bit 23 (LinkSpeed 2), then bit 13, then bit 7
        R(phy, 0x6C, 0x00800000),
        W(phy, 0x6C, 0x00800000),
        R(phy, 0x6C, 0x00800000),
        W(phy, 0x6C, 0x00802000),
        R(phy, 0x6C, 0x00802000),
        W(phy, 0x6C, 0x00802080),
    };
    EXPECT_EQ(Accesses(r), expected);
    // Sub-step 0 (the port index), details 1 to 4.
    EXPECT_EQ(Status(r), (std::vector<std::uint32_t>{0x0000, 0x0001, 0x0002, 0x0003, 0x0004}));
}

TEST(Electricals, HubPortSequenceInOrder) {
    sim::scenario::Scenario s = support::BaseScenario();
    const Phy phy = HubPhy(0);
    SetDword(s, phy, 0x8A0, 0xAAAAAAAA);
    SetDword(s, phy, 0x8B4, 0x00110000);
    SetDword(s, phy, 0x840, 0x04000001);
    SetDword(s, phy, 0xA08, 0x000000F5);
    SetDword(s, phy, 0x984, 0xFFFFFFFF);
    SetDword(s, phy, 0x900, 0x00000003);
    SetDword(s, phy, 0xA40, 0x00000001);
    SetDword(s, phy, 0xA44, 0xFFFFFFFF);
    SpeedSettings& st = SettingsOf(s, 2, 0, 3);
    st.windowEnable = 1;
    st.windowValue = 0x3C;
    st.overrideA[0] = {1, 0xAB};
    st.overrideA[2] = {1, 0x5A};
    st.overrideC[1] = {1, 0x3A};
    st.overrideC[2] = {1, 0x2B};
    const sim::core::RunResult r = Call(s, OneLink(), [](TopologyContext* ctx) {
        ctx->selectedSpeed = 3;
        ProgramNodePorts(&ctx->nodes[2], reinterpret_cast<HostBlock*>(static_cast<std::uintptr_t>(ctx->hostBlock)));
    });
    const std::vector<Access> expected = {
        // H1: selector 0x05, the value in 4:0, bit 20 cleared
        R(phy, 0x8A0, 0xAAAAAAAA),
        W(phy, 0x8A0, 0xAA05AAAA),
        R(phy, 0x8B4, 0x00110000),
        W(phy, 0x8B4, 0x0001001C),
        // H2: selector 0x02, bit 16 cleared, bit 6 set, byte 0x840 OR 2
        R(phy, 0x8A0, 0xAA05AAAA),
        W(phy, 0x8A0, 0xAA02AAAA),
        R(phy, 0x8B4, 0x0001001C),
        W(phy, 0x8B4, 0x0000001C),
        R(phy, 0x8B4, 0x0000001C),
        W(phy, 0x8B4, 0x0000005C),
        {'r', 8, 0, 13, 0, 0x840, 0x01},
        {'w', 8, 0, 13, 0, 0x840, 0x03},
        // H3 (revision 0x13)
        R(phy, 0xA00, 0),
        W(phy, 0xA00, 0x08A07400),
        R(phy, 0xA08, 0xF5),
        W(phy, 0xA08, 0x85),
        W(phy, 0xA08, 0x45),
        W(phy, 0xA08, 0x05),
        R(phy, 0x984, 0xFFFFFFFF),
        W(phy, 0x984, 0xFFFCFFFF),
        R(phy, 0x900, 3),
        W(phy, 0x900, 0x01000003),
        W(phy, 0x900, 0x02000003),
        W(phy, 0x900, 0x03000003),
        R(phy, 0xA40, 1),
        W(phy, 0xA40, 0x1D),
        R(phy, 0xA44, 0xFFFFFFFF),
        W(phy, 0xA44, 0xC867FFFF),
        // overrides at the hub offsets; overrideC pairs 1 and 2 six bits wide; no amendment
        R(phy, 0x864, 0),
        W(phy, 0x864, 0x002AC05A),
        R(phy, 0x854, 0),
        W(phy, 0x854, 0x00010000),
        R(phy, 0x85C, 0),
        W(phy, 0x85C, 0x00003A2B),
        // PhyControl at 0x82C
        R(phy, 0x82C, 0),
        W(phy, 0x82C, 0x00800000),
        R(phy, 0x82C, 0x00800000),
        W(phy, 0x82C, 0x00802000),
        R(phy, 0x82C, 0x00802000),
        W(phy, 0x82C, 0x00802080),
    };
    EXPECT_EQ(Accesses(r), expected);
    // The hub's overrideB pairs are the caller's, unchanged.
    const SpeedSettings& after = support::Block(r).groups[2].port[0].speed[2];
    EXPECT_EQ(after.overrideB[0].enable, 0);
    EXPECT_EQ(after.overrideB[1].enable, 0);
}

// The constant behind selector 0x00 of the socket window.
struct WindowCase {
    std::uint16_t device;
    std::uint8_t revision;
    std::uint8_t profile;
    std::uint8_t speed;
    std::uint32_t constant;
};

class SocketWindowConstant : public testing::TestWithParam<WindowCase> {};

TEST_P(SocketWindowConstant, DependsOnSpeedDeviceAndProfile) {
    const WindowCase& c = GetParam();
    sim::scenario::Scenario s = support::BaseScenario();
    support::Block(s).electricalProfile = c.profile;
    Topology t = OneLink();
    t.socketDevice[0] = c.device;
    t.socketRevision[0] = c.revision;
    const sim::core::RunResult r = Call(s, t, [&](TopologyContext* ctx) {
        ctx->selectedSpeed = c.speed;
        ProgramNodePorts(&ctx->nodes[0], reinterpret_cast<HostBlock*>(static_cast<std::uintptr_t>(ctx->hostBlock)));
    });
    EXPECT_EQ(Writes(r, SocketPhy(0, 0), 0xF4), (std::vector<std::uint32_t>{c.constant, 0x142}));
}

// The middle digits depend on the speed: 0x9444x for LinkSpeed 1 and 0x9484x otherwise, including
// 0. The last digit depends on the socket. Device 0x2C4x gives 8 from revision 5 up, D at revision
// 4 with profile 2, and A in the remaining rows. Device 0x2C7x gives 8 whatever its revision and
// profile, and 0x2C50 gives A even at revision 5.
INSTANTIATE_TEST_SUITE_P(Table, SocketWindowConstant,
                         testing::Values(WindowCase{0x2C40, 3, 2, 1, 0x9444A}, WindowCase{0x2C40, 3, 2, 2, 0x9484A},
                                         WindowCase{0x2C40, 4, 2, 1, 0x9444D}, WindowCase{0x2C40, 4, 2, 3, 0x9484D},
                                         WindowCase{0x2C4F, 4, 2, 1, 0x9444D}, WindowCase{0x2C40, 4, 0, 1, 0x9444A},
                                         WindowCase{0x2C40, 4, 0, 2, 0x9484A}, WindowCase{0x2C40, 5, 2, 1, 0x94448},
                                         WindowCase{0x2C40, 9, 0, 2, 0x94848}, WindowCase{0x2C70, 0, 0, 1, 0x94448},
                                         WindowCase{0x2C75, 4, 2, 3, 0x94848}, WindowCase{0x2C50, 5, 0, 1, 0x9444A},
                                         WindowCase{0x2C40, 5, 0, 0, 0x94848}));

// The hub revision gates: H3 from 0x10, offset 0xB48 OR 0x12 from 0x13 (else 0x10).
struct GateCase {
    std::uint8_t revision;
    bool sequence;
    std::uint32_t b48;
};

class HubRevisionGates : public testing::TestWithParam<GateCase> {};

TEST_P(HubRevisionGates, SequenceAndOffsetB48) {
    const GateCase& c = GetParam();
    sim::scenario::Scenario s = support::BaseScenario();
    for (unsigned p = 0; p < 2; ++p) SetDword(s, HubPhy(p), 0xB48, 0x00000101);
    Topology t;
    t.hubRevision = c.revision;
    t.hubPortActive[1] = false;
    const sim::core::RunResult r = Call(s, t, [](TopologyContext* ctx) {
        ctx->selectedSpeed = 1;
        ProgramLinkElectricals(ctx);
    });
    for (std::uint16_t off : {0xA00, 0xA08, 0x984, 0x900, 0xA40, 0xA44})
        EXPECT_EQ(AccessesTo(r, HubPhy(0), off).empty(), !c.sequence) << std::hex << off;
    EXPECT_EQ(AccessesTo(r, HubPhy(0), 0xB48),
              (std::vector<Access>{R(HubPhy(0), 0xB48, 0x101), W(HubPhy(0), 0xB48, 0x101 | c.b48)}));
    EXPECT_TRUE(AccessesOf(r, HubPhy(1)).empty()) << "the inactive hub port is not touched";
    // H2 on every revision.
    EXPECT_EQ(Writes(r, HubPhy(0), 0x8B4).size(), 2u);
}

// 0x0F and 0x10 lie on the two sides of the first gate, 0x12 and 0x13 on the two sides of the
// second.
INSTANTIATE_TEST_SUITE_P(Revisions, HubRevisionGates,
                         testing::Values(GateCase{0x0F, false, 0x10}, GateCase{0x10, true, 0x10},
                                         GateCase{0x12, true, 0x10}, GateCase{0x13, true, 0x12},
                                         GateCase{0x14, true, 0x12}));

TEST(Electricals, EarlyHubGetsTheWindowValueButNotTheRevisionSequence) {
    sim::scenario::Scenario s = support::BaseScenario();
    SpeedSettings& st = SettingsOf(s, 2, 0, 1);
    st.windowEnable = 1;
    st.windowValue = 0x0B;
    Topology t = OneLink();
    t.hubRevision = 0x0F;
    const sim::core::RunResult r = Call(s, t, [](TopologyContext* ctx) {
        ctx->selectedSpeed = 1;
        ProgramNodePorts(&ctx->nodes[2], reinterpret_cast<HostBlock*>(static_cast<std::uintptr_t>(ctx->hostBlock)));
    });
    const Phy phy = HubPhy(0);
    EXPECT_EQ(Writes(r, phy, 0x8A0), (std::vector<std::uint32_t>{0x00050000, 0x00020000}));
    EXPECT_EQ(Writes(r, phy, 0x8B4), (std::vector<std::uint32_t>{0x0B, 0x0B, 0x4B}));
    for (std::uint16_t off : {0xA00, 0xA08, 0x984, 0x900, 0xA40, 0xA44})
        EXPECT_TRUE(AccessesTo(r, phy, off).empty()) << std::hex << off;
}

TEST(Electricals, WindowDisabledStillWritesTheFixedSelectors) {
    sim::scenario::Scenario s = support::BaseScenario();
    SettingsOf(s, 0, 0, 1).windowValue = 0x1F;  // windowEnable 0
    SettingsOf(s, 2, 0, 1).windowValue = 0x1F;
    const sim::core::RunResult r = Call(s, OneLink(), [](TopologyContext* ctx) {
        ctx->selectedSpeed = 1;
        ProgramLinkElectricals(ctx);
    });
    EXPECT_EQ(Writes(r, SocketPhy(0, 0), 0xE0), (std::vector<std::uint32_t>{0x00000000, 0x00020000}));
    EXPECT_EQ(Writes(r, SocketPhy(0, 0), 0xF4), (std::vector<std::uint32_t>{0x94448, 0x142}));
    EXPECT_EQ(AccessesTo(r, SocketPhy(0, 0), 0xE0).front(), R(SocketPhy(0, 0), 0xE0, 0)) << "0xE0 is read first";
    EXPECT_EQ(AccessesTo(r, SocketPhy(0, 0), 0xE0).size(), 5u);
    EXPECT_EQ(Writes(r, HubPhy(0), 0x8A0), (std::vector<std::uint32_t>{0x00020000}));
    EXPECT_EQ(Writes(r, HubPhy(0), 0x8B4), (std::vector<std::uint32_t>{0x0, 0x40}));
}

// The caller's overrideB pairs of a socket port, as the block reads afterwards.
struct AmendCase {
    const char* name;
    OverridePair pair0, pair1;
    OverridePair after0, after1;
    std::uint32_t bits19_16, bits11_8;
};

class OverrideBAmendment : public testing::TestWithParam<AmendCase> {};

TEST_P(OverrideBAmendment, ChangesTheCallersRecordInPlace) {
    const AmendCase& c = GetParam();
    sim::scenario::Scenario s = support::BaseScenario();
    for (unsigned sock = 0; sock < 2; ++sock)
        for (unsigned p = 0; p < 2; ++p) {
            SettingsOf(s, sock, p, 3).overrideB[0] = c.pair0;
            SettingsOf(s, sock, p, 3).overrideB[1] = c.pair1;
            SettingsOf(s, sock, p, 3).overrideB[2] = {0, 0x99};
        }
    const sim::core::HostBlockBytes before = [&] {
        sim::core::HostBlockBytes b{};
        std::memcpy(b.data(), s.host_block.data(), b.size());
        return b;
    }();
    const sim::core::RunResult r = Call(s, Topology{}, [](TopologyContext* ctx) {
        ctx->selectedSpeed = 3;
        ProgramLinkElectricals(ctx);
    });
    const HostBlock& b = support::Block(r);
    for (unsigned sock = 0; sock < 2; ++sock) {
        for (unsigned p = 0; p < 2; ++p) {
            const SpeedSettings& st = b.groups[sock].port[p].speed[2];
            EXPECT_EQ(st.overrideB[0].enable, c.after0.enable);
            EXPECT_EQ(st.overrideB[0].value, c.after0.value);
            EXPECT_EQ(st.overrideB[1].enable, c.after1.enable);
            EXPECT_EQ(st.overrideB[1].value, c.after1.value);
            EXPECT_EQ(st.overrideB[2].enable, 0);
            EXPECT_EQ(st.overrideB[2].value, 0x99);
            const std::uint32_t v = Writes(r, SocketPhy(sock, p), 0x94).at(0);
            EXPECT_EQ((v >> 16) & 0xF, c.bits19_16);
            EXPECT_EQ((v >> 8) & 0xF, c.bits11_8);
        }
    }
    // Nothing else of the options changed: only the socket ports' overrideB pairs 0 and 1 at LinkSpeed 3.
    for (std::size_t i = 0; i < 0x227; ++i) {
        bool amended = false;
        for (unsigned g = 0; g < 2; ++g)
            for (unsigned p = 0; p < 2; ++p) {
                const std::size_t at = 17 + g * 177 + p * 84 + 61 + 11;
                if (i >= at && i < at + 4) amended = true;
            }
        if (!amended) {
            EXPECT_EQ(r.block[i], before[i]) << "option byte " << i;
        }
    }
}

// Pair 0 is replaced by (1, 1) only when its enable byte is zero; any nonzero byte counts as
// enabled and is kept, as the 5 shows. Pair 1 becomes (1, 2) whatever it held. The block keeps the
// full 0x1B while the register field takes just its low digit, 0xB.
INSTANTIATE_TEST_SUITE_P(Pairs, OverrideBAmendment,
                         testing::Values(AmendCase{"Pair0Disabled", {0, 7}, {0, 0}, {1, 1}, {1, 2}, 1, 2},
                                         AmendCase{"Pair0Enabled", {1, 0x1B}, {1, 9}, {1, 0x1B}, {1, 2}, 0xB, 2},
                                         AmendCase{"Pair0EnableByteNonZero", {5, 0x03}, {0, 0}, {5, 3}, {1, 2}, 3, 2},
                                         AmendCase{"Pair1AnyValue", {0, 0}, {3, 0xF}, {1, 1}, {1, 2}, 1, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Electricals, PhyControlBit23BySpeed) {
    for (std::uint8_t speed : {1, 2, 3}) {
        for (std::uint32_t initial : {0x00000000u, 0x00800000u}) {
            sim::scenario::Scenario s = support::BaseScenario();
            SetDword(s, SocketPhy(0, 0), 0x6C, initial);
            SetDword(s, HubPhy(0), 0x82C, initial);
            const sim::core::RunResult r = Call(s, OneLink(), [&](TopologyContext* ctx) {
                ctx->selectedSpeed = speed;
                ProgramLinkElectricals(ctx);
            });
            const std::uint32_t bit23 = speed == 1 ? 0 : 0x00800000;
            for (const Phy& p : {SocketPhy(0, 0), HubPhy(0)}) {
                const std::uint16_t off = p.bus == kHubBus ? 0x82C : 0x6C;
                const std::vector<std::uint32_t> w = Writes(r, p, off);
                ASSERT_EQ(w.size(), 3u);
                EXPECT_EQ(w[0], bit23) << "speed " << unsigned(speed);
                EXPECT_EQ(w[2], bit23 | 0x2080);
            }
        }
    }
}

TEST(Electricals, StepsPhaseAndElectricalRequest) {
    sim::scenario::Scenario s = support::BaseScenario();
    support::Block(s).linkSetupEnable = 1;
    Topology t;
    t.linkReady = 0;
    const sim::core::RunResult r = Call(s, t, [](TopologyContext* ctx) {
        ctx->selectedSpeed = 2;
        ProgramLinkElectricals(ctx);
    });
    // Step 1; per socket port the port index as sub-step and details 1 to 4; step 2; the
    // same for the hub ports; phase 0xA9. A sub-step keeps the previous detail byte.
    const std::vector<std::uint32_t> expected = {
        0x010000, 0x010000, 0x010001, 0x010002, 0x010003, 0x010004, 0x010104, 0x010101, 0x010102, 0x010103, 0x010104,
        0x010004, 0x010001, 0x010002, 0x010003, 0x010004, 0x010104, 0x010101, 0x010102, 0x010103, 0x010104, 0x020000,
        0x020000, 0x020001, 0x020002, 0x020003, 0x020004, 0x020104, 0x020101, 0x020102, 0x020103, 0x020104, 0xA9000000,
    };
    EXPECT_EQ(Status(r), expected);
    EXPECT_EQ(support::ProgressCodes(r), (std::vector<std::uint8_t>{0xA9}));
    EXPECT_EQ(r.ResetRequest(), 0x86u);
    EXPECT_EQ(r.ResetKind(), 1);
}

TEST(Electricals, NoActivePortStillRequestsTheReset) {
    sim::scenario::Scenario s = support::BaseScenario();
    Topology t;
    t.hubPortActive[0] = t.hubPortActive[1] = false;
    t.crossLink = false;
    const sim::core::RunResult r = Call(s, t, [](TopologyContext* ctx) {
        ctx->selectedSpeed = 2;
        ProgramLinkElectricals(ctx);
    });
    EXPECT_TRUE(Accesses(r).empty()) << support::Describe(support::CfgWrites(r));
    EXPECT_EQ(Status(r), (std::vector<std::uint32_t>{0x010000, 0x020000, 0xA9000000}));
    EXPECT_EQ(r.ResetRequest(), 0x86u);
    EXPECT_EQ(r.ResetKind(), 1);
}

TEST(Electricals, WithoutSpeedNoOverridesAndNoAmendment) {
    sim::scenario::Scenario s = support::BaseScenario();
    for (unsigned g = 0; g < 3; ++g)
        for (unsigned p = 0; p < 2; ++p)
            for (unsigned sp = 1; sp <= 3; ++sp) {
                SpeedSettings& st = SettingsOf(s, g, p, sp);
                st.windowEnable = 1;
                st.windowValue = 0x1F;
                st.overrideA[0] = st.overrideB[0] = st.overrideC[0] = {1, 0x55};
            }
    std::vector<std::uint8_t> before(s.host_block.begin(), s.host_block.begin() + 0x227);
    for (std::uint8_t none : {0, 0x20, 4}) {
        const sim::core::RunResult r = Call(s, OneLink(), [&](TopologyContext* ctx) {
            ctx->selectedSpeed = none;
            ProgramLinkElectricals(ctx);
        });
        EXPECT_EQ(std::vector<std::uint8_t>(r.block.begin(), r.block.begin() + 0x227), before)
            << "the options are not amended";
        for (std::uint16_t off : {0xA4, 0x94, 0x9C})
            EXPECT_TRUE(AccessesTo(r, SocketPhy(0, 0), off).empty()) << std::hex << off;
        for (std::uint16_t off : {0x864, 0x854, 0x85C})
            EXPECT_TRUE(AccessesTo(r, HubPhy(0), off).empty()) << std::hex << off;
        // The window's value step reads only; the fixed steps run.
        EXPECT_EQ(AccessesTo(r, SocketPhy(0, 0), 0xE0).front(), R(SocketPhy(0, 0), 0xE0, 0));
        EXPECT_EQ(Writes(r, SocketPhy(0, 0), 0xE0), (std::vector<std::uint32_t>{0x00000000, 0x00020000}));
        EXPECT_EQ(Writes(r, SocketPhy(0, 0), 0xF4), (std::vector<std::uint32_t>{0x94848, 0x142}));
        EXPECT_EQ(Writes(r, HubPhy(0), 0x8A0), (std::vector<std::uint32_t>{0x00020000}));
        EXPECT_EQ(Writes(r, HubPhy(0), 0x6C).size(), 0u);
        EXPECT_EQ(Writes(r, SocketPhy(0, 0), 0x6C), (std::vector<std::uint32_t>{0, 0x2000, 0x2080}));
        EXPECT_EQ(Writes(r, HubPhy(0), 0x82C), (std::vector<std::uint32_t>{0, 0x2000, 0x2080}));
        EXPECT_EQ(Writes(r, HubPhy(0), 0xB48), (std::vector<std::uint32_t>{0x12}));
        EXPECT_EQ(r.ResetRequest(), 0x86u);
    }
}

}  // namespace
}  // namespace speedtest
