#include "sim/machine.h"

#include <sstream>
#include <typeinfo>

namespace sim {

Machine::Machine(Platform& platform, std::uint32_t config_base, std::vector<Event>* sink)
    : platform_(platform),
      file_(typeid(platform) == typeid(RegisterFile) ? static_cast<RegisterFile*>(&platform) : nullptr),
      config_base_(config_base),
      events_(sink != nullptr ? sink : &own_events_) {}

bool Machine::InConfigWindow(std::uint32_t address) const {
    // The subtraction wraps, so one compare tests both ends, even for a window that runs past 4
    // GiB: with base 0xF8000000, address 0x01000000 gives 0x09000000 and is inside.
    return static_cast<std::uint32_t>(address - config_base_) < kConfigWindowSize;
}

// Asks the platform directly, so this lookup leaves no MSR event in the trace. It is read anew
// each time because the module can move the page by writing the MSR. The mask drops the low 12
// bits: 0xFEE00900 gives 0xFEE00000.
std::uint32_t Machine::ApicBase() { return static_cast<std::uint32_t>(platform_.ReadMsr(0x1B)) & 0xFFFFF000; }

bool Machine::InApicPage(std::uint32_t address) const {
    const std::uint32_t base = static_cast<std::uint32_t>(platform_.ReadMsr(0x1B)) & 0xFFFFF000;
    return static_cast<std::uint32_t>(address - base) < kApicPageSize;
}

namespace {

// Events are written in place at the end of the trace: building one aside and
// copying it in cost more than the access itself.
void CfgEvent(std::vector<Event>& events, char dir, unsigned width, std::uint32_t rel, std::uint32_t value) {
    Event& e = events.emplace_back();
    e.kind = EventKind::kCfg;
    e.dir = dir;
    e.width = static_cast<std::uint8_t>(width);
    e.bus = static_cast<std::uint8_t>(rel >> 20);
    e.dev = static_cast<std::uint8_t>((rel >> 15) & 0x1F);
    e.fn = static_cast<std::uint8_t>((rel >> 12) & 0x7);
    e.off = static_cast<std::uint16_t>(rel & 0xFFF);
    e.value = value;
}

void MemEvent(std::vector<Event>& events, char dir, unsigned width, std::uint32_t address, std::uint32_t value) {
    Event& e = events.emplace_back();
    e.kind = EventKind::kMem;
    e.dir = dir;
    e.width = static_cast<std::uint8_t>(width);
    e.addr = address;
    e.value = value;
}

std::string Describe(const char* what, std::uint32_t address, unsigned width) {
    std::ostringstream m;
    m << what << " of " << width << " bits at 0x" << std::hex << address
      << " is outside the configuration window and the interrupt controller page";
    return m.str();
}

}  // namespace

bool Machine::MmioRead(std::uint32_t address, unsigned width, std::uint32_t& v) {
    if (InConfigWindow(address)) {
        const std::uint32_t rel = address - config_base_;
        v = file_ != nullptr ? file_->ReadWindow(rel, width / 8)
                             : platform_.ConfigRead(static_cast<std::uint8_t>(rel >> 20),
                                                    static_cast<std::uint8_t>((rel >> 15) & 0x1F),
                                                    static_cast<std::uint8_t>((rel >> 12) & 7),
                                                    static_cast<std::uint16_t>(rel & 0xFFF), width);
        CfgEvent(*events_, 'r', width, rel, v);
        return true;
    }
    if (InApicPage(address)) {
        v = platform_.ApicRead(address - ApicBase(), width);
        MemEvent(*events_, 'r', width, address, v);
        return true;
    }
    refusal_ = Describe("a read", address, width);
    return false;
}

bool Machine::MmioWrite(std::uint32_t address, unsigned width, std::uint32_t value) {
    if (InConfigWindow(address)) {
        const std::uint32_t rel = address - config_base_;
        if (file_ != nullptr)
            file_->WriteWindow(rel, width / 8, value);
        else
            platform_.ConfigWrite(static_cast<std::uint8_t>(rel >> 20), static_cast<std::uint8_t>((rel >> 15) & 0x1F),
                                  static_cast<std::uint8_t>((rel >> 12) & 7), static_cast<std::uint16_t>(rel & 0xFFF),
                                  width, value);
        CfgEvent(*events_, 'w', width, rel, value);
        return true;
    }
    if (InApicPage(address)) {
        platform_.ApicWrite(address - ApicBase(), width, value);
        MemEvent(*events_, 'w', width, address, value);
        return true;
    }
    refusal_ = Describe("a write", address, width);
    return false;
}

void Machine::PortOut8(std::uint16_t port, std::uint8_t value) {
    platform_.PortOut8(port, value);
    Event& e = events_->emplace_back();
    e.kind = EventKind::kIo;
    e.port = port;
    e.value = value;
}

std::uint64_t Machine::ReadMsr(std::uint32_t msr) {
    const std::uint64_t v = platform_.ReadMsr(msr);
    Event& e = events_->emplace_back();
    e.kind = EventKind::kMsr;
    e.dir = 'r';
    e.msr = msr;
    e.value = v;
    return v;
}

void Machine::WriteMsr(std::uint32_t msr, std::uint64_t value) {
    platform_.WriteMsr(msr, value);
    Event& e = events_->emplace_back();
    e.kind = EventKind::kMsr;
    e.dir = 'w';
    e.msr = msr;
    e.value = value;
}

std::array<std::uint32_t, 4> Machine::Cpuid(std::uint32_t leaf, std::uint32_t subleaf) {
    Event& e = events_->emplace_back();
    e.kind = EventKind::kCpuid;
    e.leaf = leaf;
    e.subleaf = subleaf;
    return platform_.Cpuid(leaf, subleaf);
}

}  // namespace sim
