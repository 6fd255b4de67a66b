// What the simulated devices answer. The plain platform is a register file;
// richer platforms derive from Platform and add device behaviour.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "sim/scenario.h"

namespace sim {

class Platform {
public:
    virtual ~Platform() = default;
    // width in bits: 8, 16, 32. off is the 12-bit register offset.
    virtual std::uint32_t ConfigRead(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn, std::uint16_t off,
                                     unsigned width) = 0;
    virtual void ConfigWrite(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn, std::uint16_t off,
                             unsigned width, std::uint32_t value) = 0;
    // The local interrupt controller page; offset from its base.
    virtual std::uint32_t ApicRead(std::uint32_t offset, unsigned width) = 0;
    virtual void ApicWrite(std::uint32_t offset, unsigned width, std::uint32_t value) = 0;
    virtual std::uint64_t ReadMsr(std::uint32_t msr) = 0;
    virtual void WriteMsr(std::uint32_t msr, std::uint64_t value) = 0;
    virtual std::array<std::uint32_t, 4> Cpuid(std::uint32_t leaf, std::uint32_t subleaf) = 0;
    virtual void PortOut8(std::uint16_t port, std::uint8_t value) = 0;
};

// The plain platform: configuration space is byte-addressed memory, one
// 4 KiB space per (bus, device, function). A read returns the bytes last
// written, else the scenario's initial bytes, else the default byte.
// The processor side answers from the scenario's [cpu] table.
//
// The spaces are found through a flat two-level index (bus, then device and
// function), one lookup per access. Checkpoint and Rollback return the file
// to an earlier state by undoing what was written since, so that one file
// serves many runs of the same scenario.
class RegisterFile : public Platform {
public:
    explicit RegisterFile(const Scenario& scenario);
    // A copy holds the same bytes in spaces of its own.
    RegisterFile(const RegisterFile& other);
    RegisterFile& operator=(const RegisterFile& other);
    ~RegisterFile() override;

    std::uint32_t ConfigRead(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn, std::uint16_t off,
                             unsigned width) override;
    void ConfigWrite(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn, std::uint16_t off, unsigned width,
                     std::uint32_t value) override;
    std::uint32_t ApicRead(std::uint32_t offset, unsigned width) override;
    void ApicWrite(std::uint32_t offset, unsigned width, std::uint32_t value) override;
    std::uint64_t ReadMsr(std::uint32_t msr) override;
    void WriteMsr(std::uint32_t msr, std::uint64_t value) override;
    std::array<std::uint32_t, 4> Cpuid(std::uint32_t leaf, std::uint32_t subleaf) override;
    void PortOut8(std::uint16_t, std::uint8_t) override {}

    // Direct access without a trace, for device models and tests. The device
    // is taken as 5 bits and the function as 3, as they reach the hardware.
    std::uint8_t PeekByte(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn, std::uint16_t off) const;
    void PokeByte(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn, std::uint16_t off, std::uint8_t value);
    std::uint32_t Peek32(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn, std::uint16_t off) const;
    void Poke32(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn, std::uint16_t off, std::uint32_t value);

    using FunctionKey = std::tuple<std::uint8_t, std::uint8_t, std::uint8_t>;
    using Space = std::array<std::uint8_t, 4096>;
    // Every function that was given initial bytes or written, with its 4 KiB,
    // in (bus, device, function) order.
    std::vector<std::pair<FunctionKey, const Space&>> Spaces() const;
    std::uint8_t DefaultByte() const { return default_byte_; }
    CpuState& Cpu() { return cpu_; }
    std::uint64_t ApicBaseMsr() const { return apic_base_msr_; }

    // From now on, remember what changes, so that Rollback can return here.
    void Checkpoint();
    // Back to the state of the last Checkpoint: every byte, the functions
    // that existed, the processor state and the MSRs. Throws std::logic_error
    // when there was no Checkpoint.
    void Rollback();

