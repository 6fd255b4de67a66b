// The image engine on small hand-assembled images: how a run ends, what a
// stray access gives, the processor services it serves and the figures it
// counts.
#include "emu/image_engine.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <optional>
#include <vector>

#include "emu/image.h"
#include "sim/core/host_engine.h"
#include "tests/emu/compare.h"
#include "tests/support/run.h"

namespace {

// The expected messages below are built on these addresses: an instruction at byte offset n of a
// test image is reported at 0xFFFC0000 + n.
constexpr std::uint32_t kFlash = 0xFFFC0000;
constexpr std::uint32_t kTable = 0x00090000;
constexpr std::uint32_t kBlock = 0x00100000;  // support::BaseScenario's

// Machine code, byte by byte.
class Code {
public:
    // Appends raw bytes and returns the object, so that opcodes and operands chain in the order
    // they have in memory.
    Code& op(std::initializer_list<std::uint8_t> bytes) {
        bytes_.insert(bytes_.end(), bytes);
        return *this;
    }
    // Appends the value low byte first, as x86 encodes immediates and absolute addresses:
    // 0x12345678 becomes 78 56 34 12.
    Code& imm32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
    Code& imm16(std::uint16_t v) { return op({static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)}); }
    std::vector<std::uint8_t> bytes_;
};

// An image at the flash address with its entry at the first byte and a
// 160-byte table in RAM, like the real one.
emu::Image MakeImage(const Code& code) {
    emu::Image image;
    image.bytes = code.bytes_;
    image.load_address = kFlash;
    image.entry = kFlash;
    image.ram_address = kTable;
    image.ram_size = 160;
    return image;
}

emu::ImageRun RunCode(const Code& code, const sim::scenario::Scenario& s = support::BaseScenario(),
                      const emu::ImageOptions& options = {}) {
    return emu::RunImageEngine(MakeImage(code), s, options);
}

// ---- ends ----

struct EndCase {
    const char* name;
    Code code;
    sim::core::EndHow end;
};

TEST(ImageEngine, EndsOfARun) {
    const EndCase cases[] = {
        {"ret to the stop address", Code().op({0xC3}), sim::core::EndHow::kReturn},
        {"jmp . is the fatal stop", Code().op({0x90, 0xEB, 0xFE}), sim::core::EndHow::kFatal},
        {"hlt is the warm reset's halt", Code().op({0x90, 0xF4}), sim::core::EndHow::kHalt},
        // rep stosb comes back to its own address once per byte: not the fatal stop.
        {"rep stosb then ret",
         Code().op({0x57, 0xBF}).imm32(kBlock).op({0xB9}).imm32(100).op({0xB0, 0x77, 0xF3, 0xAA, 0x5F, 0xC3}),
         sim::core::EndHow::kReturn},
    };
    for (const EndCase& c : cases) {
        const emu::ImageRun r = RunCode(c.code);
        EXPECT_EQ(r.result.how, c.end) << c.name << ": " << r.result.fault;
    }
}

TEST(ImageEngine, RepeatedStringStoreFillsTheBlockAndCountsAsOneInstruction) {
    const sim::scenario::Scenario s = support::BaseScenario();
    const emu::ImageRun r = RunCode(
        Code().op({0x57, 0xBF}).imm32(kBlock + 8).op({0xB9}).imm32(100).op({0xB0, 0x77, 0xF3, 0xAA, 0x5F, 0xC3}), s);
    ASSERT_EQ(r.result.how, sim::core::EndHow::kReturn) << r.result.fault;
    for (std::size_t i = 0; i < r.result.block.size(); ++i)
        EXPECT_EQ(r.result.block[i], i >= 8 && i < 108 ? 0x77 : s.host_block[i]) << "byte " << i;
    EXPECT_EQ(r.stats.instructions, 7u) << "push, mov, mov, mov, rep stosb, pop, ret";
    EXPECT_TRUE(r.result.events.empty());
}

TEST(ImageEngine, CountsInstructionsAndPeakStack) {
    // push eax x3, pop eax x3, ret; the return address is at the entry ESP.
    const emu::ImageRun r = RunCode(Code().op({0x50, 0x50, 0x50, 0x58, 0x58, 0x58, 0xC3}));
    ASSERT_EQ(r.result.how, sim::core::EndHow::kReturn) << r.result.fault;
    EXPECT_EQ(r.stats.instructions, 7u);
    EXPECT_EQ(r.stats.PeakStack(), 12u);
    EXPECT_EQ(r.stats.entry_esp % 16, 12u) << "ESP + 4 is 16-byte aligned at the entry, as cdecl callers leave it";
}

