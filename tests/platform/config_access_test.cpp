// Configuration space access: the address each accessor reaches, its width, and the 64-bit order.
#include "platform/config_access.h"

#include <gtest/gtest.h>

#include "boot/entry.h"
#include "tests/support/run.h"

namespace {

using namespace linkinit;

// Runs body over an initialised context on an empty platform and returns the
// configuration accesses it made (the revision stamp of the context set-up
// is dropped).
template <typename Body>
std::vector<sim::core::Event> Accesses(Body body, sim::scenario::Scenario s = support::BaseScenario()) {
    sim::core::RegisterFile platform(s);
    const sim::core::RunResult r = sim::core::RunHostCall(s, platform, [&](HostBlock* host) {
        InitContext(host, &host->context);
        body(&host->context);
    });
    std::vector<sim::core::Event> out(r.events.begin() + 2, r.events.end());
    return out;
}

TEST(ConfigAddress, TokenLayout) {
    // The first argument fills bits 28 and up, the bus starts at bit 20, the device at 15, the
    // function at 12 and the offset at 0. Here 0x40000000 + 0x0FF00000 + 0x10000 + 0x1000 + 0x6C
    // gives 0x4FF1106C.
    static_assert(ConfigAddress(4, 0xFF, 2, 1, 0x6C) == 0x4FF1106Cu);
    static_assert(ConfigAddress(1, 0, 32, 8, 0x1000) == 0x10000000u);  // masked: device 0, function 0, offset 0
    static_assert(ConfigAddress(2, 0x12, 0x3F, 0xF, 0x1FFF) == 0x212FFFFFu);
    SUCCEED();
}

// off is 32 bits wide so that a case can pass bits far above the 12 that count; the want fields
// hold what must be left after masking.
struct AddressCase {
    const char* name;
    std::uint8_t bus, dev, fn;
    std::uint32_t off;
    std::uint8_t wantDev, wantFn;
    std::uint16_t wantOff;
};

TEST(ConfigAccess, MasksDeviceFunctionAndOffset) {
    const AddressCase cases[] = {
        {"plain", 0xFE, 2, 5, 0x94, 2, 5, 0x94},
        {"device 32 is device 0", 0x01, 32, 1, 0x10, 0, 1, 0x10},
        {"function 8 is function 0", 0x01, 3, 8, 0x10, 3, 0, 0x10},
        {"offset 0x1000 is offset 0", 0x01, 3, 1, 0x1000, 3, 1, 0x000},
        {"offset bits above 11 drop", 0x01, 3, 1, 0xFFFFF844, 3, 1, 0x844},
    };
    for (const AddressCase& c : cases) {
        const auto ev =
            Accesses([&](TopologyContext* ctx) { ConfigRead32(ctx->configBase, c.bus, c.dev, c.fn, c.off); });
        ASSERT_EQ(ev.size(), 1u) << c.name;
        EXPECT_EQ(ev[0].bus, c.bus) << c.name;
        EXPECT_EQ(ev[0].dev, c.wantDev) << c.name;
        EXPECT_EQ(ev[0].fn, c.wantFn) << c.name;
        EXPECT_EQ(ev[0].off, c.wantOff) << c.name;
    }
}

TEST(ConfigAccess, EachAccessorMakesOneAccessOfItsWidth) {
    sim::scenario::Scenario s = support::BaseScenario();
    support::SetDword(s, 3, 4, 5, 0x40, 0x44332211);
    std::uint32_t r8 = 0, r16 = 0, r32 = 0;
    const auto ev = Accesses(
        [&](TopologyContext* ctx) {
            r8 = ConfigRead8(ctx->configBase, 3, 4, 5, 0x41);
            r16 = ConfigRead16(ctx->configBase, 3, 4, 5, 0x42);
            r32 = ConfigRead32(ctx->configBase, 3, 4, 5, 0x40);
            ConfigWrite8(ctx->configBase, 3, 4, 5, 0x40, 0xAA);
            ConfigWrite16(ctx->configBase, 3, 4, 5, 0x42, 0xBBCC);
            ConfigWrite32(ctx->configBase, 3, 4, 5, 0x44, 0x12345678);
        },
        s);
    ASSERT_EQ(ev.size(), 6u);
    const unsigned widths[] = {8, 16, 32, 8, 16, 32};
    const char dirs[] = {'r', 'r', 'r', 'w', 'w', 'w'};
    for (std::size_t i = 0; i < ev.size(); ++i) {
        EXPECT_EQ(ev[i].width, widths[i]) << i;
        EXPECT_EQ(ev[i].dir, dirs[i]) << i;
    }
    EXPECT_EQ(r8, 0x22u);
    EXPECT_EQ(r16, 0x4433u);
    EXPECT_EQ(r32, 0x44332211u);
    EXPECT_EQ(ev[3].value, 0xAAu);
    EXPECT_EQ(ev[4].value, 0xBBCCu);
}

TEST(ConfigAccess, SixtyFourBitAccessesAreTwoDwordsLowFirst) {
    sim::scenario::Scenario s = support::BaseScenario();
    support::SetDword(s, 0, 16, 1, 0x80, 0x11111111);
    support::SetDword(s, 0, 16, 1, 0x84, 0x22222222);
    std::uint64_t read = 0;
    const auto ev = Accesses(
        [&](TopologyContext* ctx) {
            read = ConfigRead64(ctx->configBase, 0, 16, 1, 0x80);
            ConfigWrite64(ctx->configBase, 0, 16, 1, 0x80, 0xAAAAAAAA, 0xBBBBBBBB);
        },
        s);
    EXPECT_EQ(read, 0x2222222211111111ull);
    ASSERT_EQ(ev.size(), 4u);
    EXPECT_EQ(std::make_tuple(ev[0].dir, ev[0].off, ev[0].width), std::make_tuple('r', 0x80, 32));
    EXPECT_EQ(std::make_tuple(ev[1].dir, ev[1].off, ev[1].width), std::make_tuple('r', 0x84, 32));
    EXPECT_EQ(std::make_tuple(ev[2].dir, ev[2].off, ev[2].value), std::make_tuple('w', 0x80, 0xAAAAAAAAull));
    EXPECT_EQ(std::make_tuple(ev[3].dir, ev[3].off, ev[3].value), std::make_tuple('w', 0x84, 0xBBBBBBBBull));
}

TEST(ConfigAccess, UpdateIsOneReadAndOneWrite) {
    sim::scenario::Scenario s = support::BaseScenario();
    support::SetDword(s, 0, 13, 0, 0x82C, 0xF0F0F0F0);
    const auto ev = Accesses(
        [](TopologyContext* ctx) { ConfigUpdate32(ctx->configBase, 0, 13, 0, 0x82C, 0x000000F0, 0x00000001); }, s);
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].dir, 'r');
    EXPECT_EQ(ev[1].dir, 'w');
    EXPECT_EQ(ev[1].value, 0xF0F0F001u);
}

}  // namespace
