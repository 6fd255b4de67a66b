#include "sim/core/machine.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <sstream>
#include <typeinfo>

namespace sim::core {

// A configuration access's Event differs from a default one in its first
// 16 bytes only: kind, direction, width, bus, device, function and offset,
// then the value. They are written as two words over the default.
static_assert(offsetof(Event, kind) == 0 && offsetof(Event, dir) == 1 && offsetof(Event, width) == 2 &&
              offsetof(Event, bus) == 3 && offsetof(Event, dev) == 4 && offsetof(Event, fn) == 5 &&
              offsetof(Event, off) == 6 && offsetof(Event, value) == 8 && sizeof(EventKind) == 1);

void TraceBuffer::AppendEvents(std::vector<Event>& out) const {
    out.reserve(out.size() + count_);
    for (std::size_t i = 0; i < count_; ++i) {
        const std::uint32_t what = records_[i].What();
        if ((what & kOther) == kOther) {
            out.push_back(others_[records_[i].Value()]);
            continue;
        }
        // Each event written right after it is made: a second pass over a buffer made first costs several times more.
        Event& e = out.emplace_back();
        const std::uint64_t dir = (what & kWrite) != 0 ? 'w' : 'r';
        const std::uint64_t width = 8u << ((what >> 28) & 3);
        const std::uint64_t head = static_cast<std::uint64_t>(EventKind::kCfg) | dir << 8 | width << 16 |
                                   static_cast<std::uint64_t>((what >> 20) & 0xFF) << 24 |
                                   static_cast<std::uint64_t>((what >> 15) & 0x1F) << 32 |
                                   static_cast<std::uint64_t>((what >> 12) & 0x7) << 40 |
                                   static_cast<std::uint64_t>(what & 0xFFF) << 48;
        std::memcpy(static_cast<void*>(&e), &head, sizeof head);
        e.value = records_[i].Value();
    }
}

void DirectWindow::Own::Mark(unsigned f, int dword, bool read, bool write) {
    const std::uint64_t bit = std::uint64_t{1} << (f & 63);
    OwnDwords* entry = nullptr;
    for (std::size_t i = 0; i < partial_count; ++i)
        if (partial[i].function == f) entry = &partial[i];
    const bool whole = (function[f >> 6] & bit) != 0 && entry == nullptr;
    if (whole) return;  // already the platform's own throughout
    if (dword < 0 || (entry == nullptr && partial_count == kMaxPartial)) {
        if (entry != nullptr) *entry = partial[--partial_count];  // the function as a whole from now on
        function[f >> 6] |= bit;
        return;
    }
    if (entry == nullptr) {
        entry = &partial[partial_count++];
        *entry = OwnDwords{};
        entry->function = f;
    }
    const auto d = static_cast<unsigned>(dword) & 1023;
    if (read) entry->read[d >> 6] |= std::uint64_t{1} << (d & 63);
    if (write) entry->write[d >> 6] |= std::uint64_t{1} << (d & 63);
    function[f >> 6] |= bit;
}

bool Machine::OwnDword(std::uint32_t function, std::uint32_t off, unsigned size, bool write) const {
    for (std::size_t i = 0; i < own_->partial_count; ++i) {
        const DirectWindow::OwnDwords& p = own_->partial[i];
        if (p.function != function) continue;
        if ((off & 3) + size > 4) return true;  // across two dwords: the platform's, whichever they are
        const std::uint32_t dword = off >> 2;
        return ((write ? p.write : p.read)[dword >> 6] >> (dword & 63) & 1) != 0;
    }
    return true;  // wholly the platform's
}

Machine::Machine(Platform& platform, std::uint32_t config_base, TraceBuffer* sink)
    : platform_(platform),
      file_(typeid(platform) == typeid(RegisterFile) ? static_cast<RegisterFile*>(&platform) : nullptr),
      config_base_(config_base),
      trace_(sink != nullptr ? sink : &own_trace_),
      next_(trace_->records_.data() + trace_->count_),
      limit_(trace_->records_.data() + trace_->records_.size()) {
    if (file_ != nullptr) return;
    if (auto* direct = dynamic_cast<DirectWindow*>(&platform)) {
        const DirectWindow::View view = direct->Direct();
        if (view.file == nullptr) return;
        window_ = view.file;
        own_ = view.own;
        accesses_ = view.accesses;
        if (view.mirror != nullptr) {
            mirror_rel_ = view.mirror_rel;
            mirror_ = view.mirror;
        }
    }
}

std::vector<Event>& Machine::Events() {
    Flush();
    own_events_.clear();
    trace_->AppendEvents(own_events_);
    return own_events_;
}

bool Machine::InConfigWindow(std::uint32_t address) const {
    return static_cast<std::uint32_t>(address - config_base_) < kConfigWindowSize;
}

std::uint32_t Machine::ApicBase() { return static_cast<std::uint32_t>(platform_.PeekMsr(0x1B)) & 0xFFFFF000; }

bool Machine::InApicPage(std::uint32_t address) const {
    const std::uint32_t base = static_cast<std::uint32_t>(platform_.PeekMsr(0x1B)) & 0xFFFFF000;
    return static_cast<std::uint32_t>(address - base) < kApicPageSize;
}

void Machine::Grow() {
    Flush();
    std::vector<TraceBuffer::Record>& records = trace_->records_;
    records.resize(std::max<std::size_t>(1024, 2 * records.size()));
    next_ = records.data() + trace_->count_;
    limit_ = records.data() + records.size();
}

Event& Machine::OtherEvent() {
    Append(TraceBuffer::kOther, static_cast<std::uint32_t>(trace_->others_.size()));
    return trace_->others_.emplace_back();
}

void Machine::MemEvent(char dir, unsigned width, std::uint32_t address, std::uint32_t value) {
    Event& e = OtherEvent();
    e.kind = EventKind::kMem;
    e.dir = dir;
    e.width = static_cast<std::uint8_t>(width);
    e.addr = address;
    e.value = value;
}

namespace {

std::string Describe(const char* what, std::uint32_t address, unsigned width) {
    std::ostringstream m;
    m << what << " of " << width << " bits at 0x" << std::hex << address
      << " is outside the configuration window and the interrupt controller page";
    return m.str();
}

}  // namespace

// What the inline paths leave: the window of a platform that is not the plain register file, the interrupt
// controller page and refusals.
bool Machine::MmioReadOther(std::uint32_t address, unsigned width, std::uint32_t& v) {
    if (InConfigWindow(address)) {
        const std::uint32_t rel = address - config_base_;
        v = platform_.ConfigRead(static_cast<std::uint8_t>(rel >> 20), static_cast<std::uint8_t>((rel >> 15) & 0x1F),
                                 static_cast<std::uint8_t>((rel >> 12) & 7), static_cast<std::uint16_t>(rel & 0xFFF),
                                 width);
        CfgEvent('r', width, rel, v);
        return true;
    }
    if (InApicPage(address)) {
        v = platform_.ApicRead(address - ApicBase(), width);
        MemEvent('r', width, address, v);
        return true;
    }
    refusal_ = Describe("a read", address, width);
    return false;
}

bool Machine::MmioWriteOther(std::uint32_t address, unsigned width, std::uint32_t value) {
    if (InConfigWindow(address)) {
        const std::uint32_t rel = address - config_base_;
        platform_.ConfigWrite(static_cast<std::uint8_t>(rel >> 20), static_cast<std::uint8_t>((rel >> 15) & 0x1F),
                              static_cast<std::uint8_t>((rel >> 12) & 7), static_cast<std::uint16_t>(rel & 0xFFF),
                              width, value);
        CfgEvent('w', width, rel, value);
        return true;
    }
    if (InApicPage(address)) {
        platform_.ApicWrite(address - ApicBase(), width, value);
        MemEvent('w', width, address, value);
        return true;
    }
    refusal_ = Describe("a write", address, width);
    return false;
}

void Machine::PortOut8(std::uint16_t port, std::uint8_t value) {
    platform_.PortOut8(port, value);
    Event& e = OtherEvent();
    e.kind = EventKind::kIo;
    e.port = port;
    e.value = value;
}

std::uint64_t Machine::ReadMsr(std::uint32_t msr) {
    const std::uint64_t v = platform_.ReadMsr(msr);
    Event& e = OtherEvent();
    e.kind = EventKind::kMsr;
    e.dir = 'r';
    e.msr = msr;
    e.value = v;
    return v;
}

void Machine::WriteMsr(std::uint32_t msr, std::uint64_t value) {
    platform_.WriteMsr(msr, value);
    Event& e = OtherEvent();
    e.kind = EventKind::kMsr;
    e.dir = 'w';
    e.msr = msr;
    e.value = value;
}

std::array<std::uint32_t, 4> Machine::Cpuid(std::uint32_t leaf, std::uint32_t subleaf) {
    Event& e = OtherEvent();
    e.kind = EventKind::kCpuid;
    e.leaf = leaf;
    e.subleaf = subleaf;
    e.result = platform_.Cpuid(leaf, subleaf);
    return e.result;
}

}  // namespace sim::core