TEST(ImageEngine, TheArgumentIsTheBlockAddressAboveTheReturnAddress) {
    // mov eax, [esp + 4]; mov [block + 0x10], eax; ret
    const emu::ImageRun r = RunCode(Code().op({0x8B, 0x44, 0x24, 0x04, 0xA3}).imm32(kBlock + 0x10).op({0xC3}));
    ASSERT_EQ(r.result.how, sim::core::EndHow::kReturn) << r.result.fault;
    EXPECT_EQ(r.result.block[0x10] | r.result.block[0x11] << 8 | r.result.block[0x12] << 16 |
                  static_cast<std::uint32_t>(r.result.block[0x13]) << 24,
              kBlock);
}

// ---- faults ----

struct FaultCase {
    const char* name;
    Code code;
    // Matched one by one as substrings, so their order and the text between them are free.
    // Addresses are written in lower-case hex, as the messages have them.
    std::vector<std::string> words;  // each must appear in the message
};

TEST(ImageEngine, StrayAccessesEndTheRunNamingAddressAccessAndInstruction) {
    const FaultCase cases[] = {
        {"write to unmapped memory",
         Code().op({0x90, 0xA3}).imm32(0x12345678).op({0xC3}),
         {"write of 4 bytes", "0x12345678", "instruction at 0xfffc0001", "nothing is mapped"}},
        {"write into the image",
         Code().op({0xA3}).imm32(kFlash + 2).op({0xC3}),
         {"write of 4 bytes", "0xfffc0002", "instruction at 0xfffc0000", "read-only"}},
        {"write into the image's page past its end",
         Code().op({0xA3}).imm32(kFlash + 0x100).op({0xC3}),
         {"write of 4 bytes", "0xfffc0100", "beside the image"}},
        {"byte read from the null page",
         Code().op({0x0F, 0xB6, 0x05}).imm32(0x10).op({0xC3}),
         {"read of 1 byte", "0x10 ", "instruction at 0xfffc0000"}},
        {"write just past the HostBlock",
         Code().op({0xA2}).imm32(kBlock + 0x44B).op({0xC3}),
         {"write of 1 byte", "0x10044b", "beside the HostBlock"}},
        {"dword straddling the end of the HostBlock",
         Code().op({0xA3}).imm32(kBlock + 0x449).op({0xC3}),
         {"write of 4 bytes", "0x100449", "beside the HostBlock"}},
        {"read just past the table",
         Code().op({0xA1}).imm32(kTable + 160).op({0xC3}),
         {"read of 4 bytes", "0x900a0", "beside the image's writable table"}},
        {"read just past the image",
         Code().op({0xA1}).imm32(kFlash + 6).op({0xC3}),
         {"read of 4 bytes", "0xfffc0006", "beside the image"}},
        {"jump out of the image", Code().op({0xB8}).imm32(0x12340000).op({0xFF, 0xE0}), {"0x12340000"}},
        {"stack overflow below the guard page",
         Code().op({0x81, 0xEC}).imm32(0x10100).op({0x50, 0xC3}),
         {"write of 4 bytes", "instruction at 0xfffc0006", "nothing is mapped"}},
        {"a read in no device window and no memory",
         Code().op({0xA1}).imm32(0xD0000000).op({0xC3}),
         {"read of 4 bytes", "0xd0000000"}},
        {"port input", Code().op({0x90, 0xE4, 0x80, 0xC3}), {"input from port 0x80", "instruction at 0xfffc0001"}},
        {"word port output", Code().op({0x66, 0xE7, 0x80, 0xC3}), {"16-bit output to port 0x80", "0xfffc0000"}},
        {"invalid instruction", Code().op({0x90, 0x0F, 0x0B}), {"instruction at 0xfffc0001", "Invalid instruction"}},
        {"EBX not preserved", Code().op({0xBB}).imm32(0).op({0xC3}), {"EBX was not preserved"}},
        {"direction flag left set", Code().op({0xFD, 0xC3}), {"direction flag"}},
        {"return address popped twice", Code().op({0x58, 0xC3}), {"fetch", "0x100000", "not executable"}},
    };
    for (const FaultCase& c : cases) {
        const emu::ImageRun r = RunCode(c.code);
        EXPECT_EQ(r.result.how, sim::core::EndHow::kFault) << c.name;
        for (const std::string& w : c.words)
            EXPECT_NE(r.result.fault.find(w), std::string::npos)
                << c.name << ": \"" << w << "\" not in: " << r.result.fault;
    }
}

TEST(ImageEngine, BytesAtTheEdgesOfTheBlockAndTableAreTheirs) {
    // mov al, 0x5A; mov [block + 0x44A], al; mov [table + 159], al; ret
    const emu::ImageRun r =
        RunCode(Code().op({0xB0, 0x5A, 0xA2}).imm32(kBlock + 0x44A).op({0xA2}).imm32(kTable + 159).op({0xC3}));
    ASSERT_EQ(r.result.how, sim::core::EndHow::kReturn) << r.result.fault;
    EXPECT_EQ(r.result.block[0x44A], 0x5A);
}

