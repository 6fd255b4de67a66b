// The machine records a run's trace in its compact form and gives back exactly the events that happened, in order.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "sim/core/machine.h"
#include "sim/core/platform.h"
#include "tests/support/run.h"
#include "tests/trace/events.h"

namespace {

using trace_test::Cfg;

// Drives a Machine through known accesses and compares the events it gives back with a list built
// by hand, then uses one TraceBuffer for two runs. At gives the address of a register in the
// configuration window, where a bus takes 1 MiB, a device 32 KiB and a function 4 KiB: At(0, 20,
// 1, 0x9E) is the base plus 0xA109E.
std::uint32_t At(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn, std::uint16_t off) {
    return support::kConfigBase + (static_cast<std::uint32_t>(bus) << 20 | dev << 15 | fn << 12 | off);
}

TEST(RecordedTrace, GivesBackEveryEventAsItHappened) {
    sim::scenario::Scenario s = support::BaseScenario();
    support::SetDword(s, 0xFF, 31, 7, 0xFFC, 0xFFFFFFFF);
    sim::core::RegisterFile file(s);
    sim::core::Machine m(file, support::kConfigBase);
    std::uint32_t v = 0;
    std::vector<sim::core::Event> want;

    ASSERT_TRUE(m.MmioRead(At(0xFF, 31, 7, 0xFFC), 32, v));  // the last register of the window
    want.push_back(Cfg('r', 32, 0xFF, 31, 7, 0xFFC, 0xFFFFFFFF));
    ASSERT_TRUE(m.MmioWrite(At(0, 0, 0, 0x41), 8, 0xAB));
    want.push_back(Cfg('w', 8, 0, 0, 0, 0x41, 0xAB));
    m.PortOut8(0x80, 0x12);
    sim::core::Event io;
    io.kind = sim::core::EventKind::kIo;
    io.port = 0x80;
    io.value = 0x12;
    want.push_back(io);
    ASSERT_TRUE(m.MmioWrite(At(0, 20, 1, 0x9E), 16, 0xBEEF));
    want.push_back(Cfg('w', 16, 0, 20, 1, 0x9E, 0xBEEF));
    m.WriteMsr(0x10, 0x1122334455667788ull);
    sim::core::Event msr;
    msr.kind = sim::core::EventKind::kMsr;
    msr.dir = 'w';
    msr.msr = 0x10;
    msr.value = 0x1122334455667788ull;
    want.push_back(msr);
    ASSERT_TRUE(m.MmioRead(0xFEE00020, 32, v));
    sim::core::Event mem;
    mem.kind = sim::core::EventKind::kMem;
    mem.addr = 0xFEE00020;
    mem.value = v;
    want.push_back(mem);
    m.Cpuid(0xB, 1);
    sim::core::Event cpuid;
    cpuid.kind = sim::core::EventKind::kCpuid;
    cpuid.leaf = 0xB;
    cpuid.subleaf = 1;
    want.push_back(cpuid);
    ASSERT_TRUE(m.MmioRead(At(0, 20, 1, 0x9E), 16, v));
    want.push_back(Cfg('r', 16, 0, 20, 1, 0x9E, 0xBEEF));
    // Many more than the first room holds.
    for (std::uint32_t i = 0; i < 3000; ++i) {
        ASSERT_TRUE(m.MmioWrite(At(1, 2, 3, static_cast<std::uint16_t>(4 * (i % 1024))), 32, i));
        want.push_back(Cfg('w', 32, 1, 2, 3, static_cast<std::uint16_t>(4 * (i % 1024)), i));
    }
    EXPECT_FALSE(m.MmioRead(0x1000, 32, v)) << "outside every window: refused, not recorded";

    const std::vector<sim::core::Event>& got = m.Events();
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) ASSERT_EQ(got[i], want[i]) << "event " << i;
}

TEST(RecordedTrace, AKeptBufferHoldsOnlyTheLatestRun) {
    sim::scenario::Scenario s = support::BaseScenario();
    sim::core::RegisterFile file(s);
    sim::core::TraceBuffer trace;
    for (std::uint32_t run = 1; run <= 2; ++run) {
        trace.Clear();
        {
            sim::core::Machine m(file, support::kConfigBase, &trace);
            for (std::uint32_t i = 0; i < 2000 * run; ++i) m.MmioWrite(At(0, 1, 0, 0x10), 32, run);
            m.PortOut8(0x80, static_cast<std::uint8_t>(run));
        }  // the machine leaves its count in the buffer
        ASSERT_EQ(trace.Size(), 2000 * run + 1);
        std::vector<sim::core::Event> events{Cfg('r', 8, 0, 0, 0, 0, 0)};  // converted events are appended
        trace.AppendEvents(events);
        ASSERT_EQ(events.size(), 2000 * run + 2);
        EXPECT_EQ(events[1], Cfg('w', 32, 0, 1, 0, 0x10, run));
        EXPECT_EQ(events.back().kind, sim::core::EventKind::kIo);
        EXPECT_EQ(events.back().value, run);
    }
}

}  // namespace