    // The accesses by offset into the configuration window (bus << 20 |
    // device << 15 | function << 12 | offset), as the Machine decodes them;
    // size in bytes (1, 2, 4). Inline, as they are on the path of every access.
    std::uint32_t ReadWindow(std::uint32_t rel, unsigned size) const {
        const Space* space = (rel >> 12) == last_function_ ? last_space_ : Lookup(rel >> 12);
        if (space == nullptr) return default_byte_ * (0x01010101u >> (32 - 8 * size));
        return Load(*space, rel & 0xFFF, size);
    }
    void WriteWindow(std::uint32_t rel, unsigned size, std::uint32_t value) {
        if ((rel >> 12) != last_function_) Make(rel >> 12);
        const std::uint32_t off = rel & 0xFFF;
        if (recording_) undo_.push_back(Undo{last_slot_, static_cast<std::uint16_t>(off), size, Load(*last_space_, off, size)});
        Put(*last_space_, off, size, value);
    }

private:
    static constexpr std::uint16_t kNone = 0;
    static std::uint32_t Window(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn, std::uint16_t off) {
        return static_cast<std::uint32_t>(bus) << 20 | (dev & 0x1Fu) << 15 | (fn & 7u) << 12 | (off & 0xFFFu);
    }
    // The space of a function (bus << 8 | device << 3 | function), or nullptr
    // when it has none yet; remembered as the last function when it has one.
    const Space* Lookup(std::uint32_t function) const;
    // The same, making the space on first use.
    void Make(std::uint32_t function);

    // Accesses never cross a function's 4 KiB: the module's registers are
    // aligned to their width, and a wider access at the very end wraps within
    // the space. The host is little-endian, as the platform.
    static std::uint32_t Load(const Space& space, std::uint32_t off, unsigned size) {
        if (off + size <= 4096) {
            switch (size) {
                case 1: return space[off];
                case 2: { std::uint16_t v; std::memcpy(&v, &space[off], 2); return v; }
                default: { std::uint32_t v; std::memcpy(&v, &space[off], 4); return v; }
            }
        }
        std::uint32_t v = 0;
        for (unsigned i = 0; i < size; ++i) v |= static_cast<std::uint32_t>(space[(off + i) & 0xFFF]) << (8 * i);
        return v;
    }
    static void Put(Space& space, std::uint32_t off, unsigned size, std::uint32_t value) {
        if (off + size <= 4096) {
            switch (size) {
                case 1: space[off] = static_cast<std::uint8_t>(value); return;
                case 2: { const auto v = static_cast<std::uint16_t>(value); std::memcpy(&space[off], &v, 2); return; }
                default: std::memcpy(&space[off], &value, 4); return;
            }
        }
        for (unsigned i = 0; i < size; ++i) space[(off + i) & 0xFFF] = static_cast<std::uint8_t>(value >> (8 * i));
    }

    struct Undo {
        std::uint16_t space;  // 1 + index into spaces_
        std::uint16_t off;
        std::uint32_t size;
        std::uint32_t old;
    };
    struct Saved {
        std::size_t spaces = 0;
        CpuState cpu;
        std::uint64_t apic_base_msr = 0;
        std::map<std::uint32_t, std::uint64_t> other_msrs;
    };

    std::uint8_t default_byte_;
    // bus -> 1 + index into function_index_, or kNone; then device << 3 | function -> 1 + index into spaces_.
    std::array<std::uint16_t, 256> bus_index_{};
    std::vector<std::array<std::uint16_t, 256>> function_index_;
    std::vector<std::unique_ptr<Space>> spaces_;  // each on its own, so that a new one moves none
    std::vector<FunctionKey> keys_;               // of spaces_
    // The function last looked up, which has a space: the module's accesses come in runs on one function.
    mutable std::uint32_t last_function_ = ~0u;
    mutable std::uint16_t last_slot_ = kNone;
    mutable Space* last_space_ = nullptr;
    CpuState cpu_;
    std::uint64_t apic_base_msr_;
    std::map<std::uint32_t, std::uint64_t> other_msrs_;
    bool recording_ = false;
    std::vector<Undo> undo_;
    Saved saved_;
};

}  // namespace sim
