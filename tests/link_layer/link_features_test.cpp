// The two capability features negotiated over the socket links: every
// register read and write of the capability-2 and capability-0 passes.
#include <gtest/gtest.h>

#include "common/records.h"
#include "link_layer/link_layer_ops.h"
#include "tests/support/link_fixture.h"
#include "tests/support/run.h"

namespace {

using namespace linklayer_test;

// Registers of the ports in the fixed wiring.
struct PortRegs {
    unsigned bus, phyDev, phyFn, linkDev, linkFn;
    unsigned caps, control, cap0Phy;  // LinkCapabilities, LinkLayerControl, Cap0PhyRegister
};
constexpr PortRegs kS0P0 = {kS0, 2, 1, 2, 0, 0x68, 0x48, 0xD0};
constexpr PortRegs kS0P1 = {kS0, 2, 5, 2, 4, 0x68, 0x48, 0xD0};
constexpr PortRegs kS1P0 = {kS1, 2, 1, 2, 0, 0x68, 0x48, 0xD0};
constexpr PortRegs kS1P1 = {kS1, 2, 5, 2, 4, 0x68, 0x48, 0xD0};
constexpr PortRegs kH0 = {0, 13, 0, 16, 0, 0x828, 0xC4, 0x890};
constexpr PortRegs kH1 = {0, 13, 1, 17, 0, 0x828, 0xC4, 0x890};

Access ReadCaps(const PortRegs& p, std::uint32_t v) { return R(32, p.bus, p.phyDev, p.phyFn, p.caps, v); }
Access ReadControl(const PortRegs& p, std::uint32_t v) { return R(32, p.bus, p.linkDev, p.linkFn, p.control, v); }
Access WriteControl(const PortRegs& p, std::uint32_t v) { return W(32, p.bus, p.linkDev, p.linkFn, p.control, v); }
Access ReadCap0Phy(const PortRegs& p, std::uint32_t v) { return R(32, p.bus, p.phyDev, p.phyFn, p.cap0Phy, v); }
Access WriteCap0Phy(const PortRegs& p, std::uint32_t v) { return W(32, p.bus, p.phyDev, p.phyFn, p.cap0Phy, v); }

void SetCaps(sim::scenario::Scenario& s, const PortRegs& p, std::uint32_t v) {
    support::SetDword(s, p.bus, p.phyDev, p.phyFn, p.caps, v);
}
void SetControl(sim::scenario::Scenario& s, const PortRegs& p, std::uint32_t v) {
    support::SetDword(s, p.bus, p.linkDev, p.linkFn, p.control, v);
}

constexpr std::uint32_t kCap0 = 1u << 12;
constexpr std::uint32_t kCap2 = 1u << 14;

// Only socket 0 port 0 and hub port 0: the boot socket's link to the hub.
Topology BootSocketToHub() {
    Topology t;
    t.socketPresent[1] = false;
    t.hubPortActive[1] = false;
    t.crossLink = false;
    return t;
}

LinkOptions& Options(sim::scenario::Scenario& s, unsigned group, unsigned port) {
    return support::Block(s).groups[group].port[port];
}

// The capability passes of SetupLinkFeatures: section 1 is the capability-2
// pass, section 2 the capability-0 pass (no revision 0x13 fix on the default hub).
struct Passes {
    std::vector<Access> cap2, cap0;
    bool changed;
};
Passes RunFeatures(const sim::scenario::Scenario& s, const Topology& t) {
    std::uint8_t changed = 0xFF;
    const sim::core::RunResult r =
        Call(s, t, [&](TopologyContext* ctx) { changed = linkinit::SetupLinkFeatures(ctx); });
    const auto sections = Sections(r);
    EXPECT_EQ(sections.size(), 4u);
    EXPECT_TRUE(sections[0].empty());
    EXPECT_EQ(support::StatusWrites(r), (std::vector<std::uint32_t>{0x100, 0x200, 0x500}));
    EXPECT_TRUE(changed == 0 || changed == 1);
    return {sections.at(1), sections.at(2), changed == 1};
}

// ---- capability 2 ----

TEST(Cap2, BootSocketToHubSetsBits21And20AtTheSocketAndBit20AtTheHub) {
    sim::scenario::Scenario s = support::BaseScenario();
    Options(s, 0, 0).cap2Enable = 1;
    Options(s, 2, 0).cap2Enable = 1;
    SetCaps(s, kS0P0, kCap2 | 0xFFFF8FFF);  // only bits 14:12 count
    SetCaps(s, kH0, kCap2);
    SetControl(s, kS0P0, 0x00000001);
    SetControl(s, kH0, 0x80000000);
    const Passes p = RunFeatures(s, BootSocketToHub());
    EXPECT_EQ(p.cap2, (std::vector<Access>{ReadCaps(kS0P0, kCap2 | 0xFFFF8FFF), ReadCaps(kH0, kCap2),
                                           ReadControl(kS0P0, 1), WriteControl(kS0P0, 0x00300001),
                                           ReadControl(kH0, 0x80000000), WriteControl(kH0, 0x80100000)}));
    EXPECT_TRUE(p.changed);
}

TEST(Cap2, AlreadyOnIsLeftAloneWhateverBit21) {
    sim::scenario::Scenario s = support::BaseScenario();
    Options(s, 0, 0).cap2Enable = 1;
    Options(s, 2, 0).cap2Enable = 1;
    SetCaps(s, kS0P0, kCap2);
    SetCaps(s, kH0, kCap2);
    SetControl(s, kS0P0, 0x00100000);  // bit 20 on, bit 21 clear: not looked at
    SetControl(s, kH0, 0x00100000);
    const Passes p = RunFeatures(s, BootSocketToHub());
    EXPECT_EQ(p.cap2, (std::vector<Access>{ReadCaps(kS0P0, kCap2), ReadCaps(kH0, kCap2), ReadControl(kS0P0, 0x00100000),
                                           ReadControl(kH0, 0x00100000)}));
    EXPECT_FALSE(p.changed);
}

TEST(Cap2, OneEndWithoutTheCapabilityLeavesBothAlone) {
    for (const std::uint32_t hubCaps : {0u, kCap0, 0x3000u}) {
        sim::scenario::Scenario s = support::BaseScenario();
        Options(s, 0, 0).cap2Enable = 1;
        Options(s, 2, 0).cap2Enable = 1;
        SetCaps(s, kS0P0, 0x7000);
        SetCaps(s, kH0, hubCaps);
        const Passes p = RunFeatures(s, BootSocketToHub());
        EXPECT_EQ(p.cap2, (std::vector<Access>{ReadCaps(kS0P0, 0x7000), ReadCaps(kH0, hubCaps)}));
        EXPECT_FALSE(p.changed);
    }
}

TEST(Cap2, SocketOptionOffClearsBothEndsThatHaveBit20) {
    struct Case {
        std::uint32_t socket, hub;
        std::vector<Access> expected;
        bool changed;
    };
    const Case cases[] = {
        {0x00300000,
         0x00300000,
         {ReadControl(kS0P0, 0x00300000), WriteControl(kS0P0, 0), ReadControl(kH0, 0x00300000), WriteControl(kH0, 0)},
         true},
        // With bit 20 clear an end is not written, even with bit 21 set.
        {0x00200000,
         0x00100001,
         {ReadControl(kS0P0, 0x00200000), ReadControl(kH0, 0x00100001), WriteControl(kH0, 0x00000001)},
         true},
        {0x00200000, 0, {ReadControl(kS0P0, 0x00200000), ReadControl(kH0, 0)}, false},
    };
    for (const Case& c : cases) {
        sim::scenario::Scenario s = support::BaseScenario();
        Options(s, 2, 0).cap2Enable = 1;  // the peer's option does not matter
        SetCaps(s, kS0P0, kCap2);
        SetCaps(s, kH0, kCap2);
        SetControl(s, kS0P0, c.socket);
        SetControl(s, kH0, c.hub);
        const Passes p = RunFeatures(s, BootSocketToHub());
        EXPECT_EQ(p.cap2, c.expected);
        EXPECT_EQ(p.changed, c.changed);
    }
}

TEST(Cap2, PeerOptionOffTouchesNothing) {
    sim::scenario::Scenario s = support::BaseScenario();
    Options(s, 0, 0).cap2Enable = 1;
    SetCaps(s, kS0P0, kCap2);
    SetCaps(s, kH0, kCap2);
    SetControl(s, kH0, 0x00300000);
    const Passes p = RunFeatures(s, BootSocketToHub());
    EXPECT_TRUE(p.cap2.empty());
    EXPECT_FALSE(p.changed);
}

// A link between the sockets: only the end visited from the boot socket starts (bits 21 and 20);
// the other socket's own visit (not boot socket, not toward the hub) does nothing.
TEST(Cap2, SocketToSocketFromBothEnds) {
    for (const std::uint8_t boot : {0, 1}) {
        sim::scenario::Scenario s = support::BaseScenario();
        Options(s, 0, 1).cap2Enable = 1;
        Options(s, 1, 1).cap2Enable = 1;
        Options(s, 0, 0).cap2Enable = 1;  // toward the hub, whose options are off: nothing there
        Options(s, 1, 0).cap2Enable = 1;
        SetCaps(s, kS0P1, kCap2);
        SetCaps(s, kS1P1, kCap2);
        Topology t;
        t.bootSocket = boot;
        const Passes p = RunFeatures(s, t);
        const PortRegs& starter = boot == 0 ? kS0P1 : kS1P1;
        const PortRegs& other = boot == 0 ? kS1P1 : kS0P1;
        EXPECT_EQ(p.cap2, (std::vector<Access>{ReadCaps(starter, kCap2), ReadCaps(other, kCap2),
                                               ReadControl(starter, 0), WriteControl(starter, 0x00300000),
                                               ReadControl(other, 0), WriteControl(other, 0x00100000)}))
            << "boot socket " << int(boot);
        EXPECT_TRUE(p.changed);
    }
}

// A socket that is not the boot socket still starts on its link toward the hub.
TEST(Cap2, OtherSocketTowardHubStarts) {
    sim::scenario::Scenario s = support::BaseScenario();
    Options(s, 1, 0).cap2Enable = 1;
    Options(s, 2, 1).cap2Enable = 1;
    Options(s, 2, 0).cap2Enable = 1;
    Options(s, 0, 0).cap2Enable = 1;
    Options(s, 0, 1).cap2Enable = 1;
    Options(s, 1, 1).cap2Enable = 1;
    SetCaps(s, kS1P0, kCap2);
    SetCaps(s, kH1, kCap2);
    const Passes p = RunFeatures(s, Topology{});
    EXPECT_EQ(p.cap2, (std::vector<Access>{
                          ReadCaps(kS0P0, 0), ReadCaps(kH0, 0),          // socket 0 to hub: no capability
                          ReadCaps(kS0P1, 0), ReadCaps(kS1P1, 0),        // socket to socket: none either
                          ReadCaps(kS1P0, kCap2), ReadCaps(kH1, kCap2),  // socket 1 to hub port 1
                          ReadControl(kS1P0, 0), WriteControl(kS1P0, 0x00300000), ReadControl(kH1, 0),
                          WriteControl(kH1, 0x00100000),
                          // socket 1 port 1: not the boot socket, not toward the hub
                      }));
    EXPECT_TRUE(p.changed);
}

// ---- capability 0 ----

TEST(Cap0, WithoutTuneOnlyBit18AtEachEnd) {
    sim::scenario::Scenario s = support::BaseScenario();
    Options(s, 0, 0).cap0Enable = 1;
    Options(s, 2, 0).cap0Enable = 1;
    Options(s, 0, 0).cap0FieldHigh = 3;  // not used without cap0Tune
    Options(s, 0, 0).cap2Enable = 1;     // the hub end's capability-2 option is off: that pass touches nothing
    SetCaps(s, kS0P0, kCap0);
    SetCaps(s, kH0, kCap0 | kCap2);
    SetControl(s, kH0, 0x00100000);
    const Passes p = RunFeatures(s, BootSocketToHub());
    EXPECT_EQ(p.cap0, (std::vector<Access>{ReadCaps(kS0P0, kCap0), ReadCaps(kH0, kCap0 | kCap2), ReadControl(kS0P0, 0),
                                           WriteControl(kS0P0, 0x00040000), ReadControl(kH0, 0x00100000),
                                           WriteControl(kH0, 0x00140000)}));
    EXPECT_TRUE(p.changed);
}

TEST(Cap0, WithTuneSetsTheTwoPhysicalLayerFieldsFirst) {
    sim::scenario::Scenario s = support::BaseScenario();
    LinkOptions& socket = Options(s, 0, 0);
    socket.cap0Enable = socket.cap0Tune = 1;
    socket.cap0FieldHigh = 2;
    socket.cap0FieldLow = 0x15;
    LinkOptions& hub = Options(s, 2, 0);
    hub.cap0Enable = hub.cap0Tune = 1;
    hub.cap0FieldHigh = 1;
    hub.cap0FieldLow = 0x3F;
    SetCaps(s, kS0P0, kCap0);
    SetCaps(s, kH0, kCap0);
    support::SetDword(s, kS0, 2, 1, 0xD0, 0xFFFFFFFF);
    const Passes p = RunFeatures(s, BootSocketToHub());
    EXPECT_EQ(p.cap0,
              (std::vector<Access>{ReadCaps(kS0P0, kCap0), ReadCaps(kH0, kCap0), ReadCap0Phy(kS0P0, 0xFFFFFFFF),
                                   WriteCap0Phy(kS0P0, 0xFFFFFBD5), ReadControl(kS0P0, 0),
                                   WriteControl(kS0P0, 0x00040000), ReadCap0Phy(kH0, 0), WriteCap0Phy(kH0, 0x0000043F),
                                   ReadControl(kH0, 0), WriteControl(kH0, 0x00040000)}));
    EXPECT_TRUE(p.changed);
}

// Values wider than their field count with the bits that fit, in the check as in the
// write: the register written once is found in place on the next run.
TEST(Cap0, TuneInPlaceWritesNothingAlsoWithWideOptions) {
    struct Case {
        std::uint8_t high, low;
    };
    for (const Case c : {Case{2, 0x15}, Case{6, 0x55}}) {
        sim::scenario::Scenario s = support::BaseScenario();
        LinkOptions& socket = Options(s, 0, 0);
        socket.cap0Enable = socket.cap0Tune = 1;
        socket.cap0FieldHigh = c.high;
        socket.cap0FieldLow = c.low;
        Options(s, 2, 0).cap0Enable = 1;
        SetCaps(s, kS0P0, kCap0);
        SetCaps(s, kH0, kCap0);
        support::SetDword(s, kS0, 2, 1, 0xD0, 0xFFFFFBD5);
        SetControl(s, kS0P0, 0x00040000);
        SetControl(s, kH0, 0x00040000);
        const Passes p = RunFeatures(s, BootSocketToHub());
        EXPECT_TRUE(Writes(p.cap0).empty()) << int(c.high);
        EXPECT_EQ(p.cap0.size(), 5u);
        EXPECT_FALSE(p.changed);
    }
}

TEST(Cap0, WideOptionsAreWrittenMasked) {
    sim::scenario::Scenario s = support::BaseScenario();
    LinkOptions& socket = Options(s, 0, 0);
    socket.cap0Enable = socket.cap0Tune = 1;
    socket.cap0FieldHigh = 0xFE;  // 2 in bits 11:10
    socket.cap0FieldLow = 0xD5;   // 0x15 in bits 5:0
    Options(s, 2, 0).cap0Enable = 1;
    SetCaps(s, kS0P0, kCap0);
    SetCaps(s, kH0, kCap0);
    const Passes p = RunFeatures(s, BootSocketToHub());
    EXPECT_EQ(Writes(p.cap0).front(), WriteCap0Phy(kS0P0, 0x00000815));
}

TEST(Cap0, SocketOptionOffClearsBit18AtBothEnds) {
    sim::scenario::Scenario s = support::BaseScenario();
    Options(s, 2, 0).cap0Enable = 1;
    SetControl(s, kS0P0, 0x00040001);
    SetControl(s, kH0, 0x00000000);
    const Passes p = RunFeatures(s, BootSocketToHub());
    EXPECT_EQ(p.cap0, (std::vector<Access>{ReadControl(kS0P0, 0x00040001), WriteControl(kS0P0, 0x00000001),
                                           ReadControl(kH0, 0)}));
    EXPECT_TRUE(p.changed);
}

// No boot socket condition here: the socket link is visited from both ends, the second visit finds it done.
TEST(Cap0, SocketToSocketSecondVisitWritesNothing) {
    sim::scenario::Scenario s = support::BaseScenario();
    Options(s, 0, 1).cap0Enable = 1;
    Options(s, 1, 1).cap0Enable = 1;
    SetCaps(s, kS0P1, kCap0);
    SetCaps(s, kS1P1, kCap0);
    Topology t;
    t.hubPortActive[0] = t.hubPortActive[1] = false;  // only the socket link
    const Passes p = RunFeatures(s, t);
    EXPECT_EQ(p.cap0,
              (std::vector<Access>{ReadCaps(kS0P1, kCap0), ReadCaps(kS1P1, kCap0), ReadControl(kS0P1, 0),
                                   WriteControl(kS0P1, 0x00040000), ReadControl(kS1P1, 0),
                                   WriteControl(kS1P1, 0x00040000), ReadCaps(kS1P1, kCap0), ReadCaps(kS0P1, kCap0),
                                   ReadControl(kS1P1, 0x00040000), ReadControl(kS0P1, 0x00040000)}));
    EXPECT_TRUE(p.changed);
}

// A second run over what the first wrote changes nothing.
TEST(Features, SecondRunOverTheSameHardwareWritesNothing) {
    sim::scenario::Scenario s = support::BaseScenario();
    for (unsigned g = 0; g < 3; ++g)
        for (unsigned port = 0; port < 2; ++port) {
            LinkOptions& o = Options(s, g, port);
            o.cap0Enable = o.cap2Enable = o.cap0Tune = 1;
            o.cap0FieldHigh = 1;
            o.cap0FieldLow = 9;
        }
    for (const PortRegs* p : {&kS0P0, &kS0P1, &kS1P0, &kS1P1, &kH0, &kH1}) SetCaps(s, *p, 0x7000);
    sim::core::RunResult first = Call(s, Topology{}, [](TopologyContext* ctx) { linkinit::SetupLinkFeatures(ctx); });
    for (const Access& w : Writes(Accesses(first))) support::SetDword(s, w.bus, w.dev, w.fn, w.off, w.value);
    const Passes again = RunFeatures(s, Topology{});
    EXPECT_TRUE(Writes(again.cap2).empty());
    EXPECT_TRUE(Writes(again.cap0).empty());
    EXPECT_FALSE(again.changed);
}

// An active socket port without a peer (reduced topology) is left out of both passes.
TEST(Features, UnpairedSocketPortIsNotTouched) {
    sim::scenario::Scenario s = support::BaseScenario();
    for (unsigned g = 0; g < 3; ++g)
        for (unsigned port = 0; port < 2; ++port) Options(s, g, port).cap0Enable = 0;  // both passes disable
    Topology t;
    t.reducedTopology = 1;  // socket ports 1 are active but unpaired
    const Passes p = RunFeatures(s, t);
    for (const auto* pass : {&p.cap2, &p.cap0}) {
        EXPECT_EQ(pass->size(), 4u);  // socket 0 port 0 and hub port 0, socket 1 port 0 and hub port 1
        for (const Access& a : *pass) EXPECT_FALSE(a.bus != 0 && a.fn >= 4) << a;
    }
}

}  // namespace

