// The machine serves the model's register file itself (DirectWindow): every
// trace, final block and state must be what the model answers access by
// access through its virtual interface, faults and silent nodes included,
// and the platform must see every access it keeps as its own and count the rest.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "sim/core/host_engine.h"
#include "sim/core/machine.h"
#include "sim/model/boots.h"
#include "sim/model/model_platform.h"
#include "tests/model/support.h"

namespace {

using model_test::ModelScenario;
using sim::model::ModelPlatform;

struct Case {
    const char* what;
    std::string platform;
};

// Boots 1 to 4 of the module, each from the block the last left (its results zeroed) after the reset it
// asked for, served directly and through the virtual interface: the same events, block and register state
// after each.
TEST(DirectWindow, ServesTheModelExactlyAsItsVirtualInterfaceDoes) {
    const std::string stuck = "[[platform.faults]]\ntype = \"stuck_bit\"\nbit = 7\nvalue = 0\nregister = ";
    for (const Case& c : {
             Case{"the whole platform", ""},
             Case{"a stuck bit in a socket phy the module programs", stuck + "[0xFF, 2, 1, 0x6C]\n"},
             Case{"a stuck bit in the hub's phy beside its calibration status", stuck + "[0, 13, 0, 0x82C]\n"},
             Case{"a stuck bit in the warm reset trigger's register", stuck + "[0, 20, 2, 0xCC]\n"},
             Case{"socket 1 silent from boot 2",
                  "[[platform.faults]]\ntype = \"stops_answering\"\nnode = "
                  "\"socket1\"\nafter_boot = 1\n"},
             Case{"the hub silent from boot 2",
                  "[[platform.faults]]\ntype = \"stops_answering\"\nnode = \"hub\"\nafter_boot = 1\n"},
             Case{"a calibration window the sweep must search",
                  "[platform.links]\nsocket0-hub = { calibration_window = [0x30, 0x38] }\nsocket1-hub = {}\n"
                  "socket0-socket1 = {}\n"},
         }) {
        SCOPED_TRACE(c.what);
        sim::scenario::Scenario s = ModelScenario(c.platform);
        ModelPlatform direct(s), slow(s);
        sim::model::TriggerWatch forward(slow);  // forwards every access: the machine sees no DirectWindow
        for (unsigned boot = 1; boot <= 4; ++boot) {
            SCOPED_TRACE("boot " + std::to_string(boot));
            const sim::core::RunResult a = sim::core::RunHostEngine(s, direct);
            const sim::core::RunResult b = sim::core::RunHostEngine(s, forward);
            ASSERT_GT(a.events.size(), 100u);
            EXPECT_EQ(a.events, b.events);
            EXPECT_EQ(a.block, b.block);
            EXPECT_EQ(a.how, b.how);
            EXPECT_EQ(direct.Snapshot(), slow.Snapshot());
            s.host_block = a.block;
            std::fill(s.host_block.begin() + 0x440, s.host_block.end(), 0);
            for (ModelPlatform* m : {&direct, &slow}) {
                if (a.ResetKind() == 2 && a.TargetSpeed() >= 1 && a.TargetSpeed() <= 3)
                    m->SpeedChange(a.TargetSpeed(), boot + 1);
                else
                    m->Reset(boot + 1);
            }
        }
    }
}

// A plain register file with dwords of its own and a mirrored dword, recording what reaches it.
class Recording final : public sim::core::RegisterFile, public sim::core::DirectWindow {
public:
    explicit Recording(const sim::scenario::Scenario& s) : RegisterFile(s) {}
    std::uint32_t ConfigRead(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn, std::uint16_t off,
                             unsigned width) override {
        seen.push_back("r " + Name(bus, dev, fn, off) + " after " + std::to_string(accesses));
        ++accesses;
        return RegisterFile::ConfigRead(bus, dev, fn, off, width) ^ 0xFFu;  // the platform's own answer
    }
    void ConfigWrite(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn, std::uint16_t off, unsigned width,
                     std::uint32_t value) override {
        seen.push_back("w " + Name(bus, dev, fn, off) + " after " + std::to_string(accesses));
        ++accesses;
        RegisterFile::ConfigWrite(bus, dev, fn, off, width, value);
    }

    View Direct() override { return {this, &own, &accesses, kMirrorRel, &mirror}; }

