// The plain register file's store and its rollback, and the host engine object: run after run it gives
// exactly what a fresh platform gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "sim/core/platform.h"
#include "sim/model/make_platform.h"
#include "sim/scenario/bundled.h"
#include "tests/support/run.h"

namespace {

using Key = sim::core::RegisterFile::FunctionKey;

std::vector<Key> Functions(const sim::core::RegisterFile& f) {
    std::vector<Key> keys;
    for (const auto& [key, bytes] : f.Spaces()) keys.push_back(key);
    return keys;
}

sim::scenario::Scenario TwoFunctions() {
    sim::scenario::Scenario s = support::BaseScenario();
    s.default_byte = 0x5A;
    support::SetDword(s, 0xFF, 2, 1, 0x50, 0x11223344);
    support::SetDword(s, 0, 20, 0, 0x8, 0x13);
    return s;
}

TEST(RegisterFile, AccessesKeepTheirWidthAndWrapWithinTheFunction) {
    sim::core::RegisterFile f(TwoFunctions());
    EXPECT_EQ(f.ConfigRead(0xFF, 2, 1, 0x50, 32), 0x11223344u);
    EXPECT_EQ(f.ConfigRead(0xFF, 2, 1, 0x51, 16), 0x2233u);
    EXPECT_EQ(f.ConfigRead(0xFF, 2, 1, 0x53, 8), 0x11u);
    EXPECT_EQ(f.ConfigRead(0xFF, 2, 1, 0x54, 32), 0x5A5A5A5Au) << "the default byte beside a listed dword";
    EXPECT_EQ(f.ConfigRead(7, 3, 2, 0x10, 16), 0x5A5Au) << "a function nothing listed";
    f.ConfigWrite(0xFF, 2, 1, 0xFFE, 32, 0xAABBCCDD);  // the top two bytes wrap to offset 0
    EXPECT_EQ(f.PeekByte(0xFF, 2, 1, 0xFFE), 0xDD);
    EXPECT_EQ(f.PeekByte(0xFF, 2, 1, 0xFFF), 0xCC);
    EXPECT_EQ(f.Peek32(0xFF, 2, 1, 0), 0x5A5AAABBu);
    EXPECT_EQ(f.ConfigRead(0xFF, 2, 1, 0xFFE, 32), 0xAABBCCDDu);
    f.ConfigWrite(1, 0, 0, 0x40, 8, 0x77);
    EXPECT_EQ(Functions(f), (std::vector<Key>{{0, 20, 0}, {1, 0, 0}, {0xFF, 2, 1}})) << "given or written, in order";
}

TEST(RegisterFile, AccessesAcrossALineAndOverManyFunctionsKeepTheirBytes) {
    sim::core::RegisterFile f(TwoFunctions());
    f.ConfigWrite(0xFF, 2, 1, 0x3E, 32, 0xA1B2C3D4);  // two bytes in each of two 64-byte lines
    EXPECT_EQ(f.PeekByte(0xFF, 2, 1, 0x3D), 0x5A);
    EXPECT_EQ(f.ConfigRead(0xFF, 2, 1, 0x3E, 16), 0xC3D4u);
    EXPECT_EQ(f.ConfigRead(0xFF, 2, 1, 0x40, 16), 0xA1B2u);
    EXPECT_EQ(f.ConfigRead(0xFF, 2, 1, 0x3F, 32), 0x5AA1B2C3u);
    EXPECT_EQ(f.PeekByte(0xFF, 2, 1, 0x42), 0x5A);

    // A function read before it has a space, then written: the read did not leave it without one.
    EXPECT_EQ(f.ConfigRead(9, 1, 1, 0x20, 32), 0x5A5A5A5Au);
    f.ConfigWrite(9, 1, 1, 0x20, 8, 0x01);
    EXPECT_EQ(f.ConfigRead(9, 1, 1, 0x20, 32), 0x5A5A5A01u);

    // More functions than the file keeps at hand or has room for at first: every one keeps its own bytes.
    std::vector<Key> all{{0, 20, 0}, {9, 1, 1}, {0xFF, 2, 1}};
    for (unsigned i = 0; i < 300; ++i) {
        const auto bus = static_cast<std::uint8_t>(16 + i / 32), dev = static_cast<std::uint8_t>(i % 32);
        f.ConfigWrite(bus, dev, 7, 0xFFC, 32, 0x1000 + i);
        all.emplace_back(bus, dev, 7);
    }
    for (unsigned i = 0; i < 300; ++i)
        ASSERT_EQ(f.Peek32(static_cast<std::uint8_t>(16 + i / 32), static_cast<std::uint8_t>(i % 32), 7, 0xFFC),
                  0x1000 + i)
            << i;
    std::sort(all.begin(), all.end());
    EXPECT_EQ(Functions(f), all);
    EXPECT_EQ(f.Peek32(0xFF, 2, 1, 0x50), 0x11223344u);
}

TEST(RegisterFile, EqualStatesAreEqualSpacesWhateverTheirHistory) {
    auto state = [](const sim::core::RegisterFile& f) {
        std::vector<std::uint8_t> out;
        f.AppendState(out);
        return out;
    };
    const sim::core::RegisterFile plain(TwoFunctions());
    sim::core::RegisterFile rewritten(TwoFunctions());
    rewritten.ConfigWrite(0xFF, 2, 1, 0x50, 32, 0xDEADBEEF);
    rewritten.ConfigWrite(0xFF, 2, 1, 0x50, 32, 0x11223344);
    rewritten.ConfigWrite(0, 20, 0, 0x800, 16, 0x5A5A);  // a line of its own that holds the default bytes
    EXPECT_EQ(state(rewritten), state(plain));

    sim::core::RegisterFile changed(TwoFunctions());
    changed.ConfigWrite(0, 20, 0, 0xFFF, 8, 0x5B);
    EXPECT_NE(state(changed), state(plain));
    sim::core::RegisterFile more(TwoFunctions());
    more.ConfigWrite(1, 0, 0, 0, 8, 0x5A);  // a function of default bytes is still a function
    EXPECT_NE(state(more), state(plain));

    // The same functions made in the other order; a function made after a checkpoint and rolled back.
    sim::core::RegisterFile forward(TwoFunctions()), backward(TwoFunctions());
    forward.ConfigWrite(7, 0, 0, 0, 32, 1);
    forward.ConfigWrite(2, 3, 4, 0, 32, 2);
    backward.ConfigWrite(2, 3, 4, 0, 32, 2);
    backward.ConfigWrite(7, 0, 0, 0, 32, 1);
    EXPECT_EQ(state(forward), state(backward));
    sim::core::RegisterFile rolled(TwoFunctions());
    rolled.Checkpoint();
    rolled.ConfigWrite(1, 0, 0, 0, 8, 0x5A);
    rolled.Rollback();
    EXPECT_EQ(state(rolled), state(plain));
}

TEST(RegisterFile, RollbackReturnsToTheCheckpointAndACopyIsItsOwn) {
    sim::core::RegisterFile f(TwoFunctions());
    EXPECT_THROW(f.Rollback(), std::logic_error);
    f.Checkpoint();
    const sim::core::RegisterFile before = f;
    f.ConfigWrite(0xFF, 2, 1, 0x50, 16, 0xBEEF);
    f.ConfigWrite(0xFF, 2, 1, 0x50, 32, 0x01020304);
    f.ConfigWrite(3, 4, 5, 0x10, 32, 0xCAFE);  // a new function
    f.WriteMsr(0x1B, 0xFEC00800);
    f.WriteMsr(0x10, 5);
    f.Cpu().apic_id_register = 0x02000000;
    EXPECT_EQ(before.Peek32(0xFF, 2, 1, 0x50), 0x11223344u) << "the copy did not change";
    f.Rollback();
    for (const sim::core::RegisterFile* g : {static_cast<const sim::core::RegisterFile*>(&f), &before}) {
        EXPECT_EQ(g->Peek32(0xFF, 2, 1, 0x50), 0x11223344u);
        EXPECT_EQ(g->Peek32(3, 4, 5, 0x10), 0x5A5A5A5Au);
        EXPECT_EQ(Functions(*g), (std::vector<Key>{{0, 20, 0}, {0xFF, 2, 1}}));
    }
    EXPECT_EQ(f.ReadMsr(0x1B), 0xFEE00900u);
    EXPECT_EQ(f.ReadMsr(0x10), 0u);
    EXPECT_EQ(f.ApicRead(0x20, 32), 0u);
    f.ConfigWrite(3, 4, 5, 0x10, 32, 0xCAFE);
    EXPECT_EQ(f.Peek32(3, 4, 5, 0x10), 0xCAFEu) << "the function comes back when written again";
}

TEST(RegisterFile, AssignmentOverAFileWithSpacesGivesEachItsOwnBytes) {
    sim::core::RegisterFile a(TwoFunctions());
    sim::core::RegisterFile b(TwoFunctions());
    b.ConfigWrite(3, 4, 5, 0x10, 32, 0xCAFE);
    for (int i = 0; i < 3; ++i) {  // each assignment gives the old spaces back and takes new ones
        a = b;
        b = a;
    }
    a.ConfigWrite(3, 4, 5, 0x10, 32, 0x1234);
    EXPECT_EQ(a.Peek32(3, 4, 5, 0x10), 0x1234u);
    EXPECT_EQ(b.Peek32(3, 4, 5, 0x10), 0xCAFEu);
    const sim::core::RegisterFile c(TwoFunctions());  // its spaces come from those given back
    EXPECT_EQ(c.Peek32(0xFF, 2, 1, 0x50), 0x11223344u);
    EXPECT_EQ(Functions(c), (std::vector<Key>{{0, 20, 0}, {0xFF, 2, 1}}));
}

void ExpectSameRun(const sim::core::RunResult& a, const sim::core::RunResult& b, const std::string& what) {
    EXPECT_EQ(a.events, b.events) << what;
    EXPECT_EQ(a.how, b.how) << what;
    EXPECT_EQ(a.block, b.block) << what;
    EXPECT_EQ(a.block_address, b.block_address) << what;
}

TEST(HostEngine, EveryRunIsTheRunOfAFreshPlatform) {
    for (const sim::scenario::BundledScenario& b : sim::scenario::BundledScenarios()) {
        const sim::scenario::Scenario s = *sim::scenario::LoadBundled(b.name);
        const sim::core::RunResult fresh = sim::model::RunHostEngine(s);
        sim::model::HostEngine engine(s);
        for (int run = 1; run <= 3; ++run) {
            engine.Run();
            EXPECT_EQ(engine.Trace().Size(), fresh.events.size()) << b.name;
            ExpectSameRun(engine.Result(), fresh, std::string(b.name) + " run " + std::to_string(run));
        }
    }
}

}  // namespace
