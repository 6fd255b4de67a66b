// The JSON Lines writer of long traces gives exactly the bytes of the JSON objects the formats define.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "sim/trace.h"
#include "tests/trace/events.h"

namespace {

using trace_test::Cfg;

// Builds events of five kinds and one left at its defaults, and checks that AppendEventLine writes
// the same bytes as EventJson's dump plus a line break. The expected text comes from EventJson
// itself, so a field added to one of them and not the other fails here. A second pass appends all
// events to one string.
TEST(EventLine, IsTheEventsJsonObjectOnOneLine) {
    sim::Event io;
    io.kind = sim::EventKind::kIo;
    io.port = 0xFFFF;
    io.value = 0xEA;
    sim::Event msr;
    msr.kind = sim::EventKind::kMsr;
    msr.dir = 'w';
    msr.msr = 0xFFFFFFFF;
    // The largest 64-bit value must come out as 18446744073709551615; written as a signed number
    // it would be -1.
    msr.value = 0xFFFFFFFFFFFFFFFFull;
    sim::Event mem;
    mem.kind = sim::EventKind::kMem;
    mem.dir = 'r';
    mem.addr = 0xFEE00020;
    mem.width = 32;
    mem.value = 0x01000000;
    sim::Event cpuid;
    cpuid.kind = sim::EventKind::kCpuid;
    cpuid.leaf = 0xB;
    cpuid.subleaf = 1;
    const sim::Event events[] = {
        Cfg('r', 32, 0, 20, 1, 0xA8, 0), Cfg('w', 8, 0xFF, 31, 7, 0xFFF, 0xFFFFFFFF), Cfg('w', 16, 0x80, 2, 4, 0x80, 10),
        io, msr, mem, cpuid, sim::Event{},
    };
    std::string all;
    for (const sim::Event& e : events) {
        std::string line;
        sim::AppendEventLine(line, e);
        EXPECT_EQ(line, sim::EventJson(e).dump() + "\n");
        all += line;
    }
    std::string appended;
    for (const sim::Event& e : events) sim::AppendEventLine(appended, e);
    EXPECT_EQ(appended, all) << "each line is appended after the ones before";
}

}  // namespace
