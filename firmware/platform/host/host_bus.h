// The host back end's view of the platform: the module's hardware accesses,
// forwarded to whatever simulates the platform.
#ifndef LINKINIT_PLATFORM_HOST_HOST_BUS_H
#define LINKINIT_PLATFORM_HOST_HOST_BUS_H

#include <stdint.h>

namespace linkinit::host {

class Bus {
public:
    virtual ~Bus() = default;
    // One entry per width, so that the simulator's access of each is compiled for its width.
    virtual uint8_t MmioRead8(uint32_t address) = 0;
    virtual uint16_t MmioRead16(uint32_t address) = 0;
    virtual uint32_t MmioRead32(uint32_t address) = 0;
    virtual void MmioWrite8(uint32_t address, uint8_t value) = 0;
    virtual void MmioWrite16(uint32_t address, uint16_t value) = 0;
    virtual void MmioWrite32(uint32_t address, uint32_t value) = 0;
    virtual void PortOut8(uint16_t port, uint8_t value) = 0;
    virtual uint64_t ReadMsr(uint32_t msr) = 0;
    virtual void WriteMsr(uint32_t msr, uint64_t value) = 0;
    virtual void Cpuid(uint32_t leaf, uint32_t subleaf, uint32_t out[4]) = 0;
    // Not an access: the module recorded a reset request (platform/trace_hook.h).
    virtual void ResetRequestNoted(uint8_t kind) { static_cast<void>(kind); }
};

// How a host run of the module ended.
enum class Stop {
    kReturn,  // LinkInitEntry returned
    kHalt,    // the warm reset's halt
    kFatal,   // the fatal stop's endless loop
    kFault,   // the platform refused an access (see Abandon)
};

// Calls body(argument) (LinkInitEntry, or single operations for tests), every
// access going to bus.
Stop RunCall(Bus& bus, void (*body)(void*), void* argument);

// Ends the current run at once with Stop::kFault; for a bus that meets an
// access it cannot serve. Only valid inside RunCall.
[[noreturn]] void Abandon();

}  // namespace linkinit::host

#endif