TEST(ImageEngine, TheTableAndTheStackStartUncleared) {
    // mov eax, [table + 4]; mov [block + 0x20], eax; mov eax, [esp - 64]; mov [block + 0x24], eax; ret
    const emu::ImageRun r = RunCode(Code()
                                        .op({0xA1})
                                        .imm32(kTable + 4)
                                        .op({0xA3})
                                        .imm32(kBlock + 0x20)
                                        .op({0x8B, 0x44, 0x24, 0xC0, 0xA3})
                                        .imm32(kBlock + 0x24)
                                        .op({0xC3}));
    ASSERT_EQ(r.result.how, sim::core::EndHow::kReturn) << r.result.fault;
    for (std::size_t i = 0x20; i < 0x28; ++i) EXPECT_EQ(r.result.block[i], 0xA5) << i;
}

TEST(ImageEngine, AnUnalignedBlockIsGuardedOnBothSides) {
    sim::scenario::Scenario s = support::BaseScenario();
    s.host_block_address = 0x00300010;
    const emu::ImageRun inside = RunCode(Code().op({0xA3}).imm32(0x00300010).op({0xC3}), s);
    EXPECT_EQ(inside.result.how, sim::core::EndHow::kReturn) << inside.result.fault;
    const emu::ImageRun before = RunCode(Code().op({0xA2}).imm32(0x0030000F).op({0xC3}), s);
    EXPECT_EQ(before.result.how, sim::core::EndHow::kFault);
    EXPECT_NE(before.result.fault.find("0x30000f"), std::string::npos) << before.result.fault;
}

TEST(ImageEngine, AnEndlessLoopRunsOutOfItsBudget) {
    emu::ImageOptions options;
    options.instruction_budget = 1000;
    const emu::ImageRun r = RunCode(Code().op({0x90, 0xEB, 0xFD}), support::BaseScenario(), options);  // nop; jmp -3
    EXPECT_EQ(r.result.how, sim::core::EndHow::kFault);
    EXPECT_NE(r.result.fault.find("budget of 1000"), std::string::npos) << r.result.fault;
}

TEST(ImageEngine, ARepeatPrefixedJumpToItselfRunsOutOfItsBudget) {
    // Only string instructions count once under a repeat prefix: rep jmp . is
    // counted at every turn, so the budget ends it instead of the run hanging.
    emu::ImageOptions options;
    options.instruction_budget = 1000;
    const emu::ImageRun r = RunCode(Code().op({0xF3, 0xEB, 0xFD}), support::BaseScenario(), options);  // rep jmp -3
    EXPECT_EQ(r.result.how, sim::core::EndHow::kFault);
    EXPECT_NE(r.result.fault.find("budget of 1000 instructions ran out at 0xfffc0000"), std::string::npos)
        << r.result.fault;
    EXPECT_EQ(r.stats.instructions, 1001u);
}

// ---- the figures, counted per translated block ----

// The engine counts a translated block at once and hooks single
// instructions only where it must; the profile makes it hook every
// instruction. Both must give the same run: these images put an end, a
// fault or an unusual change of ESP where a block is cut short.
struct FigureCase {
    const char* name;
    Code code;
    std::uint64_t budget;
    // Includes the instruction that faults or goes over the budget: two for a mov followed by a
    // refused store, four for a budget of three.
    std::uint64_t instructions;
    // In bytes below the entry ESP, at the deepest point of the run, even if the stack is level
    // again by the end.
    std::uint32_t peak_stack;
    std::vector<std::string> words;  // of the fault, if any
    // Zero stands for "keep the scenario's own base", so a case in this table cannot ask for a
    // window at address 0.
    std::uint32_t config_base = 0;   // when not the base scenario's
};

