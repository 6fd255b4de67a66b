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

#include "sim/core/initial_state.h"

namespace sim::core {

class Platform {
public:
    virtual ~Platform() = default;
    // width in bits: 8, 16, 32. off is the 12-bit register offset.
    virtual std::uint32_t ConfigRead(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn, std::uint16_t off,
                                     unsigned width) = 0;
    virtual void ConfigWrite(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn, std::uint16_t off, unsigned width,
                             std::uint32_t value) = 0;
    // The local interrupt controller page; offset from its base.
    virtual std::uint32_t ApicRead(std::uint32_t offset, unsigned width) = 0;
    virtual void ApicWrite(std::uint32_t offset, unsigned width, std::uint32_t value) = 0;
    virtual std::uint64_t ReadMsr(std::uint32_t msr) = 0;
    // Not an access: an MSR as the machine looks it up for itself (where the
    // interrupt controller page is), so nothing counting accesses counts it.
    virtual std::uint64_t PeekMsr(std::uint32_t msr) { return ReadMsr(msr); }
    virtual void WriteMsr(std::uint32_t msr, std::uint64_t value) = 0;
    virtual std::array<std::uint32_t, 4> Cpuid(std::uint32_t leaf, std::uint32_t subleaf) = 0;
    virtual void PortOut8(std::uint16_t port, std::uint8_t value) = 0;
    // Not an access: the module recorded a reset request of kind 1..6 (each
    // time, a repeat of one already in the results too). Both engines report
    // it; a platform that forwards to another forwards this as well.
    virtual void ResetRequestNoted(std::uint8_t kind) { static_cast<void>(kind); }
};

// The plain platform: configuration space is byte-addressed memory, one
// 4 KiB space per (bus, device, function). A read returns the bytes last
// written, else the initial state's bytes, else the default byte.
// The processor side answers from the initial state's processor state.
//
// The store is dense: a function's space is 64 lines of 64 bytes, each
// either the one shared line of default bytes or a line of its own, made on
// the first write to it. A boot touches a few dozen lines, which then sit
// side by side in the cache instead of at the same place of dozens of 4 KiB
// pages. The functions are found through a flat two-level index (bus, then
// device and function), and those used lately through a small table that
// needs no lookup. Checkpoint and Rollback return the file to an earlier
// state by restoring the lines written since, so that one file serves many
// runs of the same scenario.
class RegisterFile : public Platform {
public:
    explicit RegisterFile(const InitialState& state) : RegisterFile(state, state.dwords) {}
    // The state's default byte and processor, with dwords as the initial bytes instead of its own.
    RegisterFile(const InitialState& state, const std::vector<InitialDword>& dwords);

    std::uint32_t ConfigRead(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn, std::uint16_t off,
                             unsigned width) override;
    void ConfigWrite(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn, std::uint16_t off, unsigned width,
                     std::uint32_t value) override {
        WriteWindow(Window(bus, dev, fn, off), width / 8, value);  // inline: the platform model writes through it
    }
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
    std::uint32_t Peek32(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn, std::uint16_t off) const {
        return ReadWindow(Window(bus, dev, fn, off), 4);  // inline: the platform model reads through it
    }
    void Poke32(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn, std::uint16_t off, std::uint32_t value) {
        WriteWindow(Window(bus, dev, fn, off), 4, value);
    }

