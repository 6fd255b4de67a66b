// The decoder of the instructions the image engine follows per block: where
// each ends, what it does to ESP, and what it refuses to know.
#include "emu/x86_decode.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using emu::InsnKind;

struct DecodeCase {
    std::vector<std::uint8_t> bytes;
    std::uint8_t length;  // 0: unsupported
    InsnKind kind;
    bool esp_known;
    std::int32_t esp_delta;
};

TEST(X86Decode, LengthsStackEffectsAndWhatItDoesNotKnow) {
    const DecodeCase cases[] = {
        {{0x8B, 0x44, 0x24, 0x04}, 4, InsnKind::kPlain, true, 0},                       // mov eax, [esp+4]
        {{0x8B, 0x84, 0x24, 0x00, 0x01, 0x00, 0x00}, 7, InsnKind::kPlain, true, 0},     // mov eax, [esp+0x100]
        {{0x8B, 0x04, 0x25, 0x78, 0x56, 0x34, 0x12}, 7, InsnKind::kPlain, true, 0},     // mov eax, [0x12345678] by SIB
        {{0x8B, 0x05, 0x78, 0x56, 0x34, 0x12}, 6, InsnKind::kPlain, true, 0},           // mov eax, [0x12345678]
        {{0x66, 0xC7, 0x05, 0, 0, 0x10, 0, 0x34, 0x12}, 9, InsnKind::kPlain, true, 0},  // mov word [0x100000], 0x1234
        {{0xC7, 0x44, 0x8D, 0x08, 1, 0, 0, 0}, 8, InsnKind::kPlain, true, 0},           // mov dword [ebp+ecx*4+8], 1
        {{0x69, 0xC0, 0x44, 0, 0, 0}, 6, InsnKind::kPlain, true, 0},                    // imul eax, eax, 0x44
        {{0xF7, 0x05, 0, 0, 0x10, 0, 1, 0, 0, 0}, 10, InsnKind::kPlain, true, 0},       // test dword [0x100000], 1
        {{0x81, 0xEC, 0x00, 0x01, 0x00, 0x00}, 6, InsnKind::kPlain, true, -0x100},      // sub esp, 0x100
        {{0x83, 0xC4, 0x10}, 3, InsnKind::kPlain, true, 16},                            // add esp, 16
        {{0x83, 0xFC, 0x10}, 3, InsnKind::kPlain, true, 0},                             // cmp esp, 16
        {{0x66, 0x83, 0xC4, 0x10}, 4, InsnKind::kPlain, false, 0},                      // add sp, 16
        {{0x83, 0xE4, 0xF0}, 3, InsnKind::kPlain, false, 0},                            // and esp, -16
        {{0x89, 0xE5}, 2, InsnKind::kPlain, true, 0},                                   // mov ebp, esp
        {{0x89, 0xEC}, 2, InsnKind::kPlain, false, 0},                                  // mov esp, ebp
        {{0x8D, 0x64, 0x24, 0xFC}, 4, InsnKind::kPlain, false, 0},                      // lea esp, [esp-4]
        {{0xC9}, 1, InsnKind::kPlain, false, 0},                                        // leave
        {{0x5C}, 1, InsnKind::kPlain, false, 0},                                        // pop esp
        {{0x66, 0x50}, 2, InsnKind::kPlain, true, -2},                                  // push ax
        {{0x6A, 0x08}, 2, InsnKind::kPlain, true, -4},                                  // push 8
        {{0xFF, 0x75, 0x08}, 3, InsnKind::kPlain, true, -4},                            // push dword [ebp+8]
        {{0xE8, 0, 0, 0, 0}, 5, InsnKind::kPlain, true, -4},                            // call
        {{0xC2, 0x04, 0x00}, 3, InsnKind::kPlain, true, 8},                             // ret 4
        {{0x9D}, 1, InsnKind::kPopf, true, 4},
        {{0xF3, 0xAB}, 2, InsnKind::kString, true, 0},        // rep stosd
        {{0x66, 0xF3, 0xA5}, 3, InsnKind::kString, true, 0},  // rep movsw
        {{0x0F, 0x32}, 2, InsnKind::kRdmsr, true, 0},
        {{0x0F, 0x30}, 2, InsnKind::kWrmsr, true, 0},
        {{0x0F, 0xA2}, 2, InsnKind::kCpuid, true, 0},
        {{0xF4}, 1, InsnKind::kHlt, true, 0},
        {{0xEB, 0xFE}, 2, InsnKind::kJmpSelf, true, 0},
        {{0xEB, 0xFD}, 2, InsnKind::kPlain, true, 0},
        {{0xE6, 0x80}, 2, InsnKind::kOut, true, 0},
        {{0xEE}, 1, InsnKind::kOut, true, 0},
        {{0xE4, 0x80}, 2, InsnKind::kRefusedPort, true, 0},        // in al, 0x80
        {{0xEF}, 1, InsnKind::kRefusedPort, true, 0},              // out dx, eax
        {{0x0F, 0xB6, 0x59, 0x04}, 4, InsnKind::kPlain, true, 0},  // movzx ebx, byte [ecx+4]
        {{0x0F, 0xBA, 0xE0, 0x03}, 4, InsnKind::kPlain, true, 0},  // bt eax, 3
        // Not known: the engine runs these instruction by instruction.
        {{0xF3, 0xC3}, 0, InsnKind::kUnsupported, true, 0},              // rep ret
        {{0x66, 0x0F, 0x32}, 0, InsnKind::kUnsupported, true, 0},        // rdmsr with a prefix
        {{0xF0, 0x01, 0x03}, 0, InsnKind::kUnsupported, true, 0},        // lock add
        {{0x87, 0x03}, 0, InsnKind::kUnsupported, true, 0},              // xchg with memory
        {{0xD9, 0xE8}, 0, InsnKind::kUnsupported, true, 0},              // fld1
        {{0x64, 0x8B, 0x00}, 0, InsnKind::kUnsupported, true, 0},        // fs:
        {{0xCD, 0x10}, 0, InsnKind::kUnsupported, true, 0},              // int 0x10
        {{0x0F, 0x0B}, 0, InsnKind::kUnsupported, true, 0},              // ud2
        {{0x8B, 0x84, 0x24, 0x00}, 0, InsnKind::kUnsupported, true, 0},  // cut short
    };
    for (const DecodeCase& c : cases) {
        const emu::DecodedInsn d = emu::DecodeInsn(c.bytes.data(), c.bytes.size());
        std::string bytes;
        for (std::uint8_t b : c.bytes) bytes += " " + std::to_string(b);
        EXPECT_EQ(d.length, c.length) << bytes;
        EXPECT_EQ(d.kind, c.kind) << bytes;
        if (c.length == 0) continue;
        EXPECT_EQ(d.esp_known, c.esp_known) << bytes;
        if (c.esp_known) {
            EXPECT_EQ(d.esp_delta, c.esp_delta) << bytes;
        }
    }
}

}  // namespace
