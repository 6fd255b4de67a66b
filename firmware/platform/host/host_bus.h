// The host back end's view of the platform: the module's hardware accesses,
// forwarded to whatever simulates the platform.
#ifndef LINKINIT_PLATFORM_HOST_HOST_BUS_H
#define LINKINIT_PLATFORM_HOST_HOST_BUS_H

#include <stdint.h>

namespace linkinit::host {

class Bus {
public:
    virtual ~Bus() = default;
    virtual uint32_t MmioRead(uint32_t address, unsigned width) = 0;  // width in bits: 8, 16, 32
    virtual void MmioWrite(uint32_t address, unsigned width, uint32_t value) = 0;
    virtual void PortOut8(uint16_t port, uint8_t value) = 0;
    virtual uint64_t ReadMsr(uint32_t msr) = 0;
    virtual void WriteMsr(uint32_t msr, uint64_t value) = 0;
    virtual void Cpuid(uint32_t leaf, uint32_t subleaf, uint32_t out[4]) = 0;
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