TEST(ImageEngine, FiguresAreTheSameCountedPerBlockOrPerInstruction) {
    const FigureCase cases[] = {
        {"stack moved by immediates",
         Code().op({0x81, 0xEC}).imm32(0x100).op({0x50, 0x81, 0xC4}).imm32(0x104).op({0xC3}),
         20'000'000,
         4,
         0x104,
         {}},
        {"16-bit pushes and pops",
         Code().op({0x66, 0x50, 0x66, 0x50, 0x66, 0x58, 0x66, 0x58, 0xC3}),
         20'000'000,
         5,
         4,
         {}},
        {"ESP from a register inside a block",  // push ebp; mov ebp, esp; sub esp, 0x40; mov esp, ebp; pop ebp; ret
         Code().op({0x55, 0x89, 0xE5, 0x83, 0xEC, 0x40, 0x89, 0xEC, 0x5D, 0xC3}),
         20'000'000,
         6,
         0x44,
         {}},
        {"a fault beside the block ends the run at once",  // mov al, 0x5A; mov [block+0x44B], al; mov [block+0x10],
                                                           // eax; out 0x80, al
         Code().op({0xB0, 0x5A, 0xA2}).imm32(kBlock + 0x44B).op({0xA3}).imm32(kBlock + 0x10).op({0xE6, 0x80, 0xC3}),
         20'000'000,
         2,
         0,
         {"write of 1 byte at 0x10044b", "instruction at 0xfffc0002", "beside the HostBlock"}},
        {"a repeated store running past the block",  // push edi; mov edi, block+0x440; mov ecx, 20; mov al, 0x77; rep
                                                     // stosb
         Code().op({0x57, 0xBF}).imm32(kBlock + 0x440).op({0xB9}).imm32(20).op({0xB0, 0x77, 0xF3, 0xAA, 0x5F, 0xC3}),
         20'000'000,
         5,
         4,
         {"write of 1 byte at 0x10044b", "instruction at 0xfffc000d"}},
        {"a division by zero inside a block",  // xor ecx, ecx; mov eax, 1; cdq; idiv ecx; mov [block], eax
         Code().op({0x31, 0xC9, 0xB8}).imm32(1).op({0x99, 0xF7, 0xF9, 0xA3}).imm32(kBlock).op({0xC3}),
         20'000'000,
         4,
         0,
         {"exception or interrupt 0", "instruction at 0xfffc0008"}},
        // The emulator still shows the instruction after a refused port access to its hook.
        {"a port input inside a block",  // push eax; in al, 0x80; mov [block+0x10], eax; pop eax
         Code().op({0x50, 0xE4, 0x80, 0xA3}).imm32(kBlock + 0x10).op({0x58, 0xC3}),
         20'000'000,
         3,
         4,
         {"input from port 0x80", "instruction at 0xfffc0001"}},
        {"a 32-bit port output inside a block",  // push eax; out 0x80, eax; mov [block+0x10], eax; pop eax
         Code().op({0x50, 0xE7, 0x80, 0xA3}).imm32(kBlock + 0x10).op({0x58, 0xC3}),
         20'000'000,
         3,
         4,
         {"32-bit output to port 0x80", "instruction at 0xfffc0001"}},
        {"the budget running out inside a block",
         Code().op({0x50, 0x90, 0x90, 0x90, 0x58, 0xC3}),
         3,
         4,
         4,
         {"budget of 3 instructions ran out at 0xfffc0003"}},
        {"the budget running out at the last instruction",
         Code().op({0x50, 0x90, 0x90, 0x90, 0x58, 0xC3}),
         5,
         6,
         4,
         {"budget of 5 instructions ran out at 0xfffc0005"}},
        {"the budget just enough", Code().op({0x50, 0x90, 0x90, 0x90, 0x58, 0xC3}), 6, 6, 4, {}},
        {"a jump out of the image names the jump",  // push eax; mov eax, 0x12340000; jmp eax
         Code().op({0x50, 0xB8}).imm32(0x12340000).op({0xFF, 0xE0}),
         20'000'000,
         3,
         4,
         {"fetch", "0x12340000", "instruction at 0xfffc0006"}},
        {"the trap flag set by popf",  // pushf; or dword [esp], 0x100; popf; nop; nop; ret
         Code().op({0x9C, 0x81, 0x0C, 0x24}).imm32(0x100).op({0x9D, 0x90, 0x90, 0xC3}),
         20'000'000,
         4,
         4,
         {"exception or interrupt 1"}},
        {"an rdmsr inside a block",  // mov ecx, 0x1B; rdmsr; push eax; pop eax; ret
         Code().op({0xB9}).imm32(0x1B).op({0x0F, 0x32, 0x50, 0x58, 0xC3}),
         20'000'000,
         5,
         4,
         {}},
        {"a refused read of a window page inside a block",  // push eax; mov eax, [0xE00007FC]; mov [block+0x10], eax
         Code().op({0x50, 0xA1}).imm32(0xE00007FC).op({0xA3}).imm32(kBlock + 0x10).op({0x58, 0xC3}),
         20'000'000,
         2,
         4,
         {"0xe00007fc", "instruction at 0xfffc0001"},
         0xE0000800},
    };
    for (const FigureCase& c : cases) {
        sim::scenario::Scenario s = support::BaseScenario();
        if (c.config_base != 0) s.SetField("configBase", c.config_base);
        emu::ImageOptions options;
        options.instruction_budget = c.budget;
        const emu::ImageRun per_block = RunCode(c.code, s, options);
        std::map<std::uint32_t, std::uint64_t> profile;
        options.profile = &profile;
        const emu::ImageRun per_instruction = RunCode(c.code, s, options);
        // The engine kept for the image goes back to blocks after a profile.
        options.profile = nullptr;
        const emu::ImageRun again = RunCode(c.code, s, options);
        EXPECT_EQ(emutest::FirstDifference(per_block.result, again.result), "") << c.name;
        EXPECT_EQ(again.result.fault, per_block.result.fault) << c.name;
        EXPECT_EQ(again.stats.instructions, per_block.stats.instructions) << c.name;
        EXPECT_EQ(again.stats.lowest_esp, per_block.stats.lowest_esp) << c.name;
        EXPECT_EQ(emutest::FirstDifference(per_instruction.result, per_block.result), "") << c.name;
        EXPECT_EQ(per_block.result.fault, per_instruction.result.fault) << c.name;
        EXPECT_EQ(per_block.stats.instructions, per_instruction.stats.instructions) << c.name;
        EXPECT_EQ(per_block.stats.lowest_esp, per_instruction.stats.lowest_esp) << c.name;

        EXPECT_EQ(per_block.stats.instructions, c.instructions) << c.name;
        EXPECT_EQ(per_block.stats.PeakStack(), c.peak_stack) << c.name;
        EXPECT_EQ(per_block.result.how == sim::core::EndHow::kFault, !c.words.empty())
            << c.name << ": " << per_block.result.fault;
        for (const std::string& w : c.words)
            EXPECT_NE(per_block.result.fault.find(w), std::string::npos)
                << c.name << ": \"" << w << "\" not in: " << per_block.result.fault;
        EXPECT_TRUE(per_block.result.events.empty() || c.words.empty())
            << c.name << ": " << support::Describe(per_block.result.events);
    }
}

