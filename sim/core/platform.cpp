#include "sim/core/platform.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace sim::core {

RegisterFile::RegisterFile(const InitialState& state, const std::vector<InitialDword>& dwords)
    : default_byte_(state.default_byte), cpu_(state.cpu), apic_base_msr_(state.cpu.apic_base_msr) {
    // Room for what a boot of a whole platform makes, so that building the file allocates a few times only.
    functions_.reserve(32);
    in_order_.reserve(32);
    lines_.reserve(128);
    marked_.reserve(128);
    lines_.emplace_back();
    marked_.push_back(0);
    std::memset(lines_[kDefaultLine].bytes, default_byte_, kLineBytes);
    for (const InitialDword& d : dwords) Poke32(d.bus, d.dev, d.fn, d.off, d.value);
}

const RegisterFile::LineTable RegisterFile::kAbsent{};

const std::uint32_t* RegisterFile::Lookup(std::uint32_t function) const {
    const std::uint32_t b = bus_index_[function >> 8];
    const std::uint32_t s = b == kNone ? kNone : function_index_[b - 1][function & 0xFF];
    // Only the non-const Make hands a table out for writing, and never kAbsent.
    auto* lines = const_cast<std::uint32_t*>(s == kNone || !functions_[s - 1].present ? kAbsent.data()
                                                                                      : functions_[s - 1].lines.data());
    recent_.at[RecentSlot(function)] = Recent{function, lines};
    return lines;
}

std::uint32_t* RegisterFile::MakeElse(std::uint32_t function) {
    std::uint32_t& b = bus_index_[function >> 8];
    if (b == kNone) {
        function_index_.emplace_back();  // every entry kNone
        b = static_cast<std::uint32_t>(function_index_.size());
    }
    std::uint32_t& s = function_index_[b - 1][function & 0xFF];
    if (s == kNone) {
        const Function* before = functions_.data();
        Function& f = functions_.emplace_back();  // every line kDefaultLine
        f.key = {static_cast<std::uint8_t>(function >> 8), static_cast<std::uint8_t>((function >> 3) & 0x1F),
                 static_cast<std::uint8_t>(function & 7)};
        s = static_cast<std::uint32_t>(functions_.size());
        if (functions_.data() != before) recent_ = RecentFunctions();  // the tables moved
        const auto at = std::upper_bound(in_order_.begin(), in_order_.end(), f.key,
                                         [&](const FunctionKey& k, std::uint32_t i) { return k < functions_[i].key; });
        in_order_.insert(at, s - 1);
    }
    functions_[s - 1].present = true;
    return const_cast<std::uint32_t*>(Lookup(function));
}

void RegisterFile::Mark(std::uint32_t& slot) {
    if (slot == kDefaultLine) {
        lines_.push_back(lines_[kDefaultLine]);
        marked_.push_back(0);
        if (recording_) saved_.lines.push_back(lines_[kDefaultLine]);
        slot = static_cast<std::uint32_t>(lines_.size() - 1);
    }
    marked_[slot] = 1;
    if (recording_) written_.push_back(slot);
}

std::uint32_t RegisterFile::ReadAcross(const std::uint32_t* lines, std::uint32_t off, unsigned size) const {
    std::uint32_t v = 0;
    for (unsigned i = 0; i < size; ++i) {
        const std::uint32_t o = (off + i) & 0xFFF;
        v |= static_cast<std::uint32_t>(lines_[lines[o / kLineBytes]].bytes[o % kLineBytes]) << (8 * i);
    }
    return v;
}

