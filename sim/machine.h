// The processor's view of a simulated platform: decodes physical addresses
// into the configuration window and the interrupt controller page, forwards
// every access to the Platform and records it in the trace. Both engines (the
// host build and the emulated image) drive the same Machine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/platform.h"
#include "sim/trace.h"

namespace sim {

constexpr std::uint32_t kConfigWindowSize = 0x10000000;  // 256 MiB
constexpr std::uint32_t kApicPageSize = 0x1000;

class Machine {
public:
    // The events go to sink when given (a buffer kept across runs), else to a vector of the machine's own.
    Machine(Platform& platform, std::uint32_t config_base, std::vector<Event>* sink = nullptr);
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // False: the address is in no device window; the access is refused and
    // described in Refusal(). (A flag and an out value rather than an optional,
    // which the compiler returns through memory at a cost on every access.)
    bool MmioRead(std::uint32_t address, unsigned width, std::uint32_t& value);
    bool MmioWrite(std::uint32_t address, unsigned width, std::uint32_t value);
    void PortOut8(std::uint16_t port, std::uint8_t value);
    std::uint64_t ReadMsr(std::uint32_t msr);
    void WriteMsr(std::uint32_t msr, std::uint64_t value);
    std::array<std::uint32_t, 4> Cpuid(std::uint32_t leaf, std::uint32_t subleaf);

    bool InConfigWindow(std::uint32_t address) const;
    bool InApicPage(std::uint32_t address) const;
    std::uint32_t ConfigBase() const { return config_base_; }
    std::uint32_t ApicBase();

    std::vector<Event>& Events() { return *events_; }
    const std::string& Refusal() const { return refusal_; }

private:
    Platform& platform_;
    // platform_ when it is exactly the plain register file: called directly, not through the vtable.
    RegisterFile* file_;
    std::uint32_t config_base_;
    std::vector<Event> own_events_;
    std::vector<Event>* events_;
    std::string refusal_;
};

}  // namespace sim
