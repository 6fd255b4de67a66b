#include "sim/platform.h"

namespace sim {

RegisterFile::RegisterFile(const Scenario& scenario)
    : default_byte_(scenario.default_byte), cpu_(scenario.cpu), apic_base_msr_(scenario.cpu.apic_base_msr) {
    for (const InitialDword& d : scenario.dwords) Poke32(d.bus, d.dev, d.fn, d.off, d.value);
}

std::array<std::uint8_t, 4096>& RegisterFile::Space(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn) {
    auto [it, inserted] = spaces_.try_emplace(FunctionKey{bus, dev, fn});
    if (inserted) it->second.fill(default_byte_);
    return it->second;
}

std::uint8_t RegisterFile::PeekByte(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn, std::uint16_t off) const {
    auto it = spaces_.find(FunctionKey{bus, dev, fn});
    return it == spaces_.end() ? default_byte_ : it->second[off & 0xFFF];
}

void RegisterFile::PokeByte(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn, std::uint16_t off,
                            std::uint8_t value) {
    Space(bus, dev, fn)[off & 0xFFF] = value;
}

std::uint32_t RegisterFile::Peek32(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn, std::uint16_t off) const {
    std::uint32_t v = 0;
    for (unsigned i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(PeekByte(bus, dev, fn, off + i)) << (8 * i);
    return v;
}

void RegisterFile::Poke32(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn, std::uint16_t off,
                          std::uint32_t value) {
    for (unsigned i = 0; i < 4; ++i) PokeByte(bus, dev, fn, off + i, static_cast<std::uint8_t>(value >> (8 * i)));
}

// Accesses never cross a function's 4 KiB: the module's registers are aligned
// to their width, and a wider access at the very end wraps within the space.
std::uint32_t RegisterFile::ConfigRead(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn, std::uint16_t off,
                                       unsigned width) {
    std::uint32_t v = 0;
    for (unsigned i = 0; i < width / 8; ++i)
        v |= static_cast<std::uint32_t>(PeekByte(bus, dev, fn, (off + i) & 0xFFF)) << (8 * i);
    return v;
}

void RegisterFile::ConfigWrite(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn, std::uint16_t off,
                               unsigned width, std::uint32_t value) {
    for (unsigned i = 0; i < width / 8; ++i)
        PokeByte(bus, dev, fn, (off + i) & 0xFFF, static_cast<std::uint8_t>(value >> (8 * i)));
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
    if (msr == 0x1B) apic_base_msr_ = value;
    else other_msrs_[msr] = value;
}

std::array<std::uint32_t, 4> RegisterFile::Cpuid(std::uint32_t leaf, std::uint32_t subleaf) {
    if (leaf == 0xB && subleaf == 1) return {cpu_.topology_shift, 0, 0, 0};
    return {0, 0, 0, 0};
}

}  // namespace sim
