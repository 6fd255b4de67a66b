// What the simulated devices answer. The plain platform is a register file;
// richer platforms derive from Platform and add device behaviour.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <tuple>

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

    // Reads bytes of the HostBlock as they are at this moment of a run.
    using BlockReader = std::function<void(std::uint32_t offset, std::uint8_t* out, std::uint32_t size)>;
    // For platforms that watch the block between accesses (the boots' request
    // watch): an engine whose block does not live at its own address in this
    // process (the image engine) hands one over for the run and an empty one
    // after it; the host engine maps the block there and hands none.
    virtual void SetBlockReader(BlockReader) {}
};

// The plain platform: configuration space is byte-addressed memory, one
// 4 KiB space per (bus, device, function). A read returns the bytes last
// written, else the scenario's initial bytes, else the default byte.
// The processor side answers from the scenario's [cpu] table.
class RegisterFile : public Platform {
public:
    explicit RegisterFile(const Scenario& scenario);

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

    // Direct access without a trace, for device models and tests.
    std::uint8_t PeekByte(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn, std::uint16_t off) const;
    void PokeByte(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn, std::uint16_t off, std::uint8_t value);
    std::uint32_t Peek32(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn, std::uint16_t off) const;
    void Poke32(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn, std::uint16_t off, std::uint32_t value);

    using FunctionKey = std::tuple<std::uint8_t, std::uint8_t, std::uint8_t>;
    // Every function that was given initial bytes or written, with its 4 KiB.
    const std::map<FunctionKey, std::array<std::uint8_t, 4096>>& Spaces() const { return spaces_; }
    std::uint8_t DefaultByte() const { return default_byte_; }
    CpuState& Cpu() { return cpu_; }
    std::uint64_t ApicBaseMsr() const { return apic_base_msr_; }

private:
    std::array<std::uint8_t, 4096>& Space(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn);

    std::uint8_t default_byte_;
    std::map<FunctionKey, std::array<std::uint8_t, 4096>> spaces_;
    CpuState cpu_;
    std::uint64_t apic_base_msr_;
    std::map<std::uint32_t, std::uint64_t> other_msrs_;
};

}  // namespace sim
