// The platform back end: the only operations that reach the hardware.
// firmware/platform/target/ implements them with real instructions for the
// flat image; firmware/platform/host/ forwards them to a simulated platform.
#ifndef LINKINIT_PLATFORM_BACKEND_H
#define LINKINIT_PLATFORM_BACKEND_H

#include <stdint.h>

namespace linkinit::backend {

// Memory-mapped device registers: exactly one access of the given width.
uint8_t MmioRead8(uint32_t address);
uint16_t MmioRead16(uint32_t address);
uint32_t MmioRead32(uint32_t address);
void MmioWrite8(uint32_t address, uint8_t value);
void MmioWrite16(uint32_t address, uint16_t value);
void MmioWrite32(uint32_t address, uint32_t value);

void PortOut8(uint16_t port, uint8_t value);
uint64_t ReadMsr(uint32_t msr);
void WriteMsr(uint32_t msr, uint64_t value);

struct CpuidResult {
    uint32_t eax, ebx, ecx, edx;
};
CpuidResult Cpuid(uint32_t leaf, uint32_t subleaf);

// String store of count / unit units of value upward from destination, with
// the direction flag cleared for the duration and the flags restored.
void StringFill(void* destination, uint32_t value, uint32_t count, uint8_t unit);

// Halt the processor once. On the target it returns if execution resumes.
void Halt();
// Jump to itself forever.
[[noreturn]] void LoopForever();

}  // namespace linkinit::backend

#endif
