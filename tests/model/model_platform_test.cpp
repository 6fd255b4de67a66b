// The platform model on its own: power-on values derived from the
// description, the reset rules, the calibration status, faults, and the
// errors of a bad [platform] table.
#include "sim/model/model_platform.h"

#include <gtest/gtest.h>

#include "sim/core/host_engine.h"
#include "sim/model/make_platform.h"
#include "tests/model/support.h"

namespace {

using model_test::kBus0;
using model_test::kBus1;
using model_test::ModelScenario;
using sim::model::ModelPlatform;

// Offsets count bytes and widths count bits, so a call without a width reads the whole dword at
// off.
std::uint32_t Read(ModelPlatform& m, std::uint8_t bus, std::uint8_t dev, std::uint8_t fn, std::uint16_t off,
                   unsigned width = 32) {
    return m.ConfigRead(bus, dev, fn, off, width);
}

TEST(PowerOn, DerivesIdentitiesLinksRatiosNodeIdsAndStraps) {
    ModelPlatform m(ModelScenario(R"(
[platform.socket0]
device_id = 0x2C70
revision = 2
node_id = 0x2D
port0 = { min_ratio = 18, max_ratio = 22 }
[platform.socket1]
node_id = 3
[platform.hub]
revision = 0x12
strap_speed = 2
node_id = 5
)"));
    // Identities.
    EXPECT_EQ(Read(m, kBus0, 0, 0, 0x02, 16), 0x2C70u);
    EXPECT_EQ(Read(m, kBus0, 0, 0, 0x08, 8), 2u);
    EXPECT_EQ(Read(m, kBus1, 0, 0, 0x02, 16), 0x2C40u);
    EXPECT_EQ(Read(m, 0, 20, 0, 0x08, 8), 0x12u);
    for (auto [bus, dev, fn] :
         {std::tuple{kBus0, 2, 1}, {kBus0, 2, 5}, {std::uint8_t{0}, 13, 0}, {std::uint8_t{0}, 13, 1}}) {
        const std::uint32_t vendor = Read(m, bus, static_cast<std::uint8_t>(dev), static_cast<std::uint8_t>(fn), 0, 16);
        EXPECT_TRUE(vendor != 0 && vendor != 0xFFFF) << int(bus) << ":" << dev << "." << fn;
    }
    // Every cabled link is up at power-on but not ready (nothing programmed yet).
    EXPECT_EQ(Read(m, kBus0, 2, 1, 0x80) & 0x04000001, 1u);
    EXPECT_EQ(Read(m, 0, 13, 1, 0x840) & 0x04000001, 1u);
    EXPECT_EQ(Read(m, kBus0, 2, 1, 0x68) >> 8 & 7, 3u);
    EXPECT_EQ(Read(m, kBus0, 2, 1, 0x68) >> 12 & 7, 5u);
    // Ratios: current = the strap speed's ratio, then min and max.
    EXPECT_EQ(Read(m, kBus0, 2, 1, 0x50), 0x16120016u);
    EXPECT_EQ(Read(m, kBus1, 2, 5, 0x50), 0x18120016u);
    // Toward the hub: port 0 of each socket.
    EXPECT_EQ(Read(m, kBus0, 2, 0, 0x50) >> 31, 1u);
    EXPECT_EQ(Read(m, kBus0, 2, 4, 0x50) >> 31, 0u);
    // What the hub received: socket 0's id 0x2D = high 5, first nonzero byte at position 5.
    EXPECT_EQ(Read(m, 0, 16, 0, 0xCC) >> 8 & 0x7F, 5u);
    EXPECT_EQ(Read(m, 0, 16, 0, 0xD4), 0u);
    EXPECT_EQ(Read(m, 0, 16, 0, 0xD8), 0x00010000u);  // byte 5 = bits 23:16 of 0xD8
    EXPECT_EQ(Read(m, 0, 17, 0, 0xD4), 0x00000001u);  // socket 1's id 3: high 0, position 3 = bits 7:0
    EXPECT_EQ(Read(m, 0, 16, 1, 0x4C) >> 16 & 0x3F, 5u);
    // Straps, warm reset field, full topology.
    EXPECT_EQ(Read(m, 0, 20, 2, 0xD0) & 3, 1u);
    EXPECT_EQ(m.SpeedInForce(), 2);
    EXPECT_EQ(Read(m, kBus0, 0, 0, 0xC0), 0x03u);
    EXPECT_EQ(Read(m, 0, 20, 2, 0xD4) & 0x01000C00, 0u);
}

// Revision 0 flips only how the socket reports bit 26, not the state of the link. Code that reads
// the bit has to know the revision first: the same unready link reads 1 on socket 0 and 0 on
// socket 1, which keeps its default revision.
TEST(PowerOn, SocketRevisionZeroReportsTheReadyBitInverted) {
    ModelPlatform m(ModelScenario("[platform.socket0]\nrevision = 0\n"));
    EXPECT_EQ(Read(m, kBus0, 2, 1, 0x80) & 0x04000001, 0x04000001u);  // up, not ready: bit 26 reads 1
    EXPECT_EQ(Read(m, kBus1, 2, 1, 0x80) & 0x04000001, 0x00000001u);
}

// An absent socket gives all ones at the width asked for, 0xFFFF for 16 bits. The write must leave
// no trace, or the second read would return 0x1234.
TEST(PowerOn, AbsentSocketReadsAllOnesAndTakesNoWrite) {
    ModelPlatform m(ModelScenario("[platform.socket1]\npresent = false\n"));
    EXPECT_EQ(Read(m, kBus1, 0, 0, 0, 16), 0xFFFFu);
    m.ConfigWrite(kBus1, 2, 0, 0x80, 32, 0x1234);
    EXPECT_EQ(Read(m, kBus1, 2, 0, 0x80), 0xFFFFFFFFu);
    // Only the links of present sockets are cabled; one socket answering is a reduced topology anyway.
    EXPECT_EQ(Read(m, 0, 13, 1, 0x840) & 1, 0u);
    // Function 5 is socket 0's end of the link to socket 1. It has to be down as well, because a
    // link needs both of its sockets.
    EXPECT_EQ(Read(m, kBus0, 2, 5, 0x80) & 1, 0u);
}

struct TopologyCase {
    const char* links;
    std::uint32_t d4;  // bits 24, 11, 10 of D20:F2 0xD4
};

class HubTopologyReport : public testing::TestWithParam<TopologyCase> {};

// Naming any link in the links table replaces the default full cabling, so a link left out of a
// case is not cabled.
TEST_P(HubTopologyReport, FollowsTheCabling) {
    ModelPlatform m(ModelScenario(std::string("[platform.links]\n") + GetParam().links));
    EXPECT_EQ(Read(m, 0, 20, 2, 0xD4) & 0x01000C00, GetParam().d4);
}

// A socket linked to the hub sets its bit, 11 for socket 0 and 10 for socket 1, together with bit
// 24, but only while the direct socket link is missing. Both hub links alone give 0x01000C00. With
// the direct link present the field is 0, even when socket 1 has no hub link, as the last case
// shows.
INSTANTIATE_TEST_SUITE_P(Subsets, HubTopologyReport,
                         testing::Values(TopologyCase{"socket0-hub = {}\nsocket1-hub = {}\nsocket0-socket1 = {}\n", 0},
                                         TopologyCase{"socket0-hub = {}\nsocket1-hub = {}\n", 0x01000C00},
                                         TopologyCase{"socket0-hub = {}\n", 0x01000800},
                                         TopologyCase{"socket1-hub = {}\n", 0x01000400},
                                         TopologyCase{"socket0-hub = {}\nsocket0-socket1 = {}\n", 0}));

TEST(RawRegisters, OverrideDerivedValuesAndPinStatusRegistersAcrossResets) {
    sim::scenario::Scenario s = ModelScenario("");
    s.dwords.push_back({kBus0, 0, 0, 0xC0, 0x00001100});  // a programmed register: power-on value only
    s.dwords.push_back({kBus0, 2, 1, 0x80, 0x04000001});  // a status register: pinned
    ModelPlatform m(s);
    EXPECT_EQ(Read(m, kBus0, 0, 0, 0xC0), 0x1100u);
    EXPECT_EQ(Read(m, kBus0, 2, 1, 0x80), 0x04000001u);
    m.ConfigWrite(kBus0, 0, 0, 0xC0, 32, 0x2200);
    m.ConfigWrite(kBus0, 2, 1, 0x80, 32, 0);
    m.Reset(2);
    EXPECT_EQ(Read(m, kBus0, 0, 0, 0xC0), 0x2200u);
    EXPECT_EQ(Read(m, kBus0, 2, 1, 0x80), 0x04000001u);
}

TEST(Reset, KeepsProgrammedRegistersAndRecomputesStatus) {
    ModelPlatform m(ModelScenario(""));
    m.ConfigWrite(kBus0, 2, 1, 0x9C, 32, 0x00AB0000);  // programmed
    m.ConfigWrite(0, 20, 1, 0x9C, 32, 0xA4060000);     // the status scratch register
    // The value sets bit 26 and clears bit 0, the opposite of the link's real state. The reset
    // must therefore correct both, turning 0xFFFFFFFE into 0xFBFFFFFF, while the other thirty bits
    // stay as written.
    m.ConfigWrite(kBus0, 2, 1, 0x80, 32, 0xFFFFFFFE);  // link status: bits 26 and 0 are the hardware's
    m.ConfigWrite(0, 13, 0, 0x820, 32, 0x12340000);    // hub error bits
    m.Reset(2);
    EXPECT_EQ(Read(m, kBus0, 2, 1, 0x9C), 0x00AB0000u);
    EXPECT_EQ(Read(m, 0, 20, 1, 0x9C), 0xA4060000u);
    EXPECT_EQ(Read(m, kBus0, 2, 1, 0x80), 0xFBFFFFFFu);  // other bits as written, up again, not ready
    EXPECT_EQ(Read(m, 0, 13, 0, 0x820), 0u);
}

// Programs both ends of the socket 0 to hub link the way the electrical
// programming does: PhyControl bits 7 and 13, bit 23 for speeds 2 and 3, and
// the ratio in the socket end's phy 0x54.
void Program(ModelPlatform& m, std::uint8_t speed, std::uint8_t ratio) {
    // Speed 3 gives 0x00802080 and speed 1 gives 0x00002080. Both ends get the same control value,
    // and the model looks at it only at the next reset, so callers must reset before they expect
    // the link to be ready.
    const std::uint32_t ctl = (1u << 7) | (1u << 13) | (speed >= 2 ? 1u << 23 : 0);
    m.ConfigWrite(kBus0, 2, 1, 0x6C, 32, ctl);
    m.ConfigWrite(0, 13, 0, 0x82C, 32, ctl);
    m.ConfigWrite(kBus0, 2, 1, 0x54, 32, ratio);
}

// Strap speed and programmed speed are separate so that a case can make them disagree. The ratio
// is separate too, so each condition can fail alone.
struct ReadyCase {
    const char* name;
    std::uint8_t strap_speed;       // speed in force
    std::uint8_t programmed_speed;  // what the PhyControl bits were set for
    std::uint8_t ratio;             // written to phy 0x54
    bool ready;
};

class LinkReadyAfterReset : public testing::TestWithParam<ReadyCase> {};

TEST_P(LinkReadyAfterReset, OnlyWhenProgrammedForTheSpeedInForce) {
    const ReadyCase& c = GetParam();
    ModelPlatform m(ModelScenario("[platform.hub]\nstrap_speed = " + std::to_string(c.strap_speed) + "\n"));
    Program(m, c.programmed_speed, c.ratio);
    // This check comes before the reset on purpose: were the bit already set here, the later check
    // could not show that the reset made the link ready.
    EXPECT_EQ(Read(m, kBus0, 2, 1, 0x80) >> 26 & 1, 0u) << "programming takes effect only at a reset";
    m.Reset(2);
    EXPECT_EQ((Read(m, kBus0, 2, 1, 0x80) >> 26 & 1) != 0, c.ready);
    EXPECT_EQ((Read(m, 0, 13, 0, 0x840) >> 26 & 1) != 0, c.ready);
    // The field in bits 10:8 reads 7 on a ready link and 3 on one that is merely up. A link that
    // fails to become ready still stays up, as the next check requires.
    EXPECT_EQ(Read(m, kBus0, 2, 1, 0x68) >> 8 & 7, c.ready ? 7u : 3u);
    EXPECT_EQ(Read(m, kBus0, 2, 1, 0x80) & 1, 1u);
    // The order of Links() is fixed: 0 is socket 0 to hub, 1 is socket 1 to hub and 2 is socket to
    // socket. The text in why gives the reason when a case fails.
    EXPECT_EQ(m.Links()[0].ready, c.ready) << m.Links()[0].why;
    // The other links were not programmed.
    EXPECT_FALSE(m.Links()[1].ready);
}

// The matching ratios are 18, 22 and 24 for speeds 1, 2 and 3. The failing cases break one
// condition each: ratio 22 at speed 3, bit 23 set at speed 1, and bit 23 missing at speed 2
// although its ratio 22 is right.
INSTANTIATE_TEST_SUITE_P(Cases, LinkReadyAfterReset,
                         testing::Values(ReadyCase{"speed3", 3, 3, 24, true}, ReadyCase{"speed1", 1, 1, 18, true},
                                         ReadyCase{"wrong_ratio", 3, 3, 22, false},
                                         ReadyCase{"fast_bit_for_speed1", 1, 3, 18, false},
                                         ReadyCase{"no_fast_bit_for_speed2", 2, 1, 22, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// With no strap_speed given the model starts at speed 1, hence ratio 18.
TEST(SpeedChange, MovesTheStrapsAndTheSocketsCurrentRatio) {
    ModelPlatform m(ModelScenario(""));
    EXPECT_EQ(Read(m, kBus0, 2, 1, 0x50) & 0x7F, 18u);
    m.ConfigWrite(0, 20, 2, 0xD0, 32, 0xABCD0000);  // the other bits of the strap register stay
    // The arguments are the new speed and the boot number. Speed 3 is stored as 2 in the two strap
    // bits, so 0xABCD0000 becomes 0xABCD0002.
    m.SpeedChange(3, 2);
    EXPECT_EQ(Read(m, 0, 20, 2, 0xD0), 0xABCD0002u);
    // The new ratio reaches all four socket ports, including the two of the socket-to-socket link,
    // and not only those facing the hub.
    for (auto [bus, fn] : {std::pair{kBus0, 1}, {kBus0, 5}, {kBus1, 1}, {kBus1, 5}})
        EXPECT_EQ(Read(m, bus, 2, static_cast<std::uint8_t>(fn), 0x50) & 0x7F, 24u);
    EXPECT_EQ(m.SpeedInForce(), 3);
}

// Speed 3 needs ratio 24, above the maximum of 22 set for socket 1's port 1. One unsuitable end is
// enough to take the link down, so socket 0's port, which does support 24, reads down as well.
TEST(SpeedChange, ToARatioAPortDoesNotSupportLeavesItsLinkDown) {
    ModelPlatform m(ModelScenario("[platform.socket1]\nport1 = { min_ratio = 18, max_ratio = 22 }\n"));
    m.SpeedChange(3, 2);
    EXPECT_EQ(Read(m, kBus1, 2, 5, 0x80) & 1, 0u);
    EXPECT_EQ(Read(m, kBus0, 2, 5, 0x80) & 1, 0u);
    EXPECT_NE(m.Links()[2].why.find("outside socket1 port 1's range 18..22"), std::string::npos) << m.Links()[2].why;
}

// The setting is what the socket port holds; the status and error_a are what the hub end then
// reports for it.
struct CalibrationCase {
    std::uint8_t setting;
    std::uint8_t status;
    std::uint32_t error_a;
};

class CalibrationStatus : public testing::TestWithParam<CalibrationCase> {};

TEST_P(CalibrationStatus, FollowsTheSettingTheSocketPortHolds) {
    ModelPlatform m(
        ModelScenario("[platform.links]\nsocket0-hub = { calibration_window = [0x70, 0x8C], edge_errors = [7, 9] }\n"));
    m.ConfigWrite(0, 13, 0, 0x860, 32, 0x00123456);
    m.ConfigWrite(kBus0, 2, 1, 0x9C, 32, 0x11000022u | static_cast<std::uint32_t>(GetParam().setting) << 16);
    EXPECT_EQ(Read(m, 0, 13, 0, 0x860), static_cast<std::uint32_t>(GetParam().status) << 24 | 0x123456u);
    EXPECT_EQ(Read(m, 0, 13, 0, 0x863, 8), GetParam().status);
    EXPECT_EQ(Read(m, 0, 13, 0, 0xA10), GetParam().error_a);
}

// The window 0x70 to 0x8C includes both ends and gives 0x40 with no errors. Up to 0x10 outside it
// the status names the side, 0x50 above and 0x30 below, with the configured 7 errors. One step
// further, at 0x9D or 0x5F, the status is 0x20 and the count 0xFFFF.
INSTANTIATE_TEST_SUITE_P(Window, CalibrationStatus,
                         testing::Values(CalibrationCase{0x70, 0x40, 0}, CalibrationCase{0x80, 0x40, 0},
                                         CalibrationCase{0x8C, 0x40, 0}, CalibrationCase{0x90, 0x50, 7},
                                         CalibrationCase{0x9C, 0x50, 7}, CalibrationCase{0x9D, 0x20, 0xFFFF},
                                         CalibrationCase{0x60, 0x30, 7}, CalibrationCase{0x5F, 0x20, 0xFFFF},
                                         CalibrationCase{0x00, 0x20, 0xFFFF}));

// A down link reads 0, which differs from the 0x20 of a setting far outside the window, so the two
// cases can be told apart.
TEST(CalibrationStatus, ADownLinkReportsNothing) {
    ModelPlatform m(ModelScenario("[[platform.faults]]\ntype = \"link_never_trains\"\nlink = \"socket1-hub\"\n"));
    EXPECT_EQ(Read(m, 0, 13, 1, 0x860), 0u);
    EXPECT_EQ(Read(m, 0, 13, 1, 0x840) & 1, 0u);
    // The two registers are joined with OR so that a byte received at any position would make the
    // result nonzero.
    EXPECT_EQ(Read(m, 0, 17, 0, 0xD4) | Read(m, 0, 17, 0, 0xD8), 0u) << "nothing received over a down link";
}

TEST(Faults, StuckBitHoldsAgainstWritesAndResets) {
    ModelPlatform m(ModelScenario(
        "[[platform.faults]]\ntype = \"stuck_bit\"\nregister = [0xFF, 2, 1, 0x6C]\nbit = 7\nvalue = 0\n"
        "[[platform.faults]]\ntype = \"stuck_bit\"\nregister = [0xFF, 2, 1, 0x6C]\nbit = 1\nvalue = 1\n"));
    EXPECT_EQ(Read(m, kBus0, 2, 1, 0x6C), 0x2u);
    m.ConfigWrite(kBus0, 2, 1, 0x6C, 32, 0xFFFFFF00);
    EXPECT_EQ(Read(m, kBus0, 2, 1, 0x6C), 0xFFFFFF02u);
    m.ConfigWrite(kBus0, 2, 1, 0x6C, 8, 0x80);
    EXPECT_EQ(Read(m, kBus0, 2, 1, 0x6C, 8), 0x02u);
    m.Reset(2);
    EXPECT_EQ(Read(m, kBus0, 2, 1, 0x6C) & 0x82, 0x2u);
}

TEST(Faults, DeviceStopsAnsweringAfterItsBoot) {
    ModelPlatform m(
        ModelScenario("[[platform.faults]]\ntype = \"stops_answering\"\nnode = \"socket1\"\nafter_boot = 2\n"));
    m.Reset(2);
    EXPECT_EQ(Read(m, kBus1, 0, 0, 0, 16), 0x1E1Eu);
    const std::vector<std::uint8_t> boot2 = m.Snapshot();
    m.Reset(3);
    EXPECT_EQ(Read(m, kBus1, 0, 0, 0, 16), 0xFFFFu);
    EXPECT_EQ(Read(m, 0, 13, 1, 0x840) & 1, 0u) << "its links go down";
    EXPECT_EQ(m.Links()[1].why, "socket1 does not answer");
    EXPECT_NE(m.Snapshot(), boot2);
}

TEST(Faults, TheStrapsHoldAndMoveWhileTheHubDoesNotAnswer) {
    // The straps are the board's: a silent hub reads all ones, yet they still select the speed in force, and
    // the caller's speed change still moves them. The link between the sockets trains at that speed.
    ModelPlatform m(ModelScenario("[[platform.faults]]\ntype = \"stops_answering\"\nnode = \"hub\"\nafter_boot = 1\n"));
    m.Reset(2);
    EXPECT_EQ(Read(m, 0, 20, 2, 0xD0), 0xFFFFFFFFu);
    EXPECT_EQ(m.SpeedInForce(), 1);
    EXPECT_TRUE(m.Links()[2].up) << m.Links()[2].why;
    EXPECT_EQ(m.Links()[0].why, "hub does not answer");
    m.SpeedChange(3, 3);
    EXPECT_EQ(m.SpeedInForce(), 3);
    EXPECT_EQ(Read(m, kBus0, 2, 5, 0x50) & 0x7F, 24u);
}

TEST(RawRegisters, APinnedRecomputedRegisterComesBackWholeAtEveryReset) {
    // Not only the bits the model names (0x7700 of the link state register): the whole listed dword.
    sim::scenario::Scenario s = ModelScenario("");
    s.dwords.push_back({kBus0, 2, 1, 0x68, 0x12345678});
    ModelPlatform m(s);
    EXPECT_EQ(Read(m, kBus0, 2, 1, 0x68), 0x12345678u);
    m.ConfigWrite(kBus0, 2, 1, 0x68, 32, 0);
    m.Reset(2);
    EXPECT_EQ(Read(m, kBus0, 2, 1, 0x68), 0x12345678u);
}

TEST(RawRegisters, ProgrammingTheyListMakesALinkReadyInTheFirstBoot) {
    // [registers] replaces power-on values before the links first train: a link whose ends they program for
    // the speed in force comes up ready in boot 1, as after a reset.
    sim::scenario::Scenario s = ModelScenario("");
    const std::uint32_t ctl = (1u << 7) | (1u << 13);
    s.dwords.push_back({kBus0, 2, 1, 0x6C, ctl});
    s.dwords.push_back({kBus0, 2, 1, 0x54, 18});
    s.dwords.push_back({0, 13, 0, 0x82C, ctl});
    ModelPlatform m(s);
    EXPECT_TRUE(m.Links()[0].ready) << m.Links()[0].why;
    EXPECT_EQ(Read(m, 0, 13, 0, 0x840) >> 26 & 1, 1u);
    EXPECT_EQ(Read(m, kBus0, 2, 1, 0x68) >> 8 & 7, 7u);
    EXPECT_FALSE(m.Links()[1].ready);
}

TEST(RawRegisters, DefaultByteFillsWhatTheModelDoesNotDerive) {
    // Every register the model does not derive, and the unnamed bits of those it derives bit by bit, read
    // default_byte; a register it derives whole does not.
    ModelPlatform m(ModelScenario("[registers]\ndefault_byte = 0xFF\n"));
    EXPECT_EQ(Read(m, kBus0, 2, 1, 0x6C), 0xFFFFFFFFu);            // PhyControl: not derived
    EXPECT_EQ(Read(m, kBus0, 2, 1, 0x68), 0xFFFF88FFu | 0x5300u);  // state 3 (up), capabilities 5
    EXPECT_EQ(Read(m, kBus0, 2, 1, 0x50), 0x18120012u);            // derived whole
    EXPECT_EQ(Read(m, 0, 16, 0, 0xCC), 0u);                        // the received registers too
}

TEST(MakePlatform, ChoosesTheModelForAPlatformTable) {
    const sim::scenario::Scenario s = ModelScenario("");
    EXPECT_NE(dynamic_cast<ModelPlatform*>(sim::model::MakePlatform(s).get()), nullptr);
    sim::scenario::Scenario raw = s;
    raw.platform.reset();
    EXPECT_EQ(dynamic_cast<ModelPlatform*>(sim::model::MakePlatform(raw).get()), nullptr);
}

struct BadCase {
    const char* toml;
    std::uint8_t socket0_bus;  // nonzero: replaces socket0Bus
    const char* expected;      // part of the message
};

class BadPlatform : public testing::TestWithParam<BadCase> {};

TEST_P(BadPlatform, IsRefusedNamingFileLineAndKey) {
    const BadCase& c = GetParam();
    try {
        ModelPlatform m(ModelScenario(c.toml, "", c.socket0_bus != 0 ? c.socket0_bus : model_test::kBus0));
        FAIL() << "accepted: " << c.toml;
    } catch (const sim::scenario::ScenarioError& e) {
        EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
        EXPECT_EQ(std::string(e.what()).rfind("test.toml:", 0), 0u) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadPlatform,
    testing::Values(
        BadCase{"colour = 1\n", 0, ":10: platform.colour: unknown key"},
        BadCase{"[platform.socket0]\nrevision = 256\n", 0, ":11: platform.socket0.revision: value 256 is out of range"},
        BadCase{"[platform.socket0]\nport1 = { min_ratio = 24, max_ratio = 18 }\n", 0,
                "platform.socket0.port1: min_ratio is above max_ratio"},
        BadCase{"[platform.socket0]\nport0 = { max_ratio = 128 }\n", 0, "platform.socket0.port0.max_ratio: value 128"},
        BadCase{"[platform.socket1]\nnode_id = 64\n", 0, "platform.socket1.node_id: value 64 is out of range"},
        BadCase{"[platform.socket1]\nnode_id = 0\n", 0,
                ":11: platform.socket1.node_id: the two sockets have the same node id"},
        BadCase{"[platform.socket0]\ndevice_id = 0xFFFF\n", 0, ":11: platform.socket0.device_id: 0 and 0xffff"},
        BadCase{"[platform.hub]\nstrap_speed = 0\n", 0, "platform.hub.strap_speed: value 0 is out of range (1 to 3)"},
        BadCase{"[platform.links]\nsocket0-socket2 = {}\n", 0, "platform.links.socket0-socket2: unknown link"},
        BadCase{"[platform.socket1]\npresent = false\n[platform.links]\nsocket1-hub = {}\n", 0,
                "platform.links.socket1-hub: the link ends at a socket that is not present"},
        BadCase{"[platform.links]\nsocket0-hub = { calibration_window = [0x90, 0x80] }\n", 0,
                "calibration_window: low is above high"},
        BadCase{"[platform.links]\nsocket0-socket1 = { calibration_window = [0x10, 0x80] }\n", 0,
                "only a socket-to-hub link is calibrated"},
        BadCase{"boot_socket = 1\n[platform.socket1]\npresent = false\n", 0,
                ":10: platform.boot_socket: socket 1 runs the module"},
        BadCase{"[[platform.faults]]\ntype = \"gremlin\"\n", 0, "platform.faults.type: expected \"link_never_trains\""},
        BadCase{"[[platform.faults]]\ntype = \"link_never_trains\"\n", 0,
                ":10: platform.faults.link: absent; a link_never_trains fault needs it"},
        BadCase{"[[platform.faults]]\nbit = 1\n", 0, ":10: platform.faults.type: absent; every fault names its type"},
        BadCase{"[platform.socket0]\nrevision = 5\nnode_id = 1\n", 0,
                ":12: platform.socket0.node_id: the two sockets have the same node id"},
        BadCase{"[platform.socket0]\npresent = false\n", 0, ":11: platform.boot_socket: socket 0 runs the module"},
        BadCase{"[[platform.faults]]\ntype = \"stuck_bit\"\nregister = [0, 20, 2, 0xD2]\nbit = 1\nvalue = 1\n", 0,
                "offset must be a multiple of 4"},
        BadCase{"[[platform.faults]]\ntype = \"stuck_bit\"\nregister = [0, 20, 2, 0xD0]\nbit = 32\nvalue = 1\n", 0,
                "platform.faults.bit: value 32"},
        BadCase{"[[platform.faults]]\ntype = \"stops_answering\"\nnode = \"hub\"\nafter_boot = 0\n", 0,
                "platform.faults.after_boot: value 0"},
        BadCase{
            "[[platform.faults]]\ntype = \"stops_answering\"\nnode = \"hub\"\nafter_boot = 2\nlink = \"socket0-hub\"\n",
            0, "platform.faults.link: unknown key for a stops_answering fault"},
        BadCase{"[platform.links]\nsocket0-hub = {}\n[[platform.faults]]\ntype = \"link_never_ready\"\nlink = "
                "\"socket1-hub\"\n",
                0, ":14: platform.faults.link: the faulty link socket1-hub is not cabled"},
        BadCase{"", 1, ":6: host_block.socket0Bus: the platform model keeps the socket buses apart"},
        // The socket that runs the module cannot stop answering, as it cannot be absent.
        BadCase{"[[platform.faults]]\ntype = \"stops_answering\"\nnode = \"socket0\"\nafter_boot = 1\n", 0,
                ":12: platform.faults.node: socket 0 runs the module, so it cannot stop answering"},
        BadCase{
            "boot_socket = 1\n[[platform.faults]]\ntype = \"stops_answering\"\nnode = \"socket1\"\nafter_boot = 3\n", 0,
            ":13: platform.faults.node: socket 1 runs the module, so it cannot stop answering"},
        // A fault on a socket that is not present could have no effect.
        BadCase{
            "[platform.socket1]\npresent = false\n[[platform.faults]]\ntype = \"stops_answering\"\nnode = \"socket1\"\n"
            "after_boot = 1\n",
            0, ":14: platform.faults.node: socket1 is not present"},
        BadCase{"[platform.socket1]\npresent = false\n[[platform.faults]]\ntype = \"stuck_bit\"\n"
                "register = [0xFE, 2, 1, 0x6C]\nbit = 3\nvalue = 1\n",
                0, ":14: platform.faults.register: bus 0xfe is socket1's; socket1 is not present"},
        BadCase{"[[platform.faults]]\ntype = \"stops_answering\"\nnode = \"hub\"\nafter_boot = 1001\n", 0,
                ":13: platform.faults.after_boot: value 1001 is out of range (1 to 1000)"},
        BadCase{"[registers]\ndwords = [[0, 20, 2, 0xD0, 1], [0, 20, 2, 0xD0, 2]]\n", 0,
                ":11: registers.dwords: register 00:14.2 0d0 is listed twice"}));

// The [cpu] and [platform] views of the boot socket are one: what would split
// them is refused naming both keys, what agrees runs with the id as given.
struct BootSocketCase {
    const char* cpu;
    const char* platform;
    const char* refused;  // part of the message; "" when accepted
};

class BootSocket : public testing::TestWithParam<BootSocketCase> {};

TEST_P(BootSocket, IsOneSocketInBothViews) {
    const BootSocketCase& c = GetParam();
    const std::string text = std::string("name = \"t\"\n[cpu]\n") + c.cpu +
                             "\n[host_block]\nconfigBase = 0xE0000000\nsocket0Bus = 0xFF\nlinkSetupEnable = 1\n"
                             "[platform]\n" +
                             c.platform;
    if (*c.refused != 0) {
        try {
            sim::scenario::ParseScenario(text, "test.toml");
            FAIL() << "accepted:\n" << text;
        } catch (const sim::scenario::ScenarioError& e) {
            EXPECT_NE(std::string(e.what()).find(c.refused), std::string::npos) << e.what();
        }
        return;
    }
    const sim::scenario::Scenario s = sim::scenario::ParseScenario(text, "test.toml");
    ModelPlatform m(s);
    const sim::core::RunResult r = sim::core::RunHostEngine(s, m);
    // The module reads the id the scenario gives and numbers itself from the boot socket it names.
    std::optional<std::uint64_t> id;
    for (const sim::core::Event& e : r.events)
        if (e.kind == sim::core::EventKind::kMem && e.dir == 'r' && !id) id = e.value;
    ASSERT_TRUE(id.has_value());
    const unsigned boot = s.platform->boot_socket.value_or(0);
    EXPECT_EQ(((*id >> 24) >> s.cpu.topology_shift) & 1, boot);
    if (s.cpu.apic_id_line > 0) {
        EXPECT_EQ(*id, s.cpu.apic_id_register);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BootSocket,
    testing::Values(BootSocketCase{"topology_shift = 0\napic_id_register = 0x01000000", "",
                                   "test.toml:4: cpu.apic_id_register: 0x01000000 names socket 1 (bit 0 of the id, "
                                   "cpu.topology_shift 0), but platform.boot_socket is 0 (absent: socket 0)"},
                    BootSocketCase{"topology_shift = 1\napic_id_register = 0", "boot_socket = 1",
                                   "test.toml:4: cpu.apic_id_register: 0x00000000 names socket 0 (bit 1 of the id, "
                                   "cpu.topology_shift 1), but platform.boot_socket is 1"},
                    BootSocketCase{"topology_shift = 8", "boot_socket = 1",
                                   "test.toml:9: platform.boot_socket: socket 1 cannot be the boot socket with "
                                   "cpu.topology_shift = 8 (line 3)"},
                    BootSocketCase{"topology_shift = 31", "boot_socket = 1", "cpu.topology_shift = 31"},
                    BootSocketCase{
                        "topology_shift = 1\napic_base_msr = 0xE0100900", "",
                        "test.toml:4: cpu.apic_base_msr: the interrupt controller page 0xe0100000 lies in the "
                        "configuration window at host_block.configBase 0xe0000000"},
                    BootSocketCase{"topology_shift = 1\napic_id_register = 0x03000000", "boot_socket = 1", ""},
                    BootSocketCase{"topology_shift = 7\napic_id_register = 0x80000000", "boot_socket = 1", ""},
                    BootSocketCase{"topology_shift = 9\napic_id_register = 0xFF000000", "", ""},
                    BootSocketCase{"topology_shift = 1", "boot_socket = 1", ""}));

TEST(BootSocket, AValueSetAfterLoadingIsCheckedToAndNamedWithoutALine) {
    // As boot --set and a sweep change the table: the value has no line of the file to point at.
    sim::scenario::Scenario s = sim::scenario::ParseScenario(
        "name = \"t\"\n[cpu]\ntopology_shift = 8\n[host_block]\nconfigBase = 0xE0000000\nsocket0Bus = 0xFF\n"
        "[platform]\n",
        "test.toml");
    auto table = std::make_shared<toml::value>(*s.platform_table);  // copies share the parsed table
    table->as_table()["boot_socket"] = toml::value(1);
    s.platform_table = table;
    try {
        sim::scenario::Revalidate(s);
        FAIL() << "accepted";
    } catch (const sim::scenario::ScenarioError& e) {
        EXPECT_EQ(
            std::string(e.what()).rfind("test.toml: platform.boot_socket: socket 1 cannot be the boot socket with "
                                        "cpu.topology_shift = 8 (line 3)",
                                        0),
            0u)
            << e.what();
    }
}

TEST(RawForm, AnInterruptControllerPageInTheWindowIsServedThroughIt) {
    // Only the platform model needs the id to name its boot socket; the raw form keeps the documented layout.
    const sim::scenario::Scenario s = sim::scenario::ParseScenario(
        "name = \"t\"\n[cpu]\napic_base_msr = 0xE0100900\n[host_block]\nconfigBase = 0xE0000000\n", "test.toml");
    EXPECT_FALSE(s.platform.has_value());
}

}  // namespace
