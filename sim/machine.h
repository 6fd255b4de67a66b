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
    // The configuration window of the plain register file is served inline, as
    // it is the path of almost every access; everything else goes out of line.
    [[gnu::always_inline]] bool MmioRead(std::uint32_t address, unsigned width, std::uint32_t& value) {
        const std::uint32_t rel = address - config_base_;
        if (rel < kConfigWindowSize && file_ != nullptr) {
            value = file_->ReadWindow(rel, width / 8);
            CfgEvent('r', width, rel, value);
            return true;
        }
        return MmioReadOther(address, width, value);
    }
    [[gnu::always_inline]] bool MmioWrite(std::uint32_t address, unsigned width, std::uint32_t value) {
        const std::uint32_t rel = address - config_base_;
        if (rel < kConfigWindowSize && file_ != nullptr) {
            file_->WriteWindow(rel, width / 8, value);
            CfgEvent('w', width, rel, value);
            return true;
        }
        return MmioWriteOther(address, width, value);
    }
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
    bool MmioReadOther(std::uint32_t address, unsigned width, std::uint32_t& value);
    bool MmioWriteOther(std::uint32_t address, unsigned width, std::uint32_t value);

    // A new event at the end of the trace, written in place: building one aside
    // and copying it in cost more than the access itself. The buffer grows out
    // of line, so that the usual append is a few stores.
    [[gnu::always_inline]] Event& NewEvent() {
        if (events_->size() == events_->capacity()) [[unlikely]] Grow();
        return events_->emplace_back();
    }
    void Grow();
    [[gnu::always_inline]] void CfgEvent(char dir, unsigned width, std::uint32_t rel, std::uint32_t value) {
        Event& e = NewEvent();
        e.kind = EventKind::kCfg;
        e.dir = dir;
        e.width = static_cast<std::uint8_t>(width);
        e.bus = static_cast<std::uint8_t>(rel >> 20);
        e.dev = static_cast<std::uint8_t>((rel >> 15) & 0x1F);
        e.fn = static_cast<std::uint8_t>((rel >> 12) & 0x7);
        e.off = static_cast<std::uint16_t>(rel & 0xFFF);
        e.value = value;
    }
    void MemEvent(char dir, unsigned width, std::uint32_t address, std::uint32_t value);

    Platform& platform_;
    // platform_ when it is exactly the plain register file: called directly, not through the vtable.
    RegisterFile* file_;
    std::uint32_t config_base_;
    std::vector<Event> own_events_;
    std::vector<Event>* events_;
    std::string refusal_;
};

}  // namespace sim