TEST(ImageEngine, WhatFollowsAFaultInItsBlockIsNotDone) {
    const sim::scenario::Scenario s = support::BaseScenario();
    // mov al, 0x5A; mov [block+0x44B], al (beside the block); mov [block+0x10], eax; out 0x80, al; ret
    const emu::ImageRun r = RunCode(
        Code().op({0xB0, 0x5A, 0xA2}).imm32(kBlock + 0x44B).op({0xA3}).imm32(kBlock + 0x10).op({0xE6, 0x80, 0xC3}), s);
    ASSERT_EQ(r.result.how, sim::core::EndHow::kFault);
    EXPECT_TRUE(r.result.events.empty()) << support::Describe(r.result.events);
    for (std::size_t i = 0x10; i < 0x14; ++i) EXPECT_EQ(r.result.block[i], s.host_block[i]) << "byte " << i;
}

TEST(ImageEngine, UnalignedReadsAtTheEndOfTheBlockAreTheModulesOwn) {
    // mov eax, [block+0x446]; mov eax, [block+0x447]; mov ax, [block+0x449]; movzx eax, byte [block+0x44A]; ret
    const emu::ImageRun r = RunCode(Code()
                                        .op({0xA1})
                                        .imm32(kBlock + 0x446)
                                        .op({0xA1})
                                        .imm32(kBlock + 0x447)
                                        .op({0x66, 0xA1})
                                        .imm32(kBlock + 0x449)
                                        .op({0x0F, 0xB6, 0x05})
                                        .imm32(kBlock + 0x44A)
                                        .op({0xC3}));
    EXPECT_EQ(r.result.how, sim::core::EndHow::kReturn) << r.result.fault;
    // ... and one byte further is beside it: mov eax, [block+0x448]
    const emu::ImageRun beyond = RunCode(Code().op({0xA1}).imm32(kBlock + 0x448).op({0xC3}));
    EXPECT_EQ(beyond.result.how, sim::core::EndHow::kFault);
    EXPECT_NE(beyond.result.fault.find("read of 4 bytes at 0x100448"), std::string::npos) << beyond.result.fault;
}

// ---- processor services and device windows ----

TEST(ImageEngine, MsrReadAndWriteAreServedByThePlatform) {
    sim::scenario::Scenario s = support::BaseScenario();
    s.cpu.apic_base_msr = 0xFEE00100;
    // mov ecx, 0x1B; rdmsr; or eax, 0x800; wrmsr; mov [block], eax; ret
    const emu::ImageRun r = RunCode(Code()
                                        .op({0xB9})
                                        .imm32(0x1B)
                                        .op({0x0F, 0x32, 0x0D})
                                        .imm32(0x800)
                                        .op({0x0F, 0x30, 0xA3})
                                        .imm32(kBlock)
                                        .op({0xC3}),
                                    s);
    ASSERT_EQ(r.result.how, sim::core::EndHow::kReturn) << r.result.fault;
    ASSERT_EQ(r.result.events.size(), 2u) << support::Describe(r.result.events);
    EXPECT_EQ(r.result.events[0].kind, sim::core::EventKind::kMsr);
    EXPECT_EQ(r.result.events[0].dir, 'r');
    EXPECT_EQ(r.result.events[0].msr, 0x1Bu);
    EXPECT_EQ(r.result.events[0].value, 0xFEE00100u);
    EXPECT_EQ(r.result.events[1].dir, 'w');
    EXPECT_EQ(r.result.events[1].value, 0xFEE00900u);
    EXPECT_EQ(r.result.block[1], 0x09);
    EXPECT_EQ(r.stats.instructions, 6u);
}