    using FunctionKey = std::tuple<std::uint8_t, std::uint8_t, std::uint8_t>;
    using Space = std::array<std::uint8_t, 4096>;
    // Every function that was given initial bytes or written, with its 4 KiB,
    // in (bus, device, function) order.
    std::vector<std::pair<FunctionKey, Space>> Spaces() const;
    // The configuration space in a short form appended to out: the default
    // byte, then for each of those functions its bus, device and function,
    // which of its 64-byte lines hold other bytes (a 64-bit mask, low byte
    // first) and those lines. Equal forms mean equal configuration spaces.
    void AppendState(std::vector<std::uint8_t>& out) const;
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
        const std::uint32_t* lines = Lines(rel >> 12);
        const std::uint32_t off = rel & 0xFFF;
        if (off % kLineBytes + size > kLineBytes) [[unlikely]]
            return ReadAcross(lines, off, size);
        return Load(lines_[lines[off / kLineBytes]].bytes + off % kLineBytes, size);
    }
    void WriteWindow(std::uint32_t rel, unsigned size, std::uint32_t value) {
        std::uint32_t* lines = Make(rel >> 12);
        const std::uint32_t off = rel & 0xFFF;
        if (off % kLineBytes + size > kLineBytes) [[unlikely]]
            return WriteAcross(lines, off, size, value);
        Store(OwnLine(lines[off / kLineBytes]).bytes + off % kLineBytes, size, value);
    }
    // The same when the function is among those used lately, the access falls
    // within one line and, for a write, on a line of the function's own with
    // nothing to remember first: the path of almost every access, without a
    // call. False: nothing was done; ReadWindow or WriteWindow does it. rel
    // may lie beyond the window: then no function (at most 0xFFFF) matches it.
    [[gnu::always_inline]] bool ReadCached(std::uint32_t rel, unsigned size, std::uint32_t& value) const {
        const Recent& r = recent_.at[RecentSlot(rel >> 12)];
        const std::uint32_t off = rel & 0xFFF;
        if (r.function != rel >> 12 || off % kLineBytes > kLineBytes - size) return false;
        value = Load(lines_[r.lines[off / kLineBytes]].bytes + off % kLineBytes, size);
        return true;
    }
    [[gnu::always_inline]] bool WriteCached(std::uint32_t rel, unsigned size, std::uint32_t value) {
        const Recent& r = recent_.at[RecentSlot(rel >> 12)];
        const std::uint32_t off = rel & 0xFFF;
        if (r.function != rel >> 12 || off % kLineBytes > kLineBytes - size) return false;
        const std::uint32_t slot = r.lines[off / kLineBytes];
        if (!marked_[slot]) return false;  // the default line, or a line to remember first
        Store(lines_[slot].bytes + off % kLineBytes, size, value);
        return true;
    }

private:
    static constexpr std::uint32_t kNone = 0;
    static constexpr unsigned kLineBytes = 64;
    static constexpr unsigned kLinesPerSpace = 4096 / kLineBytes;
    struct alignas(kLineBytes) Line {
        std::uint8_t bytes[kLineBytes];
    };
    // A function's lines: index into lines_, 0 (kDefaultLine) for a line never written.
    using LineTable = std::array<std::uint32_t, kLinesPerSpace>;
    static constexpr std::uint32_t kDefaultLine = 0;

    static std::uint32_t Window(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn, std::uint16_t off) {
        return static_cast<std::uint32_t>(bus) << 20 | (dev & 0x1Fu) << 15 | (fn & 7u) << 12 | (off & 0xFFFu);
    }
    // The line table of a function (bus << 8 | device << 3 | function): its
    // own, or kAbsent when it has no space; from recent_, else looked up and remembered there.
    const std::uint32_t* Lines(std::uint32_t function) const {
        const Recent& r = recent_.at[RecentSlot(function)];
        return r.function == function ? r.lines : Lookup(function);
    }
    const std::uint32_t* Lookup(std::uint32_t function) const;
    // The function's own table, giving it its space on first use.
    std::uint32_t* Make(std::uint32_t function) {
        const Recent& r = recent_.at[RecentSlot(function)];
        if (r.function == function && r.lines != kAbsent.data()) [[likely]]
            return r.lines;
        return MakeElse(function);
    }
    std::uint32_t* MakeElse(std::uint32_t function);
    // The line at index slot of a function's table, made the function's own first
    // if it is the default line, and remembered as written since the checkpoint.
    Line& OwnLine(std::uint32_t& slot) {
        if (!marked_[slot]) [[unlikely]]
            Mark(slot);
        return lines_[slot];
    }
    void Mark(std::uint32_t& slot);
    // An access that crosses a line, byte by byte; it wraps within the function's 4 KiB, as the hardware's does.
    std::uint32_t ReadAcross(const std::uint32_t* lines, std::uint32_t off, unsigned size) const;
    void WriteAcross(std::uint32_t* lines, std::uint32_t off, unsigned size, std::uint32_t value);
    // Of functions_: those with a space, in key order.
    std::vector<std::size_t> PresentInOrder() const;
    // The function's 4 KiB, line after line, to out.
    void CopySpace(const LineTable& lines, std::uint8_t* out) const;

