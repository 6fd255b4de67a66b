// Lengths and stack effects of the 32-bit x86 instructions that the image
// engine runs without a hook on every instruction.
//
// The engine counts instructions and follows ESP once per translated block.
// For that it must know, for every instruction of a block, where it starts,
// how it changes ESP and whether it needs the engine's attention (rdmsr and
// the like). This decoder knows a deliberately small set of instructions:
// the integer instructions a compiler emits for flat 32-bit code, whose
// memory accesses the emulator reports with the instruction's own address.
// Anything else (other prefixes, segment, system, floating-point and vector
// instructions, atomic or far forms) is kUnsupported, and the engine runs
// such code instruction by instruction instead.
#pragma once

#include <cstddef>
#include <cstdint>

namespace emu {

enum class InsnKind : std::uint8_t {
    kUnsupported,
    kPlain,
    kString,   // movs, cmps, stos, lods, scas, perhaps with a repeat prefix
    kPopf,     // may set the trap flag
    kRdmsr,    // the instructions the engine serves or ends the run at, each
    kWrmsr,    // without prefixes, as the engine recognises them by their
    kHlt,      // first bytes
    kJmpSelf,  // EB FE, the fatal stop
    kOut,      // a byte output
    kCpuid,
    // A port input, or an output wider than a byte: the platform refuses
    // them, and after such a fault the emulator goes on to the next
    // instruction's hook, so the engine runs them instruction by instruction.
    kRefusedPort,
};

struct DecodedInsn {
    std::uint8_t length = 0;  // 0 when kUnsupported
    InsnKind kind = InsnKind::kUnsupported;
    // What the instruction does to ESP: adds esp_delta when esp_known, else
    // sets it to a value known only when it runs (mov esp, leave, pop esp).
    bool esp_known = true;
    std::int32_t esp_delta = 0;
};

// movs, cmps, stos, lods, scas: the memory string instructions.
constexpr bool IsMemoryStringOpcode(std::uint8_t op) {
    return (op >= 0xA4 && op <= 0xA7) || (op >= 0xAA && op <= 0xAF);
}

// The instruction at bytes, of which available bytes exist.
DecodedInsn DecodeInsn(const std::uint8_t* bytes, std::size_t available);

}  // namespace emu