TEST(ImageEngine, MovingTheInterruptControllerPageIsRefused) {
    // mov ecx, 0x1B; mov eax, 0xFEC00800; xor edx, edx; wrmsr; ret
    const emu::ImageRun r =
        RunCode(Code().op({0xB9}).imm32(0x1B).op({0xB8}).imm32(0xFEC00800).op({0x31, 0xD2, 0x0F, 0x30, 0xC3}));
    EXPECT_EQ(r.result.how, sim::core::EndHow::kFault);
    EXPECT_NE(r.result.fault.find("interrupt controller page"), std::string::npos) << r.result.fault;
}

TEST(ImageEngine, InterruptControllerIdAndCpuidComeFromTheScenario) {
    sim::scenario::Scenario s = support::BaseScenario();
    s.cpu.apic_id_register = 0x21000000;
    s.cpu.topology_shift = 3;
    // push ebx; mov eax, [0xFEE00020]; mov [block], eax; mov eax, 0xB; mov ecx, 1; cpuid;
    // mov [block + 4], eax; pop ebx; ret
    const emu::ImageRun r = RunCode(Code()
                                        .op({0x53, 0xA1})
                                        .imm32(0xFEE00020)
                                        .op({0xA3})
                                        .imm32(kBlock)
                                        .op({0xB8})
                                        .imm32(0xB)
                                        .op({0xB9})
                                        .imm32(1)
                                        .op({0x0F, 0xA2, 0xA3})
                                        .imm32(kBlock + 4)
                                        .op({0x5B, 0xC3}),
                                    s);
    ASSERT_EQ(r.result.how, sim::core::EndHow::kReturn) << r.result.fault;
    ASSERT_EQ(r.result.events.size(), 2u) << support::Describe(r.result.events);
    EXPECT_EQ(r.result.events[0].kind, sim::core::EventKind::kMem);
    EXPECT_EQ(r.result.events[0].addr, 0xFEE00020u);
    EXPECT_EQ(r.result.events[0].width, 32);
    EXPECT_EQ(r.result.events[0].value, 0x21000000u);
    EXPECT_EQ(r.result.events[1].kind, sim::core::EventKind::kCpuid);
    EXPECT_EQ(r.result.events[1].leaf, 0xBu);
    EXPECT_EQ(r.result.events[1].subleaf, 1u);
    EXPECT_EQ(r.result.block[3], 0x21);
    EXPECT_EQ(r.result.block[4], 3);
}

TEST(ImageEngine, ConfigurationAccessesKeepTheirWidthAndOrder) {
    const std::uint32_t base = support::kConfigBase;
    // bus 0xFF, D2:F4 offset 0x80; bus 0, D20:F1 offset 0x9C
    const std::uint32_t socket = base + (0xFFu << 20 | 2u << 15 | 4u << 12 | 0x80);
    const std::uint32_t hub = base + (20u << 15 | 1u << 12 | 0x9C);
    const emu::ImageRun r = RunCode(Code()
                                        .op({0xC6, 0x05})  // mov byte [socket], 0x12
                                        .imm32(socket)
                                        .op({0x12})
                                        .op({0x66, 0xC7, 0x05})  // mov word [socket + 2], 0x3456
                                        .imm32(socket + 2)
                                        .imm16(0x3456)
                                        .op({0xC7, 0x05})  // mov dword [hub], 0xA3000000
                                        .imm32(hub)
                                        .imm32(0xA3000000)
                                        .op({0x0F, 0xB7, 0x05})  // movzx eax, word [socket + 2]
                                        .imm32(socket + 2)
                                        .op({0xA1})  // mov eax, [socket]
                                        .imm32(socket)
                                        .op({0xC3}));
    ASSERT_EQ(r.result.how, sim::core::EndHow::kReturn) << r.result.fault;
    ASSERT_EQ(r.result.events.size(), 5u) << support::Describe(r.result.events);
    const struct {
        char dir;
        unsigned width;
        unsigned bus, dev, fn, off;
        std::uint32_t value;
    } want[] = {
        {'w', 8, 0xFF, 2, 4, 0x80, 0x12},        {'w', 16, 0xFF, 2, 4, 0x82, 0x3456},
        {'w', 32, 0, 20, 1, 0x9C, 0xA3000000},   {'r', 16, 0xFF, 2, 4, 0x82, 0x3456},
        {'r', 32, 0xFF, 2, 4, 0x80, 0x34560012},
    };
    for (std::size_t i = 0; i < 5; ++i) {
        const sim::core::Event& e = r.result.events[i];
        EXPECT_EQ(e.kind, sim::core::EventKind::kCfg) << i;
        EXPECT_EQ(e.dir, want[i].dir) << i;
        EXPECT_EQ(e.width, want[i].width) << i;
        EXPECT_EQ(e.bus, want[i].bus) << i;
        EXPECT_EQ(e.dev, want[i].dev) << i;
        EXPECT_EQ(e.fn, want[i].fn) << i;
        EXPECT_EQ(e.off, want[i].off) << i;
        EXPECT_EQ(e.value, want[i].value) << i;
    }
}

