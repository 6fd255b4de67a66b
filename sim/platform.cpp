#include "sim/platform.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace sim {
namespace {

// Spaces given back by register files that are gone, for the next ones to
// take: a run that builds its platform afresh then allocates no 4 KiB
// blocks, which the allocator would otherwise hand back to the system and
// fault in again run after run.
constexpr std::size_t kKeptSpaces = 512;

// Whether this thread's pool exists: a register file destroyed after it (a
// static one, at exit) frees its spaces itself.
thread_local bool t_pool_alive = false;

struct Pool {
    Pool() { t_pool_alive = true; }
    ~Pool() { t_pool_alive = false; }
    std::vector<std::unique_ptr<RegisterFile::Space>> spaces;
};

Pool& FreeSpaces() {
    thread_local Pool pool;
    return pool;
}

std::unique_ptr<RegisterFile::Space> TakeSpace() {
    std::vector<std::unique_ptr<RegisterFile::Space>>& free = FreeSpaces().spaces;
    if (free.empty()) return std::make_unique<RegisterFile::Space>();
    std::unique_ptr<RegisterFile::Space> space = std::move(free.back());
    free.pop_back();
    return space;
}

void GiveBack(std::unique_ptr<RegisterFile::Space> space) {
    if (!t_pool_alive) return;  // space frees itself
    std::vector<std::unique_ptr<RegisterFile::Space>>& free = FreeSpaces().spaces;
    if (free.size() < kKeptSpaces) free.push_back(std::move(space));
}

}  // namespace

RegisterFile::RegisterFile(const Scenario& scenario)
    : default_byte_(scenario.default_byte), cpu_(scenario.cpu), apic_base_msr_(scenario.cpu.apic_base_msr) {
    for (const InitialDword& d : scenario.dwords) Poke32(d.bus, d.dev, d.fn, d.off, d.value);
}

RegisterFile::RegisterFile(const RegisterFile& other) : Platform(other) { *this = other; }

RegisterFile::~RegisterFile() {
    for (std::unique_ptr<Space>& space : spaces_) GiveBack(std::move(space));
}

RegisterFile& RegisterFile::operator=(const RegisterFile& other) {
    if (this == &other) return *this;
    default_byte_ = other.default_byte_;
    bus_index_ = other.bus_index_;
    function_index_ = other.function_index_;
    while (!spaces_.empty()) {
        GiveBack(std::move(spaces_.back()));
        GiveBack(std::move(spaces_.back()));
        spaces_.pop_back();
    }
    for (const auto& space : other.spaces_) {
        spaces_.push_back(TakeSpace());
        *spaces_.back() = *space;
    }
    keys_ = other.keys_;
    last_function_ = ~0u;  // the cache pointed into the other's spaces
    last_slot_ = kNone;
    last_space_ = nullptr;
    cpu_ = other.cpu_;
    apic_base_msr_ = other.apic_base_msr_;
    other_msrs_ = other.other_msrs_;
    recording_ = other.recording_;
    undo_ = other.undo_;
    saved_ = other.saved_;
    return *this;
}

const RegisterFile::Space* RegisterFile::Lookup(std::uint32_t function) const {
    const std::uint16_t b = bus_index_[function >> 8];
    const std::uint16_t s = b == kNone ? kNone : function_index_[b - 1][function & 0xFF];
    if (s == kNone) return nullptr;
    last_function_ = function;
    last_slot_ = s;
    last_space_ = spaces_[s - 1].get();
    return last_space_;
}

void RegisterFile::Make(std::uint32_t function) {
    if (Lookup(function) != nullptr) return;
    std::uint16_t& b = bus_index_[function >> 8];
    if (b == kNone) {
        function_index_.emplace_back();
        function_index_.back().fill(kNone);
        b = static_cast<std::uint16_t>(function_index_.size());
    }
    spaces_.push_back(TakeSpace());
    spaces_.back()->fill(default_byte_);
    keys_.emplace_back(static_cast<std::uint8_t>(function >> 8), static_cast<std::uint8_t>((function >> 3) & 0x1F),
                       static_cast<std::uint8_t>(function & 7));
    function_index_[b - 1][function & 0xFF] = static_cast<std::uint16_t>(spaces_.size());
    Lookup(function);
}