void RegisterFile::WriteAcross(std::uint32_t* lines, std::uint32_t off, unsigned size, std::uint32_t value) {
    for (unsigned i = 0; i < size; ++i) {
        const std::uint32_t o = (off + i) & 0xFFF;
        OwnLine(lines[o / kLineBytes]).bytes[o % kLineBytes] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

std::uint8_t RegisterFile::PeekByte(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn, std::uint16_t off) const {
    return static_cast<std::uint8_t>(ReadWindow(Window(bus, dev, fn, off), 1));
}

void RegisterFile::PokeByte(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn, std::uint16_t off,
                            std::uint8_t value) {
    WriteWindow(Window(bus, dev, fn, off), 1, value);
}

std::uint32_t RegisterFile::ConfigRead(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn, std::uint16_t off,
                                       unsigned width) {
    return ReadWindow(Window(bus, dev, fn, off), width / 8);
}

std::vector<std::size_t> RegisterFile::PresentInOrder() const {
    std::vector<std::size_t> order;
    for (std::uint32_t i : in_order_)
        if (functions_[i].present) order.push_back(i);
    return order;
}

void RegisterFile::CopySpace(const LineTable& lines, std::uint8_t* out) const {
    for (unsigned i = 0; i < kLinesPerSpace; ++i) std::memcpy(out + i * kLineBytes, lines_[lines[i]].bytes, kLineBytes);
}

std::vector<std::pair<RegisterFile::FunctionKey, RegisterFile::Space>> RegisterFile::Spaces() const {
    const std::vector<std::size_t> order = PresentInOrder();
    std::vector<std::pair<FunctionKey, Space>> out(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        out[i].first = functions_[order[i]].key;
        CopySpace(functions_[order[i]].lines, out[i].second.data());
    }
    return out;
}

void RegisterFile::AppendState(std::vector<std::uint8_t>& out) const {
    out.push_back(default_byte_);
    for (std::uint32_t i : in_order_) {
        const Function& f = functions_[i];
        if (!f.present) continue;
        const Line& plain = lines_[kDefaultLine];
        std::uint64_t differ = 0;  // the lines that hold other bytes than the default
        for (unsigned l = 0; l < kLinesPerSpace; ++l)
            if (f.lines[l] != kDefaultLine && std::memcmp(lines_[f.lines[l]].bytes, plain.bytes, kLineBytes) != 0)
                differ |= std::uint64_t{1} << l;
        const std::uint8_t head[11] = {std::get<0>(f.key),
                                       std::get<1>(f.key),
                                       std::get<2>(f.key),
                                       static_cast<std::uint8_t>(differ),
                                       static_cast<std::uint8_t>(differ >> 8),
                                       static_cast<std::uint8_t>(differ >> 16),
                                       static_cast<std::uint8_t>(differ >> 24),
                                       static_cast<std::uint8_t>(differ >> 32),
                                       static_cast<std::uint8_t>(differ >> 40),
                                       static_cast<std::uint8_t>(differ >> 48),
                                       static_cast<std::uint8_t>(differ >> 56)};
        out.insert(out.end(), head, head + sizeof head);
        for (std::uint64_t m = differ; m != 0; m &= m - 1) {
            const Line& line = lines_[f.lines[__builtin_ctzll(m)]];
            out.insert(out.end(), line.bytes, line.bytes + kLineBytes);
        }
    }
}

void RegisterFile::Checkpoint() {
    recording_ = true;
    std::fill(marked_.begin(), marked_.end(), 0);
    written_.clear();
    saved_ = Saved{lines_, {}, cpu_, apic_base_msr_, other_msrs_};
    for (const Function& f : functions_) saved_.present.push_back(f.present);
}

void RegisterFile::Rollback() {
    if (!recording_) throw std::logic_error("RegisterFile::Rollback without a Checkpoint");
    for (std::uint32_t slot : written_) {
        lines_[slot] = saved_.lines[slot];
        marked_[slot] = 0;
    }
    written_.clear();
    // The functions first written since the checkpoint have no space again.
    for (std::size_t i = 0; i < functions_.size(); ++i) {
        Function& f = functions_[i];
        const bool present = i < saved_.present.size() && saved_.present[i];
        if (f.present == present) continue;
        f.present = present;
        const auto [bus, dev, fn] = f.key;
        const std::uint32_t function = static_cast<std::uint32_t>(bus) << 8 | dev << 3 | fn;
        Recent& r = recent_.at[RecentSlot(function)];
        if (r.function == function) r = Recent{};
    }
    cpu_ = saved_.cpu;
    apic_base_msr_ = saved_.apic_base_msr;
    if (other_msrs_ != saved_.other_msrs) other_msrs_ = saved_.other_msrs;
}

std::uint32_t RegisterFile::ApicRead(std::uint32_t offset, unsigned) {
    return offset == 0x20 ? cpu_.apic_id_register : 0;
}

void RegisterFile::ApicWrite(std::uint32_t, unsigned, std::uint32_t) {}

std::uint64_t RegisterFile::ReadMsr(std::uint32_t msr) {
    if (msr == 0x1B) return apic_base_msr_;
    auto it = other_msrs_.find(msr);
    return it == other_msrs_.end() ? 0 : it->second;
}

void RegisterFile::WriteMsr(std::uint32_t msr, std::uint64_t value) {
    if (msr == 0x1B)
        apic_base_msr_ = value;
    else
        other_msrs_[msr] = value;
}

std::array<std::uint32_t, 4> RegisterFile::Cpuid(std::uint32_t leaf, std::uint32_t subleaf) {
    if (leaf == 0xB && subleaf == 1) return {cpu_.topology_shift, 0, 0, 0};
    return {0, 0, 0, 0};
}

}  // namespace sim::core
