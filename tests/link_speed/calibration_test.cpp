// Hub link calibration sweep: the steps, the early stop, the choice rules, the
// retrains and the bracketing hub and socket bits.
#include <gtest/gtest.h>

#include <map>

#include "link_speed/link_speed.h"
#include "tests/support/link_fixture.h"
#include "tests/support/run.h"

namespace speedtest {
namespace {

using linkinit::CalibrateHubLinks;

// The status has no default and must be given, while omitted error words are zero, so {0x40}
// describes a trained link without errors.
struct Trial {
    std::uint8_t status;
    std::uint32_t errorA = 0, errorB = 0;
};

// Hub port h is linked to socket h port 0. What its status and error registers
// read depends on the setting currently in that socket port's phy 0x9C 23:16;
// a setting without a script entry reads status 0x20 and no errors.
class SweepPlatform : public sim::core::RegisterFile {
public:
    explicit SweepPlatform(const sim::scenario::Scenario& s) : RegisterFile(s) {}
    std::map<std::uint8_t, Trial> script[2];

    std::uint32_t ConfigRead(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn, std::uint16_t off,
                             unsigned width) override {
        // The fn < 2 test also keeps the index into script within its two elements.
        if (bus == kHubBus && dev == 13 && fn < 2 && (off == 0x860 || off == 0xA10 || off == 0xA14)) {
            const Phy socket = SocketPhy(fn, 0);
            // The setting is taken from the register at the moment of the read, so the answer
            // follows the latest write to 0x9C without the platform tracking the sweep itself.
            const std::uint8_t setting = (Peek32(socket.bus, socket.dev, socket.fn, 0x9C) >> 16) & 0xFF;
            const auto found = script[fn].find(setting);
            const Trial t = found != script[fn].end() ? found->second : Trial{0x20};
            // The status sits in bits 31:24 above a nonzero filler, so status 0x40 reads
            // 0x40ABCDEF. Code that compared the whole dword instead of the top byte would not
            // match.
            if (off == 0x860) return static_cast<std::uint32_t>(t.status) << 24 | 0x00ABCDEF;
            return off == 0xA10 ? t.errorA : t.errorB;
        }
        return RegisterFile::ConfigRead(bus, dev, fn, off, width);
    }
};

// The settings written to a socket port's 0x9C bits 23:16, in order.
std::vector<std::uint8_t> Settings(const sim::core::RunResult& r, const Phy& p) {
    std::vector<std::uint8_t> out;
    for (std::uint32_t v : Writes(r, p, 0x9C)) out.push_back(static_cast<std::uint8_t>(v >> 16));
    return out;
}

// Sixteen settings going down in steps of 0x10, from 0xF0 at k = 0 to 0x00 at k = 15. A sweep that
// finds no status 0x40 writes exactly this list before its choice.
std::vector<std::uint8_t> FullSweep() {
    std::vector<std::uint8_t> v;
    for (int k = 0; k < 16; ++k) v.push_back(static_cast<std::uint8_t>(0xF0 - 0x10 * k));
    return v;
}

sim::scenario::Scenario Base() {
    sim::scenario::Scenario s = support::BaseScenario();
    for (unsigned sock = 0; sock < 2; ++sock) SetDword(s, SocketPhy(sock, 0), 0x9C, 0x12345678);
    return s;
}

TEST(Calibration, TrainedAtTheFirstStepKeepsTheSetting) {
    sim::scenario::Scenario s = Base();
    SetDword(s, HubPhy(0), 0xA10, 0x11);
    SweepPlatform platform(s);
    platform.script[0][0xF0] = {0x40, 0x1111, 0x2222};
    Topology t;
    t.socketPresent[1] = false;
    t.crossLink = false;
    t.hubPortActive[1] = false;
    const sim::core::RunResult r = Call(s, t, CalibrateHubLinks, &platform);
    const Phy sp = SocketPhy(0, 0), hp = HubPhy(0);
    const std::vector<Access> expected = {
        // opening: bit 5 of D20:F2 0x204 cleared
        R(0, 20, 2, 0x204, 0),
        W(0, 20, 2, 0x204, 0),
        // the sweep: PhyControl bit 3, setting 0xF0, retrain (the port and, as the boot socket's link, again)
        R(sp, 0x6C, 0),
        W(sp, 0x6C, 0x8),
        R(sp, 0x9C, 0x12345678),
        W(sp, 0x9C, 0x12F05678),
        R(hp, 0x82C, 0),
        W(hp, 0x82C, 1),
        R(hp, 0x82C, 1),
        W(hp, 0x82C, 1),
        R(hp, 0x860, 0x40ABCDEF),
        R(hp, 0xA10, 0x1111),
        R(hp, 0xA14, 0x2222),
        // closing: 0x108 without a read, then bit 5 set; the link function's bits 20:19
        W(0, 20, 2, 0x200, 0x108),
        R(0, 20, 2, 0x204, 0),
        W(0, 20, 2, 0x204, 0x20),
        R(kBus[0], 2, 0, 0x50, 0),
        W(kBus[0], 2, 0, 0x50, 0x180000),
    };
    EXPECT_EQ(Accesses(r), expected);
    const linkinit::CalibrationEntry* table = linkinit::CalibrationTable();
    EXPECT_EQ(table[0].setting, 0xF0);
    EXPECT_EQ(table[0].status, 0x40);
    EXPECT_EQ(support::Value(table[0].errorA), 0x1111u);
    EXPECT_EQ(support::Value(table[0].errorB), 0x2222u);
}

TEST(Calibration, TableIsZeroedBeforeEachPortsSweep) {
    // Socket 0's link sweeps all sixteen steps; socket 1's is trained at once.
    sim::scenario::Scenario s = Base();
    SweepPlatform platform(s);
    for (int k = 0; k < 16; ++k) platform.script[0][static_cast<std::uint8_t>(0xF0 - 0x10 * k)] = {0x10, 1, 2};
    platform.script[1][0xF0] = {0x40};
    const sim::core::RunResult r = Call(s, Topology{}, CalibrateHubLinks, &platform);
    std::vector<std::uint8_t> socket0 = FullSweep();
    socket0.push_back(0x41);
    EXPECT_EQ(Settings(r, SocketPhy(0, 0)), socket0);
    EXPECT_EQ(Settings(r, SocketPhy(1, 0)), (std::vector<std::uint8_t>{0xF0}));
    const linkinit::CalibrationEntry* table = linkinit::CalibrationTable();
    EXPECT_EQ(table[0].setting, 0xF0);
    EXPECT_EQ(table[0].status, 0x40);
    for (unsigned k = 1; k < linkinit::kCalibrationSteps; ++k) {
        EXPECT_EQ(table[k].setting, 0) << k;
        EXPECT_EQ(table[k].status, 0) << k;
        EXPECT_EQ(support::Value(table[k].errorA), 0u) << k;
        EXPECT_EQ(support::Value(table[k].errorB), 0u) << k;
    }
}

struct ChoiceCase {
    const char* name;
    std::map<std::uint8_t, Trial> script;
    std::vector<std::uint8_t> settings;  // written to 0x9C 23:16, in order
};

// The write list of a sweep that ran to its end: the sixteen steps, then one more write with the
// choice.
std::vector<std::uint8_t> SweepThen(std::uint8_t chosen) {
    std::vector<std::uint8_t> v = FullSweep();
    v.push_back(chosen);
    return v;
}

class CalibrationChoice : public testing::TestWithParam<ChoiceCase> {};

TEST_P(CalibrationChoice, FollowsTheTableRules) {
    const ChoiceCase& c = GetParam();
    sim::scenario::Scenario s = Base();
    SweepPlatform platform(s);
    platform.script[0] = c.script;
    Topology t;
    t.reducedTopology = 1;
    t.socketPresent[1] = false;
    t.hubPortActive[1] = false;
    const sim::core::RunResult r = Call(s, t, CalibrateHubLinks, &platform);
    EXPECT_EQ(Settings(r, SocketPhy(0, 0)), c.settings);
    // Other bits of 0x9C kept as read.
    for (std::uint32_t v : Writes(r, SocketPhy(0, 0), 0x9C)) EXPECT_EQ(v & 0xFF00FFFF, 0x12005678u);
    // One retrain per step, and one after a choice.
    const bool chose = c.settings.size() == 17;
    EXPECT_EQ(Writes(r, HubPhy(0), 0x82C).size(), c.settings.size());
    EXPECT_EQ(AccessesTo(r, HubPhy(0), 0x860).size(), chose ? 16u : c.settings.size());
    // The retrain after the choice comes last, after the choice's write.
    if (chose) {
        const std::vector<Access> all = Accesses(r);
        std::size_t lastSetting = 0, lastRetrain = 0, lastStatus = 0;
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (all[i].dir == 'w' && all[i].off == 0x9C) lastSetting = i;
            if (all[i].dir == 'w' && all[i].off == 0x82C) lastRetrain = i;
            if (all[i].off == 0x860) lastStatus = i;
        }
        EXPECT_LT(lastStatus, lastSetting);
        EXPECT_LT(lastSetting, lastRetrain);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CalibrationChoice,
    testing::Values(ChoiceCase{"Status30WithErrorAtEntry3",
                               {{0xF0, {0x20}}, {0xE0, {0x20}}, {0xD0, {0x20}}, {0xC0, {0x30, 5, 0}}},
                               SweepThen(0xC3)},
                    ChoiceCase{"FirstUsableEntryDecides", {{0xF0, {0x30}}, {0xE0, {0x50}}}, SweepThen(0xF5)},
                    ChoiceCase{"Status50Clean", {{0xA0, {0x50}}, {0x90, {0x30}}}, SweepThen(0xA2)},
                    ChoiceCase{"Status50WithErrorB", {{0x00, {0x50, 0, 7}}}, SweepThen(0x04)},
                    ChoiceCase{"Status30Clean", {{0x70, {0x30}}}, SweepThen(0x75)},
                    ChoiceCase{
                        "NoUsableEntry", {{0xF0, {0x31}}, {0x80, {0x51, 0, 0}}, {0x00, {0x60}}}, SweepThen(0x41)},
                    ChoiceCase{"TrainedAtSetting00", {{0x10, {0x30}}, {0x00, {0x40, 9, 9}}}, FullSweep()},
                    ChoiceCase{"TrainedAtThirdStep", {{0xF0, {0x30}}, {0xD0, {0x40}}}, {0xF0, 0xE0, 0xD0}}),
    [](const auto& info) { return std::string(info.param.name); });

// Where each retrain sets PhyControl bit 0.
struct RetrainCase {
    const char* name;
    std::uint8_t bootSocket;
    std::uint8_t reduced;
    bool bootSocketPresent;
    unsigned sweptSocket;
    std::vector<std::uint8_t> hubPorts;  // hub ports written per retrain, in order
};

class Retrain : public testing::TestWithParam<RetrainCase> {};

TEST_P(Retrain, SetsTheHubPortAndTheBootSocketsHubLinks) {
    const RetrainCase& c = GetParam();
    sim::scenario::Scenario s = Base();
    SweepPlatform platform(s);
    platform.script[c.sweptSocket][0xF0] = {0x40};
    Topology t;
    t.bootSocket = c.bootSocket;
    t.reducedTopology = c.reduced;
    if (!c.bootSocketPresent) {
        t.socketPresent[c.bootSocket] = false;
        t.hubPortActive[c.bootSocket] = false;
    }
    const sim::core::RunResult r = Call(
        s, t, [&](TopologyContext* ctx) { linkinit::SweepPortSetting(ctx, &ctx->nodes[c.sweptSocket].ports[0]); },
        &platform);
    std::vector<std::uint8_t> written;
    for (const Access& a : Accesses(r))
        if (a.dir == 'w' && a.off == 0x82C) {
            EXPECT_EQ(a.value, 1u);
            written.push_back(a.fn);
        }
    EXPECT_EQ(written, c.hubPorts);
}

INSTANTIATE_TEST_SUITE_P(Cases, Retrain,
                         testing::Values(RetrainCase{"BootSocketLinkTwice", 0, 0, true, 0, {0, 0}},
                                         RetrainCase{"OtherSocketsLinkThenBootSockets", 0, 0, true, 1, {1, 0}},
                                         RetrainCase{"BootSocket1", 1, 0, true, 0, {0, 1}},
                                         RetrainCase{"ReducedTopologyOnlyTheSweptPort", 0, 1, true, 1, {1}},
                                         RetrainCase{"NoSocketFlaggedBoot", 0xFF, 0, true, 0, {0}},
                                         RetrainCase{"BootSocketAbsent", 1, 0, false, 0, {0}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Calibration, OnlySocketToHubLinksAreSweptAndEveryActiveHubPortBracketed) {
    sim::scenario::Scenario s = Base();
    support::SetDword(s, 0, 20, 2, 0x204, 0xFFFFFFFF);
    support::SetDword(s, 0, 20, 2, 0x284, 0x00000000);
    support::SetDword(s, 0, 20, 2, 0x280, 0xFFFFFFFF);
    SweepPlatform platform(s);
    platform.script[0][0xF0] = {0x40};
    Topology t;
    t.hubPortActive[1] = false;  // socket 1 port 0 has no link; the sockets' ports 1 are linked to each other
    const sim::core::RunResult r = Call(s, t, CalibrateHubLinks, &platform);
    EXPECT_EQ(Settings(r, SocketPhy(0, 0)), (std::vector<std::uint8_t>{0xF0}));
    for (const Phy& p : {SocketPhy(0, 1), SocketPhy(1, 0), SocketPhy(1, 1)}) EXPECT_TRUE(AccessesOf(r, p).empty());
    std::vector<Access> hub;
    for (const Access& a : Accesses(r))
        if (a.bus == 0 && a.dev == 20 && a.fn == 2) hub.push_back(a);
    EXPECT_EQ(hub, (std::vector<Access>{R(0, 20, 2, 0x204, 0xFFFFFFFF), W(0, 20, 2, 0x204, 0xFFFFFFDF),
                                        W(0, 20, 2, 0x200, 0x108), R(0, 20, 2, 0x204, 0xFFFFFFDF),
                                        W(0, 20, 2, 0x204, 0xFFFFFFFF)}));
    // Socket ports toward the hub get bits 20:19 of their link function 0x50, the others nothing.
    EXPECT_EQ(AccessesTo(r, kBus[0], 2, 0, 0x50).size(), 2u);
    EXPECT_TRUE(AccessesTo(r, kBus[0], 2, 4, 0x50).empty());
    EXPECT_TRUE(AccessesTo(r, kBus[1], 2, 0, 0x50).empty()) << "towardHub but inactive";
}

TEST(Calibration, SweepOfAPortWithoutHubPeerTouchesNothing) {
    Topology t;
    t.hubPortActive[0] = false;
    const sim::core::RunResult r = Call(Base(), t, [](TopologyContext* ctx) {
        linkinit::SweepPortSetting(ctx, &ctx->nodes[0].ports[0]);  // no link
        linkinit::SweepPortSetting(ctx, &ctx->nodes[0].ports[1]);  // linked to the other socket
    });
    EXPECT_TRUE(Accesses(r).empty());
}

TEST(Calibration, SweptSocketPortOnBusZeroUsesTheSocketPhyControl) {
    // socket0Bus 0 puts socket 0 on the hub's bus; the swept port is still a socket port.
    sim::scenario::Scenario s = Base();
    s.SetField("socket0Bus", 0);
    Topology t;
    t.socketPresent[1] = false;
    t.crossLink = false;
    t.hubPortActive[1] = false;
    const sim::core::RunResult r = Call(s, t, CalibrateHubLinks);
    const Phy sp = {0, 2, 1};
    EXPECT_EQ(AccessesTo(r, sp, 0x6C), (std::vector<Access>{R(sp, 0x6C, 0), W(sp, 0x6C, 0x8)}));
    EXPECT_TRUE(AccessesTo(r, sp, 0x82C).empty());
    EXPECT_EQ(Writes(r, sp, 0x9C).size(), 17u) << "no status 0x40: sixteen steps and the choice";
    EXPECT_EQ(Writes(r, HubPhy(0), 0x82C).size(), 34u) << "each retrain: the hub port, then as the boot socket's link";
}

TEST(Calibration, OnlyRevision13Hubs) {
    for (std::uint8_t rev : {0x0F, 0x10, 0x12, 0x14}) {
        Topology t;
        t.hubRevision = rev;
        const sim::core::RunResult r = Call(Base(), t, CalibrateHubLinks);
        EXPECT_TRUE(Accesses(r).empty()) << "revision " << unsigned(rev);
    }
}

}  // namespace
}  // namespace speedtest
