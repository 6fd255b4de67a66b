// Processor services: the interrupt controller enable, the boot socket, the fill.
#include "platform/processor.h"

#include <gtest/gtest.h>

#include <cstring>

#include "boot/entry.h"
#include "tests/support/run.h"

namespace {

using namespace linkinit;

template <typename Body>
sim::core::RunResult Call(const sim::scenario::Scenario& s, Body body) {
    sim::core::RegisterFile platform(s);
    return sim::core::RunHostCall(s, platform, body);
}

std::vector<sim::core::Event> OfKind(const sim::core::RunResult& r, sim::core::EventKind kind) {
    std::vector<sim::core::Event> out;
    for (const sim::core::Event& e : r.events)
        if (e.kind == kind) out.push_back(e);
    return out;
}

TEST(Processor, EnablesTheInterruptControllerOnlyWhenDisabled) {
    struct Case {
        std::uint32_t msr;
        bool writes;
    } cases[] = {{0xFEE00100, true}, {0xFEE00900, false}};
    for (const Case& c : cases) {
        sim::scenario::Scenario s = support::BaseScenario();
        s.cpu.apic_base_msr = c.msr;
        s.cpu.apic_id_register = 0x05000000;
        std::uint32_t id = 0;
        const sim::core::RunResult r = Call(s, [&](HostBlock*) { id = LocalApicIdRegister(); });
        EXPECT_EQ(id, 0x05000000u);
        const auto msrs = OfKind(r, sim::core::EventKind::kMsr);
        ASSERT_EQ(msrs.size(), c.writes ? 2u : 1u);
        EXPECT_EQ(msrs[0].dir, 'r');
        EXPECT_EQ(msrs[0].msr, 0x1Bu);
        if (c.writes) {
            EXPECT_EQ(msrs[1].dir, 'w');
            EXPECT_EQ(msrs[1].value, std::uint64_t{c.msr | 0x800});
        }
        const auto mem = OfKind(r, sim::core::EventKind::kMem);
        ASSERT_EQ(mem.size(), 1u);
        EXPECT_EQ(mem[0].addr, 0xFEE00020u);
        EXPECT_EQ(mem[0].width, 32);
    }
}

TEST(Processor, BootSocketIsBitZeroOfThePackage) {
    struct Case {
        std::uint8_t apicId;
        std::uint8_t shift;
        std::uint8_t socket;
    } cases[] = {{0x21, 1, 0}, {0x02, 1, 1}, {0x00, 0, 0}, {0x01, 0, 1}, {0x80, 7, 1}, {0xFF, 31, 0}};
    for (const Case& c : cases) {
        sim::scenario::Scenario s = support::BaseScenario();
        s.cpu.apic_id_register = static_cast<std::uint32_t>(c.apicId) << 24;
        s.cpu.topology_shift = c.shift;
        std::uint8_t socket = 0xEE;
        const sim::core::RunResult r = Call(s, [&](HostBlock*) { socket = BootSocketIndex(); });
        EXPECT_EQ(socket, c.socket) << "id " << int(c.apicId) << " shift " << int(c.shift);
        const auto cpuid = OfKind(r, sim::core::EventKind::kCpuid);
        ASSERT_EQ(cpuid.size(), 1u);
        EXPECT_EQ(cpuid[0].leaf, 0xBu);
        EXPECT_EQ(cpuid[0].subleaf, 1u);
        // The identifier register first (its base register, then the register itself), then CPUID.
        std::vector<sim::core::EventKind> order;
        for (const sim::core::Event& e : r.events) order.push_back(e.kind);
        EXPECT_EQ(order, (std::vector<sim::core::EventKind>{sim::core::EventKind::kMsr, sim::core::EventKind::kMem,
                                                            sim::core::EventKind::kCpuid}));
    }
}

TEST(Processor, FillStoresWholeUnitsOnly) {
    struct Case {
        std::uint8_t unit;
        std::uint32_t count;
        std::uint32_t value;
        std::vector<std::uint8_t> want;  // the first 8 bytes afterwards (0xEE = untouched)
    } cases[] = {
        {1, 3, 0x000000AB, {0xAB, 0xAB, 0xAB, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
        {2, 5, 0x0000BEEF, {0xEF, 0xBE, 0xEF, 0xBE, 0xEE, 0xEE, 0xEE, 0xEE}},
        {4, 7, 0x11223344, {0x44, 0x33, 0x22, 0x11, 0xEE, 0xEE, 0xEE, 0xEE}},
        {4, 8, 0x00000000, {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        sim::scenario::Scenario s = support::BaseScenario();
        std::fill(s.host_block.begin() + 0x227, s.host_block.begin() + 0x227 + 8, 0xEE);
        const sim::core::RunResult r = Call(s, [&](HostBlock* host) { Fill(host->spare0, c.value, c.count, c.unit); });
        const std::vector<std::uint8_t> got(r.block.begin() + 0x227, r.block.begin() + 0x227 + 8);
        EXPECT_EQ(got, c.want) << "unit " << int(c.unit) << " count " << c.count;
        EXPECT_TRUE(r.events.empty());  // the block is memory, not a device
    }
}

}  // namespace