TEST(ImageEngine, ProgressBytesGoToTheirPort) {
    // mov al, 0xA0; out 0x80, al; mov dx, 0x1234; mov al, 0xA1; out dx, al; ret
    const emu::ImageRun r =
        RunCode(Code().op({0xB0, 0xA0, 0xE6, 0x80, 0x66, 0xBA}).imm16(0x1234).op({0xB0, 0xA1, 0xEE, 0xC3}));
    ASSERT_EQ(r.result.how, sim::core::EndHow::kReturn) << r.result.fault;
    const auto ports = support::PortWrites(r.result);
    EXPECT_EQ(ports, (std::vector<std::pair<std::uint16_t, std::uint8_t>>{{0x80, 0xA0}, {0x1234, 0xA1}}));
}

TEST(ImageEngine, AWindowOffAPageBoundaryEndsExactlyWhereItsBaseSays) {
    sim::scenario::Scenario s = support::BaseScenario();
    s.SetField("configBase", 0xE0000800);
    // mov eax, [0xE0000800]: bus 0, D0:F0 offset 0
    const emu::ImageRun inside = RunCode(Code().op({0xA1}).imm32(0xE0000800).op({0xC3}), s);
    ASSERT_EQ(inside.result.how, sim::core::EndHow::kReturn) << inside.result.fault;
    ASSERT_EQ(inside.result.events.size(), 1u);
    EXPECT_EQ(inside.result.events[0].off, 0);
    // the same page below the base is outside the window
    const emu::ImageRun below = RunCode(Code().op({0xA1}).imm32(0xE00007FC).op({0xC3}), s);
    EXPECT_EQ(below.result.how, sim::core::EndHow::kFault);
    EXPECT_NE(below.result.fault.find("0xe00007fc"), std::string::npos) << below.result.fault;
    EXPECT_NE(below.result.fault.find("instruction at 0xfffc0000"), std::string::npos) << below.result.fault;
    EXPECT_TRUE(below.result.events.empty());
}

// ---- layout ----

struct LayoutCase {
    const char* name;
    std::uint32_t block;
    std::uint32_t config_base;
    // Part of the message that names the region in conflict, so a refusal for a different reason
    // fails the case.
    const char* words;
};

TEST(ImageEngine, RegionsThatWouldShareMemoryAreRefusedBeforeRunning) {
    const LayoutCase cases[] = {
        {"block inside the image", kFlash + 0x100, 0xE0000000, "the image"},
        {"block beside the table in its page", kTable + 0x400, 0xE0000000, "writable table"},
        {"block inside the configuration window", 0x00100000, 0x00000000, "configuration window"},
        {"window over the image", 0x00100000, 0xF0000000, "configuration window"},
        {"block in the interrupt controller page", 0xFEE00400, 0xE0000000, "interrupt controller page"},
    };
    for (const LayoutCase& c : cases) {
        sim::scenario::Scenario s = support::BaseScenario();
        s.host_block_address = c.block;
        s.SetField("configBase", c.config_base);
        try {
            RunCode(Code().op({0xC3}), s);
            ADD_FAILURE() << c.name << ": ran";
        } catch (const emu::LayoutError& e) {
            EXPECT_NE(std::string(e.what()).find(c.words), std::string::npos) << c.name << ": " << e.what();
        }
    }
}

TEST(ImageEngine, AnInterruptControllerPageInsideTheWindowIsConfigurationSpace) {
    // configBase 0xF0000000 puts the page at 0xFEE00000 inside the window, as
    // the host engine decodes it; the image must then live elsewhere.
    sim::scenario::Scenario s = support::BaseScenario();
    s.SetField("configBase", 0xF0000000);
    emu::Image image = MakeImage(Code().op({0xA1}).imm32(0xFEE00020).op({0xC3}));
    image.load_address = image.entry = 0x00400000;
    const emu::ImageRun r = emu::RunImageEngine(image, s);
    ASSERT_EQ(r.result.how, sim::core::EndHow::kReturn) << r.result.fault;
    ASSERT_EQ(r.result.events.size(), 1u);
    EXPECT_EQ(r.result.events[0].kind, sim::core::EventKind::kCfg);
    EXPECT_EQ(r.result.events[0].bus, 0xEE);
}

// ---- image files ----