std::uint8_t RegisterFile::PeekByte(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn, std::uint16_t off) const {
    return static_cast<std::uint8_t>(ReadWindow(Window(bus, dev, fn, off), 1));
}

void RegisterFile::PokeByte(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn, std::uint16_t off,
                            std::uint8_t value) {
    WriteWindow(Window(bus, dev, fn, off), 1, value);
}

std::uint32_t RegisterFile::Peek32(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn, std::uint16_t off) const {
    return ReadWindow(Window(bus, dev, fn, off), 4);
}

void RegisterFile::Poke32(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn, std::uint16_t off,
                          std::uint32_t value) {
    WriteWindow(Window(bus, dev, fn, off), 4, value);
}

std::uint32_t RegisterFile::ConfigRead(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn, std::uint16_t off,
                                       unsigned width) {
    // width counts bits, the window functions take bytes: 32 becomes 4.
    return ReadWindow(Window(bus, dev, fn, off), width / 8);
}

void RegisterFile::ConfigWrite(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn, std::uint16_t off,
                               unsigned width, std::uint32_t value) {
    WriteWindow(Window(bus, dev, fn, off), width / 8, value);
}

std::vector<std::pair<RegisterFile::FunctionKey, const RegisterFile::Space&>> RegisterFile::Spaces() const {
    std::vector<std::size_t> order(spaces_.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys_[a] < keys_[b]; });
    std::vector<std::pair<FunctionKey, const Space&>> out;
    out.reserve(order.size());
    for (std::size_t i : order) out.emplace_back(keys_[i], *spaces_[i]);
    return out;
}

void RegisterFile::Checkpoint() {
    recording_ = true;
    undo_.clear();
    saved_ = Saved{spaces_.size(), cpu_, apic_base_msr_, other_msrs_};
}

void RegisterFile::Rollback() {
    if (!recording_) throw std::logic_error("RegisterFile::Rollback without a Checkpoint");
    for (auto u = undo_.rbegin(); u != undo_.rend(); ++u)
        Put(*spaces_[u->space - 1], u->off, u->size, u->old);
    undo_.clear();
    // The functions first written since the checkpoint go again.
    last_function_ = ~0u;
    while (spaces_.size() > saved_.spaces) {
        const auto [bus, dev, fn] = keys_.back();
        function_index_[bus_index_[bus] - 1][dev << 3 | fn] = kNone;
        GiveBack(std::move(spaces_.back()));
        spaces_.pop_back();
        keys_.pop_back();
    }
    cpu_ = saved_.cpu;
    apic_base_msr_ = saved_.apic_base_msr;
    if (other_msrs_ != saved_.other_msrs) other_msrs_ = saved_.other_msrs;
}

// Only the ID register at 0x20 is modelled; other offsets read as 0 and writes to the APIC are
// dropped.
std::uint32_t RegisterFile::ApicRead(std::uint32_t offset, unsigned) {
    return offset == 0x20 ? cpu_.apic_id_register : 0;
}

void RegisterFile::ApicWrite(std::uint32_t, unsigned, std::uint32_t) {}

// 0x1B has a field of its own, set from the scenario; any other MSR reads as 0 until it is
// written.
std::uint64_t RegisterFile::ReadMsr(std::uint32_t msr) {
    if (msr == 0x1B) return apic_base_msr_;
    auto it = other_msrs_.find(msr);
    return it == other_msrs_.end() ? 0 : it->second;
}

void RegisterFile::WriteMsr(std::uint32_t msr, std::uint64_t value) {
    if (msr == 0x1B) apic_base_msr_ = value;
    else other_msrs_[msr] = value;
}

std::array<std::uint32_t, 4> RegisterFile::Cpuid(std::uint32_t leaf, std::uint32_t subleaf) {
    // Only the first element, EAX, carries data, and only for this leaf and subleaf.
    if (leaf == 0xB && subleaf == 1) return {cpu_.topology_shift, 0, 0, 0};
    return {0, 0, 0, 0};
}

}  // namespace sim