    // The host is little-endian, as the platform.
    static std::uint32_t Load(const std::uint8_t* p, unsigned size) {
        switch (size) {
            case 1:
                return *p;
            case 2: {
                std::uint16_t v;
                std::memcpy(&v, p, 2);
                return v;
            }
            default: {
                std::uint32_t v;
                std::memcpy(&v, p, 4);
                return v;
            }
        }
    }
    static void Store(std::uint8_t* p, unsigned size, std::uint32_t value) {
        switch (size) {
            case 1:
                *p = static_cast<std::uint8_t>(value);
                return;
            case 2: {
                const auto v = static_cast<std::uint16_t>(value);
                std::memcpy(p, &v, 2);
                return;
            }
            default:
                std::memcpy(p, &value, 4);
                return;
        }
    }

    struct Saved {
        std::vector<Line> lines;    // every line as it was; the lines made since hold the default bytes
        std::vector<bool> present;  // of functions_
        CpuState cpu;
        std::uint64_t apic_base_msr = 0;
        std::map<std::uint32_t, std::uint64_t> other_msrs;
    };

    // A function's space: its lines, and whether it has one now (a function
    // made after the checkpoint keeps its table when rolled back, but has no
    // space until written again).
    struct Function {
        LineTable lines;
        FunctionKey key;
        bool present = false;
    };

    std::uint8_t default_byte_;
    // bus -> 1 + index into function_index_, or kNone; then device << 3 | function -> 1 + index into functions_.
    std::array<std::uint32_t, 256> bus_index_{};
    std::vector<std::array<std::uint32_t, 256>> function_index_;
    std::vector<Function> functions_;
    // Every index into functions_, in key order: kept sorted where a function is
    // made (rarely), so that a snapshot needs no sort and no list of its own.
    std::vector<std::uint32_t> in_order_;
    std::vector<Line> lines_;  // lines_[kDefaultLine] holds the default bytes and is never written
    // The functions used lately, direct-mapped by RecentSlot, so that the
    // module's turns between a dozen functions need no lookup. An entry of a
    // function without a space holds kAbsent, which is never written through
    // (its lines are the default line, which a write replaces first).
    struct Recent {
        std::uint32_t function = ~0u;
        std::uint32_t* lines = nullptr;
    };
    static constexpr unsigned kRecentBits = 6;
    static unsigned RecentSlot(std::uint32_t function) { return (function * 0x9E3779B1u) >> (32 - kRecentBits); }
    struct RecentFunctions {
        std::array<Recent, 1u << kRecentBits> at{};
        RecentFunctions() = default;
        // A copy of the file remembers no function: the tables were the other file's.
        RecentFunctions(const RecentFunctions&) {}
        RecentFunctions& operator=(const RecentFunctions&) {
            at.fill(Recent{});
            return *this;
        }
    };
    static const LineTable kAbsent;
    mutable RecentFunctions recent_;
    CpuState cpu_;
    std::uint64_t apic_base_msr_;
    std::map<std::uint32_t, std::uint64_t> other_msrs_;
    bool recording_ = false;
    // Of lines_: a line of a function's own that may be written as it is (it
    // is in written_, or there is no checkpoint). Never the default line.
    std::vector<std::uint8_t> marked_;
    std::vector<std::uint32_t> written_;  // the lines written since the checkpoint
    Saved saved_;
};

}  // namespace sim::core
