// The i386 back end: real loads, stores and instructions.
#include "platform/backend.h"

namespace linkinit::backend {

// Volatile makes each of these six calls exactly one load or store of the stated width, in program
// order with other volatile accesses. The compiler may not drop, merge or split them, which
// matters where an access itself has an effect.
uint8_t MmioRead8(uint32_t address) { return *reinterpret_cast<volatile uint8_t*>(address); }
uint16_t MmioRead16(uint32_t address) { return *reinterpret_cast<volatile uint16_t*>(address); }
uint32_t MmioRead32(uint32_t address) { return *reinterpret_cast<volatile uint32_t*>(address); }
void MmioWrite8(uint32_t address, uint8_t value) { *reinterpret_cast<volatile uint8_t*>(address) = value; }
void MmioWrite16(uint32_t address, uint16_t value) { *reinterpret_cast<volatile uint16_t*>(address) = value; }
void MmioWrite32(uint32_t address, uint32_t value) { *reinterpret_cast<volatile uint32_t*>(address) = value; }

// The "Nd" constraint lets a constant port below 256 be encoded in the instruction; any other goes
// through DX.
void PortOut8(uint16_t port, uint8_t value) { __asm__ volatile("outb %0, %1" : : "a"(value), "Nd"(port)); }

uint64_t ReadMsr(uint32_t msr) {
    uint32_t low, high;
    // The index goes in ECX and the result comes back as EDX:EAX. The instruction needs privilege
    // level 0 and faults on an index the processor does not implement.
    __asm__ volatile("rdmsr" : "=a"(low), "=d"(high) : "c"(msr));
    // The cast comes before the shift because shifting a 32-bit value by 32 is undefined.
    return static_cast<uint64_t>(high) << 32 | low;
}

void WriteMsr(uint32_t msr, uint64_t value) {
    __asm__ volatile("wrmsr" : : "c"(msr), "a"(static_cast<uint32_t>(value)), "d"(static_cast<uint32_t>(value >> 32)));
}

CpuidResult Cpuid(uint32_t leaf, uint32_t subleaf) {
    CpuidResult r;
    // ECX is loaded for every leaf, since leaves with subleaves would otherwise answer for
    // whatever the register happened to hold.
    __asm__ volatile("cpuid" : "=a"(r.eax), "=b"(r.ebx), "=c"(r.ecx), "=d"(r.edx) : "a"(leaf), "c"(subleaf));
    return r;
}

// The count is in bytes whatever the unit, and the division rounds down: count 10 with unit 4
// stores two dwords, 8 bytes. Units 2 and 1 store only the low 16 or 8 bits of value.
void StringFill(void* destination, uint32_t value, uint32_t count, uint8_t unit) {
    void* d = destination;
    uint32_t n;
    switch (unit) {
        case 4:
            n = count / 4;
            // The store must run upwards, so the direction flag is cleared, and the caller's flags
            // are put back afterwards. EDI and ECX are in-out operands because the repeated store
            // changes both.
            __asm__ volatile("pushfl\n\tcld\n\trep stosl\n\tpopfl" : "+D"(d), "+c"(n) : "a"(value) : "memory", "cc");
            break;
        case 2:
            n = count / 2;
            __asm__ volatile("pushfl\n\tcld\n\trep stosw\n\tpopfl" : "+D"(d), "+c"(n) : "a"(value) : "memory", "cc");
            break;
        default:
            n = count;
            __asm__ volatile("pushfl\n\tcld\n\trep stosb\n\tpopfl" : "+D"(d), "+c"(n) : "a"(value) : "memory", "cc");
            break;
    }
}

// An interrupt ends the halt, so this can return to its caller, unlike LoopForever.
void Halt() { __asm__ volatile("hlt"); }

void LoopForever() {
    // The jump targets itself, so control stays inside the first asm statement; the outer loop
    // tells the compiler that nothing follows.
    for (;;) __asm__ volatile("1: jmp 1b");
}

}  // namespace linkinit::backend