    static constexpr std::uint32_t kMirrorRel = 20u << 15 | 1u << 12 | 0x9C;
    Own own;
    std::uint32_t mirror = 0;
    std::size_t accesses = 0;
    std::vector<std::string> seen;

private:
    static std::string Name(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn, std::uint16_t off) {
        return std::to_string(bus) + ":" + std::to_string(dev) + "." + std::to_string(fn) + " " + std::to_string(off);
    }
};

constexpr std::uint32_t kBase = 0xE0000000;
std::uint32_t At(unsigned bus, unsigned dev, unsigned fn, unsigned off) {
    return kBase | bus << 20 | dev << 15 | fn << 12 | off;
}
unsigned Fn(unsigned bus, unsigned dev, unsigned fn) { return bus << 8 | dev << 3 | fn; }

TEST(DirectWindow, SendsTheOwnDwordsToThePlatformAndCountsTheRest) {
    Recording p(ModelScenario(""));
    p.own.Mark(Fn(0, 13, 0), 0x860 / 4, true, false);  // reads only
    p.own.Mark(Fn(0, 20, 2), 0xCC / 4, false, true);   // writes only
    p.own.Mark(Fn(1, 0, 0));                           // the whole function
    sim::core::Machine m(p, kBase);
    ASSERT_TRUE(m.ServesWindow());
    std::uint32_t v = 0;
    ASSERT_TRUE(m.MmioRead(At(0, 13, 0, 0x860), 32, v));  // own read
    EXPECT_EQ(v, 0xFFu);
    ASSERT_TRUE(m.MmioWriteCached<true>(At(0, 13, 0, 0x860), 32, 5) || m.MmioWrite(At(0, 13, 0, 0x860), 32, 5));
    ASSERT_TRUE(m.MmioRead(At(0, 13, 0, 0x862), 16, v));      // within the own dword
    ASSERT_TRUE(m.MmioRead(At(0, 13, 0, 0x85E), 32, v));      // across it and the one before: the platform's
    ASSERT_TRUE(m.MmioWrite(At(0, 20, 2, 0xCC), 32, 0x400));  // own
    ASSERT_TRUE(m.MmioRead(At(0, 20, 2, 0xCC), 32, v));       // served: what the platform wrote reads back
    EXPECT_EQ(v, 0x400u);
    ASSERT_TRUE(m.MmioWrite(At(1, 0, 0, 0x40), 8, 1));
    ASSERT_TRUE(m.MmioWrite(At(0, 20, 1, 0x9C), 32, 0xA7000000));  // mirrored
    ASSERT_TRUE(m.MmioWrite(At(0, 20, 1, 0x9C), 16, 0x1234));      // not a 32-bit write: not mirrored
    EXPECT_EQ(p.mirror, 0xA7000000u);
    EXPECT_EQ(p.accesses, 9u);
    EXPECT_EQ(p.seen,
              (std::vector<std::string>{"r 0:13.0 2144 after 0", "r 0:13.0 2146 after 2", "r 0:13.0 2142 after 3",
                                        "w 0:20.2 204 after 4", "w 1:0.0 64 after 6"}));
    EXPECT_EQ(m.Events().size(), 9u);
}

TEST(DirectWindow, FunctionsBeyondThePartialListAreWhollyThePlatforms) {
    Recording p(ModelScenario(""));
    for (unsigned f = 0; f <= sim::core::DirectWindow::kMaxPartial; ++f) p.own.Mark(Fn(0, 3, 0) + f, 0x10 / 4);
    EXPECT_EQ(p.own.partial_count, sim::core::DirectWindow::kMaxPartial);
    p.own.Mark(Fn(0, 3, 0), -1);  // a partial function marked whole
    EXPECT_EQ(p.own.partial_count, sim::core::DirectWindow::kMaxPartial - 1);
    sim::core::Machine m(p, kBase);
    std::uint32_t v = 0;
    for (unsigned f = 0; f <= sim::core::DirectWindow::kMaxPartial; ++f) {
        const unsigned fn = Fn(0, 3, 0) + f;
        ASSERT_TRUE(m.MmioRead(At(0, fn >> 3, fn & 7, 0x10), 32, v));
        ASSERT_TRUE(m.MmioRead(At(0, fn >> 3, fn & 7, 0x20), 32, v));
    }
    // Every marked dword went to the platform; of the others, those of the first and the last function.
    ASSERT_EQ(p.seen.size(), sim::core::DirectWindow::kMaxPartial + 1 + 2);
    EXPECT_EQ(p.seen[1], "r 0:3.0 32 after 1");
    EXPECT_EQ(p.seen.back(), "r 0:4.0 32 after 17");
}

}  // namespace