class ImageFiles : public testing::Test {
protected:
    void SetUp() override {
        dir_ =
            std::filesystem::temp_directory_path() / ("linkinit-emu-test-" + std::to_string(getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        std::ofstream(dir_ / "linkinit.bin", std::ios::binary) << std::string("\xC3\x90\x90\x90", 4);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    void Header(const std::string& size, const std::string& entry = "0xFFFC0000u") {
        std::ofstream(dir_ / "linkinit_image.h") << "#define LINKINIT_FLASH_BASE 0xFFFC0000u\n"
                                                    "#define LINKINIT_ENTRY_ADDRESS "
                                                 << entry
                                                 << "\n"
                                                    "#define LINKINIT_RAM_BASE 0x00090000u\n"
                                                    "#define LINKINIT_BSS_ADDRESS 0x90000u\n"
                                                    "#define LINKINIT_BSS_SIZE 160u\n"
                                                    "#define LINKINIT_IMAGE_SIZE "
                                                 << size << "\n";
    }
    std::string Bin() const { return (dir_ / "linkinit.bin").string(); }
    std::filesystem::path dir_;
};

TEST_F(ImageFiles, LayoutComesFromTheHeaderBesideTheImage) {
    Header("4u");
    const emu::Image image = emu::LoadImage(Bin());
    EXPECT_EQ(image.load_address, kFlash);
    EXPECT_EQ(image.entry, kFlash);
    EXPECT_EQ(image.ram_address, kTable);
    EXPECT_EQ(image.ram_size, 160u);
    EXPECT_EQ(emu::RunImageEngine(image, support::BaseScenario()).result.how, sim::core::EndHow::kReturn);
}

TEST_F(ImageFiles, TheRequestRecordingAddressIsReadWhereTheHeaderGivesIt) {
    const struct {
        const char* line;
        std::optional<std::uint32_t> address;
        const char* refused;
    } cases[] = {
        {"", std::nullopt, nullptr},  // an older header: the requests are inferred
        {"#define LINKINIT_RECORD_REQUEST_ADDRESS 0xFFFC0002u\n", 0xFFFC0002u, nullptr},
        {"#define LINKINIT_RECORD_REQUEST_ADDRESS 0xFFFC0004u\n", std::nullopt, "lies outside the image"},
        {"#define LINKINIT_RECORD_REQUEST_ADDRESS 0x1FFFC0000u\n", std::nullopt, "does not fit 32 bits"},
    };
    for (const auto& c : cases) {
        Header("4u");
        std::ofstream(dir_ / "linkinit_image.h", std::ios::app) << c.line;
        try {
            const emu::Image image = emu::LoadImage(Bin());
            EXPECT_EQ(c.refused, nullptr) << c.line << ": loaded";
            EXPECT_EQ(image.record_request, c.address) << c.line;
        } catch (const emu::ImageError& e) {
            ASSERT_NE(c.refused, nullptr) << c.line << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find(c.refused), std::string::npos) << c.line << ": " << e.what();
        }
    }
}

TEST_F(ImageFiles, BadImagesAreRefusedWithTheReason) {
    const struct {
        const char* name;
        const char* size;
        // Null along with size in the case that writes no header at all.
        const char* entry;
        const char* words;
    } cases[] = {
        {"no header", nullptr, nullptr, "no linkinit_image.h beside"},
        {"size from another build", "8u", "0xFFFC0000u", "different builds"},
        {"entry outside the image", "4u", "0xFFFC0004u", "entry 0xfffc0004 lies outside"},
    };
    for (const auto& c : cases) {
        // Takes away the header of the previous case, so that the case without one cannot find a
        // leftover. Removing a file that does not exist is not an error.
        std::filesystem::remove(dir_ / "linkinit_image.h");
        // The file has 4 bytes, so a size of 8 contradicts it. An entry of 0xFFFC0004 is one past
        // the last byte, 0xFFFC0003, which tests the upper bound at its edge.
        if (c.size != nullptr) Header(c.size, c.entry);
        try {
            emu::LoadImage(Bin());
            ADD_FAILURE() << c.name << ": loaded";
        } catch (const emu::ImageError& e) {
            EXPECT_NE(std::string(e.what()).find(c.words), std::string::npos) << c.name << ": " << e.what();
        }
    }
    EXPECT_THROW(emu::LoadImage((dir_ / "missing.bin").string()), emu::ImageError);
}

// ---- the comparison itself ----

TEST(FirstDifference, NamesTheFirstDifferingEventWithBothSides) {
    sim::core::RunResult a;
    sim::core::Event e;
    e.kind = sim::core::EventKind::kIo;
    e.port = 0x80;
    e.value = 0xA0;
    a.events = {e, e};
    sim::core::RunResult b = a;
    EXPECT_EQ(emutest::FirstDifference(a, b), "");
    b.events[1].value = 0xA1;
    const std::string d = emutest::FirstDifference(a, b);
    EXPECT_NE(d.find("event 1 differs"), std::string::npos) << d;
    EXPECT_NE(d.find("host:"), std::string::npos) << d;
    EXPECT_NE(d.find("image:"), std::string::npos) << d;
    b = a;
    b.events.pop_back();
    EXPECT_NE(emutest::FirstDifference(a, b).find("exists only in the host run"), std::string::npos);
    b = a;
    b.how = sim::core::EndHow::kFatal;
    EXPECT_NE(emutest::FirstDifference(a, b).find("the end differs"), std::string::npos);
    b = a;
    b.block[0x440] = 1;
    EXPECT_NE(emutest::FirstDifference(a, b).find("byte 0x440"), std::string::npos);
}

}  // namespace
