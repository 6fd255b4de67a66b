// The platform model: two sockets and the I/O hub as a board would present
// them to the module, boot after boot.
//
// Configuration space is a register file (every write is kept, across resets
// too) with a model on top: at power-on and at every reset the status
// registers (identities, link status and state, ratios, what each hub port
// received over its link, the hub's topology report) are recomputed from the
// description, the cabling and what the module programmed. A link comes up
// ready only when both its ends were programmed for the speed in force.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/core/machine.h"
#include "sim/core/platform.h"
#include "sim/scenario/platform_desc.h"
#include "sim/scenario/scenario.h"

namespace sim::model {

// Register of the hub's straps and the warm reset trigger (D20:F2, bus 0).
constexpr std::uint16_t kStrapRegister = 0xD0;
constexpr std::uint16_t kWarmResetRegister = 0xCC;
constexpr std::uint32_t kWarmResetBit = 1u << 10;

// Ratio of a LinkSpeed (1, 2, 3), 0 for anything else.
std::uint8_t RatioOfSpeed(std::uint8_t speed);

// The state of one cabled link, as the last power-on or reset left it.
struct LinkState {
    scenario::LinkId id{};
    bool cabled = false;
    bool up = false;
    bool ready = false;
    std::string why;  // why it is down or not ready; empty when ready
};

// The machine serves the accesses of every function but the model's own
// (DirectWindow): those of a node that does not answer, the hub's
// calibration status, the dwords a stuck bit sits in, and the warm reset
// trigger's writes (which a watcher of the model needs to see).
class ModelPlatform final : public core::Platform, public core::DirectWindow {
public:
    // Power-on: derives every register from the scenario's description, then
    // applies its raw [registers] dwords on top. Throws ScenarioError when it has none.
    explicit ModelPlatform(const scenario::Scenario& scenario);
    ModelPlatform(const scenario::Scenario& scenario, scenario::PlatformDesc desc);

    std::uint32_t ConfigRead(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn, std::uint16_t off,
                             unsigned width) override;
    void ConfigWrite(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn, std::uint16_t off, unsigned width,
                     std::uint32_t value) override;
    std::uint32_t ApicRead(std::uint32_t offset, unsigned width) override { return file_.ApicRead(offset, width); }
    void ApicWrite(std::uint32_t offset, unsigned width, std::uint32_t value) override {
        file_.ApicWrite(offset, width, value);
    }
    std::uint64_t ReadMsr(std::uint32_t msr) override { return file_.ReadMsr(msr); }
    void WriteMsr(std::uint32_t msr, std::uint64_t value) override { file_.WriteMsr(msr, value); }
    std::array<std::uint32_t, 4> Cpuid(std::uint32_t leaf, std::uint32_t subleaf) override {
        return file_.Cpuid(leaf, subleaf);
    }
    void PortOut8(std::uint16_t, std::uint8_t) override {}

    View Direct() override { return {&file_, &own_}; }

    // A platform reset (also the warm reset): links retrain and the status
    // registers are recomputed; next_boot is the boot that follows.
    void Reset(unsigned next_boot);
    // The caller's speed change: the straps move to speed, then a reset.
    void SpeedChange(std::uint8_t speed, unsigned next_boot);

    // What a read would return, without side effects.
    std::uint32_t Peek32(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn, std::uint16_t off) const;
    // The whole register state and what decides the boots to come: equal
    // snapshots mean equal futures.
    std::vector<std::uint8_t> Snapshot() const;
    void AppendSnapshot(std::vector<std::uint8_t>& out) const;  // the same, appended to out
    // Every function the register file holds (derived, listed or written), in
    // (bus, device, function) order.
    std::vector<core::RegisterFile::FunctionKey> Functions() const;

    const scenario::PlatformDesc& Desc() const { return desc_; }
    const std::array<LinkState, scenario::kLinkCount>& Links() const { return links_; }
    std::uint8_t SpeedInForce() const;  // from the straps: 1, 2, 3 or 0
    unsigned Boot() const { return boot_; }
    bool Answering(unsigned node) const;
    std::uint8_t SocketBus(unsigned socket) const;

private:
    struct Function {
        std::uint8_t bus, dev, fn;
    };
    Function Phy(const scenario::LinkEnd& e) const;
    Function LinkFn(const scenario::LinkEnd& e) const;
    // Which node a bus belongs to, if any.
    int NodeOfBus(std::uint8_t bus) const;
    void SetMasked(const Function& f, std::uint16_t off, std::uint32_t mask, std::uint32_t value);
    void Recompute();
    void MarkOwn();  // own_ from the nodes that answer now and the faults
    bool Programmed(const scenario::LinkEnd& e, std::uint8_t speed) const;
    // A stuck-bit fault that keeps an end from holding what Programmed asks for, if one does.
    const scenario::FaultDesc* StuckAgainstProgramming(const scenario::LinkEnd& e, std::uint8_t speed) const;
    std::uint32_t Dynamic(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn, std::uint16_t off,
                          std::uint32_t stored) const;
    std::uint32_t ApplyStuck(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn, std::uint16_t off,
                             std::uint32_t dword) const;
    const scenario::FaultDesc* LinkFault(scenario::LinkId id, scenario::FaultDesc::Type type) const;
    std::uint32_t ReadDword(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn, std::uint16_t off) const;

    // Of the scenario: the raw dwords, socket 0's bus and the processor's APIC base at power-on.
    std::vector<core::InitialDword> dwords_;
    std::uint8_t socket0_bus_;
    std::uint64_t apic_base_msr_;
    scenario::PlatformDesc desc_;
    core::RegisterFile file_;
    std::array<LinkState, scenario::kLinkCount> links_{};
    unsigned boot_ = 1;
    bool stuck_bits_ = false;  // the faults hold a stuck bit somewhere
    Own own_;
    bool recomputed_ = false;         // the power-on values are in the file
    std::uint8_t own_answering_ = 0;  // bit per node: who answered when own_ was marked
};

}  // namespace sim::model