namespace {

// The capability-0 pass leaves a link alone when the peer's option is off, and
// switches nothing on when one end does not report capability bit 0.
TEST(Cap0, PeerOptionOffOrOneEndWithoutTheCapabilityTouchesNothing) {
    struct Case {
        const char* name;
        std::uint8_t hubOption;
        std::uint32_t hubCaps;
        std::vector<Access> expected;
    };
    const Case cases[] = {
        {"peer option off", 0, kCap0, {}},
        {"hub without bit 0", 1, kCap2 | 0x2000, {ReadCaps(kS0P0, kCap0), ReadCaps(kH0, kCap2 | 0x2000)}},
    };
    for (const Case& c : cases) {
        sim::scenario::Scenario s = support::BaseScenario();
        Options(s, 0, 0).cap0Enable = 1;
        Options(s, 0, 0).cap0Tune = 1;
        Options(s, 0, 0).cap0FieldHigh = 1;
        Options(s, 2, 0).cap0Enable = c.hubOption;
        SetCaps(s, kS0P0, kCap0);
        SetCaps(s, kH0, c.hubCaps);
        const Passes p = RunFeatures(s, BootSocketToHub());
        EXPECT_EQ(p.cap0, c.expected) << c.name;
        EXPECT_FALSE(p.changed) << c.name;
    }
}

// LinkCapabilities is chosen by the port's bus (0x828 on the hub's bus 0), LinkLayerControl and
// Cap0PhyRegister by the port's owner: a socket on bus 0 reads 0x828 but keeps 0x48 and 0xD0.
TEST(Features, SocketOnBusZeroReadsCapabilitiesAt0x828) {
    sim::scenario::Scenario s = support::BaseScenario();
    support::Block(s).socket0Bus = 1;  // socket 1 on bus 0
    LinkOptions& socket = Options(s, 1, 0);
    socket.cap0Enable = socket.cap0Tune = 1;
    socket.cap0FieldHigh = 1;
    socket.cap0FieldLow = 1;
    Options(s, 2, 1).cap0Enable = 1;
    support::SetDword(s, 0, 2, 1, 0x828, kCap0);
    support::SetDword(s, 0, 2, 1, 0x68, 0x7000);  // not the register read on bus 0
    support::SetDword(s, 0, 13, 1, 0x828, kCap0);
    Topology t;
    t.hubPortActive[0] = false;  // socket 0 port 0 and hub port 0
    t.crossLink = false;
    const Passes p = RunFeatures(s, t);
    // Capability 2 is off on the socket end: both ends' LinkLayerControl are read, bit 20 clear.
    EXPECT_EQ(p.cap2, (std::vector<Access>{R(32, 0, 2, 0, 0x48, 0), R(32, 0, 17, 0, 0xC4, 0)}));
    EXPECT_EQ(p.cap0, (std::vector<Access>{R(32, 0, 2, 1, 0x828, kCap0), R(32, 0, 13, 1, 0x828, kCap0),
                                           R(32, 0, 2, 1, 0xD0, 0), W(32, 0, 2, 1, 0xD0, 0x401),
                                           R(32, 0, 2, 0, 0x48, 0), W(32, 0, 2, 0, 0x48, 0x00040000),
                                           R(32, 0, 17, 0, 0xC4, 0), W(32, 0, 17, 0, 0xC4, 0x00040000)}));
    EXPECT_TRUE(p.changed);
}

// On a revision 0x13 hub the feature setup reports sub-step 1 and then sets bits 21 and 19 of
// 0xF8C on every active hub port, before the capability-2 pass reads anything.
TEST(Features, Revision13FixComesAfterSubStep1AndBeforeTheCapability2Pass) {
    sim::scenario::Scenario s = support::BaseScenario();
    Topology t = BootSocketToHub();
    t.hubRevision = 0x13;
    const sim::core::RunResult r = Call(s, t, [](TopologyContext* ctx) { linkinit::SetupLinkFeatures(ctx); });
    const auto sections = Sections(r);
    ASSERT_EQ(sections.size(), 4u);
    EXPECT_TRUE(sections[0].empty());
    EXPECT_EQ(sections[1], (std::vector<Access>{R(32, 0, 13, 0, 0xF8C, 0), W(32, 0, 13, 0, 0xF8C, 0x280000),
                                                ReadControl(kS0P0, 0), ReadControl(kH0, 0)}));
}

}  // namespace
