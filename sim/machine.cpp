#include "sim/machine.h"

#include <sstream>

namespace sim {

Machine::Machine(Platform& platform, std::uint32_t config_base) : platform_(platform), config_base_(config_base) {}

bool Machine::InConfigWindow(std::uint32_t address) const {
    return static_cast<std::uint32_t>(address - config_base_) < kConfigWindowSize;
}

std::uint32_t Machine::ApicBase() { return static_cast<std::uint32_t>(platform_.ReadMsr(0x1B)) & 0xFFFFF000; }

bool Machine::InApicPage(std::uint32_t address) const {
    const std::uint32_t base = static_cast<std::uint32_t>(platform_.ReadMsr(0x1B)) & 0xFFFFF000;
    return static_cast<std::uint32_t>(address - base) < kApicPageSize;
}

namespace {

Event CfgEvent(char dir, unsigned width, std::uint32_t rel, std::uint32_t value) {
    Event e;
    e.kind = EventKind::kCfg;
    e.dir = dir;
    e.width = static_cast<std::uint8_t>(width);
    e.bus = static_cast<std::uint8_t>(rel >> 20);
    e.dev = static_cast<std::uint8_t>((rel >> 15) & 0x1F);
    e.fn = static_cast<std::uint8_t>((rel >> 12) & 0x7);
    e.off = static_cast<std::uint16_t>(rel & 0xFFF);
    e.value = value;
    return e;
}

Event MemEvent(char dir, unsigned width, std::uint32_t address, std::uint32_t value) {
    Event e;
    e.kind = EventKind::kMem;
    e.dir = dir;
    e.width = static_cast<std::uint8_t>(width);
    e.addr = address;
    e.value = value;
    return e;
}

std::string Describe(const char* what, std::uint32_t address, unsigned width) {
    std::ostringstream m;
    m << what << " of " << width << " bits at 0x" << std::hex << address
      << " is outside the configuration window and the interrupt controller page";
    return m.str();
}

}  // namespace

std::optional<std::uint32_t> Machine::MmioRead(std::uint32_t address, unsigned width) {
    if (InConfigWindow(address)) {
        const std::uint32_t rel = address - config_base_;
        const std::uint32_t v = platform_.ConfigRead(static_cast<std::uint8_t>(rel >> 20),
                                                     static_cast<std::uint8_t>((rel >> 15) & 0x1F),
                                                     static_cast<std::uint8_t>((rel >> 12) & 7),
                                                     static_cast<std::uint16_t>(rel & 0xFFF), width);
        events_.push_back(CfgEvent('r', width, rel, v));
        return v;
    }
    if (InApicPage(address)) {
        const std::uint32_t v = platform_.ApicRead(address - ApicBase(), width);
        events_.push_back(MemEvent('r', width, address, v));
        return v;
    }
    refusal_ = Describe("a read", address, width);
    return std::nullopt;
}

bool Machine::MmioWrite(std::uint32_t address, unsigned width, std::uint32_t value) {
    if (InConfigWindow(address)) {
        const std::uint32_t rel = address - config_base_;
        platform_.ConfigWrite(static_cast<std::uint8_t>(rel >> 20), static_cast<std::uint8_t>((rel >> 15) & 0x1F),
                              static_cast<std::uint8_t>((rel >> 12) & 7), static_cast<std::uint16_t>(rel & 0xFFF),
                              width, value);
        events_.push_back(CfgEvent('w', width, rel, value));
        return true;
    }
    if (InApicPage(address)) {
        platform_.ApicWrite(address - ApicBase(), width, value);
        events_.push_back(MemEvent('w', width, address, value));
        return true;
    }
    refusal_ = Describe("a write", address, width);
    return false;
}

void Machine::PortOut8(std::uint16_t port, std::uint8_t value) {
    platform_.PortOut8(port, value);
    Event e;
    e.kind = EventKind::kIo;
    e.port = port;
    e.value = value;
    events_.push_back(e);
}

std::uint64_t Machine::ReadMsr(std::uint32_t msr) {
    const std::uint64_t v = platform_.ReadMsr(msr);
    Event e;
    e.kind = EventKind::kMsr;
    e.dir = 'r';
    e.msr = msr;
    e.value = v;
    events_.push_back(e);
    return v;
}

void Machine::WriteMsr(std::uint32_t msr, std::uint64_t value) {
    platform_.WriteMsr(msr, value);
    Event e;
    e.kind = EventKind::kMsr;
    e.dir = 'w';
    e.msr = msr;
    e.value = value;
    events_.push_back(e);
}

std::array<std::uint32_t, 4> Machine::Cpuid(std::uint32_t leaf, std::uint32_t subleaf) {
    Event e;
    e.kind = EventKind::kCpuid;
    e.leaf = leaf;
    e.subleaf = subleaf;
    events_.push_back(e);
    return platform_.Cpuid(leaf, subleaf);
}

}  // namespace sim
