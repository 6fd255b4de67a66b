// Boot after boot: runs the module, then does what its caller and the
// hardware would do between runs, until a run completes, stops for good,
// repeats a state seen before, or the boot limit is reached.
//
// Between boots the caller zeroes the results (0x440..0x44A) and keeps the
// options; it performs the reset the results ask for (resetKind 1: platform
// reset; 2: speed change to targetSpeed), or the module's own warm reset
// (the run ended in the halt after the trigger). The first boot starts from
// power-on, with the results zeroed as well.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/core/machine.h"
#include "sim/core/trace.h"
#include "sim/model/model_platform.h"
#include "sim/scenario/scenario.h"

namespace sim::model {

// One reset request the module recorded during a run (each time, a repeat too).
struct RaisedRequest {
    unsigned kind = 0;             // 1..6 (3: completion)
    std::uint32_t status = 0;      // the StatusRegister when it was recorded: phase, step, sub-step, detail
    std::size_t before_event = 0;  // the index of the run's first event after it was recorded
    std::size_t status_event = 0;  // the number (from 1 in the boot) of that StatusRegister write, 0 if none
};

enum class ResetAction { kNone, kWarm, kPlatform, kSpeedChange };
const char* ResetActionName(ResetAction a);

struct Boot {
    unsigned n = 0;
    core::RunResult run;
    std::vector<std::uint8_t> progress;  // every byte on the progress port
    std::uint32_t final_status = 0;      // the last StatusRegister value written
    std::vector<RaisedRequest> requests;
    ResetAction reset = ResetAction::kNone;  // what followed this boot: none after the last
    // The reset the boot's end asks for; after the last boot of a reset loop
    // or the boot limit it is not performed (reset is kNone there).
    ResetAction asked = ResetAction::kNone;
    std::uint8_t speed = 0;            // asked kSpeedChange: the target LinkSpeed
    std::uint32_t trigger_status = 0;  // kWarm: the StatusRegister when the trigger was written
    std::size_t trigger_event = 0;     // kWarm: the number of the write that fired it
    // The platform model as this boot found it (the plain register file has no links).
    std::array<LinkState, scenario::kLinkCount> links{};
    std::uint8_t speed_in_force = 0;
    std::array<bool, 3> answering{};
    // Per socket and port: the setting its phy 0x9C bits 23:16 hold at the end
    // of this boot (as the register reads back), when that port's calibration
    // sweep ran in this boot (the run set SweepEnable in its PhyControl).
    std::array<std::array<std::optional<std::uint8_t>, 2>, 2> calibration{};
    std::vector<std::uint32_t> watched;  // BootOptions::watch as the registers read back at the end of this boot
};

enum class BootsEnd {
    kComplete,          // the last boot ended with phase 0xEA, every declared node and cabled link in service
    kDegraded,          // the same, but a node the platform declares stopped answering or a cabled link is down
    kFatal,             // the last boot reached the fatal stop
    kResetLoop,         // the next boot would start from a state seen before
    kBootLimit,         // max_boots ran, and the last asked for another reset
    kStopped,           // the module returned without completing and without asking for a reset
    kHaltWithoutReset,  // the processor halted but no warm reset was triggered
    kBadRequest,        // the results ask for a reset the caller cannot perform
    kFault,             // the simulator refused an access
};
const char* BootsEndName(BootsEnd e);  // "complete", "fatal", "reset-loop", ...

struct BootLog {
    std::vector<Boot> boots;
    BootsEnd end = BootsEnd::kComplete;
    std::string detail;             // what went wrong, for the ends that need words
    std::vector<std::string> lost;  // kDegraded: each node and link out of service, with the boot that shows it
    unsigned loop_boot = 0;         // kResetLoop: the boot whose starting state came back
    bool model = false;             // the platform model ran (else the plain register file)
    std::optional<scenario::PlatformDesc> desc;
    std::array<LinkState, scenario::kLinkCount> links{};  // model: the links as the last boot found them
    std::uint8_t speed_in_force = 0;                      // model: from the straps, during the last boot
    std::array<bool, 3> answering{};                      // model: which nodes answered in the last boot
    std::shared_ptr<core::Platform> platform;             // the platform as the last boot left it
};

// The platform a BootRunner is handed: it keeps the reset requests the
// module records, each as the engine reports it (Platform::ResetRequestNoted).
// An engine that cannot report them (an image whose layout does not say where
// its recording function lives) calls BlockNow instead, before the run and
// before each access of the module to the platform, with the block as it is
// then; the requests are then inferred from the results, which misses a repeat.
class WatchedPlatform : public core::Platform {
public:
    virtual void BlockNow(const core::HostBlockBytes& block) = 0;
};

// The warm reset trigger as the hardware sees it: D20:F2 0xCC bit 10, read
// back after each write that covers it (a stuck bit included), seen clear and
// then set.
class TriggerState {
public:
    // After a write of the register: what it reads back now.
    void Observe(std::uint32_t read_back) {
        if ((read_back & kWarmResetBit) == 0)
            cleared_ = true;
        else if (cleared_)
            fired_ = true;
    }
    bool Fired() const { return fired_; }

private:
    bool cleared_ = false;
    bool fired_ = false;
};

// Forwards every access to a platform and watches the trigger on it.
class TriggerWatch : public core::Platform {
public:
    explicit TriggerWatch(core::Platform& inner) : inner_(inner) {}
    std::uint32_t ConfigRead(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn, std::uint16_t off,
                             unsigned width) override {
        return inner_.ConfigRead(bus, dev, fn, off, width);
    }
    void ConfigWrite(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn, std::uint16_t off, unsigned width,
                     std::uint32_t value) override;
    std::uint32_t ApicRead(std::uint32_t offset, unsigned width) override { return inner_.ApicRead(offset, width); }
    void ApicWrite(std::uint32_t offset, unsigned width, std::uint32_t value) override {
        inner_.ApicWrite(offset, width, value);
    }
    std::uint64_t ReadMsr(std::uint32_t msr) override { return inner_.ReadMsr(msr); }
    std::uint64_t PeekMsr(std::uint32_t msr) override { return inner_.PeekMsr(msr); }
    void WriteMsr(std::uint32_t msr, std::uint64_t value) override { inner_.WriteMsr(msr, value); }
    std::array<std::uint32_t, 4> Cpuid(std::uint32_t leaf, std::uint32_t subleaf) override {
        return inner_.Cpuid(leaf, subleaf);
    }
    void PortOut8(std::uint16_t port, std::uint8_t value) override { inner_.PortOut8(port, value); }
    void ResetRequestNoted(std::uint8_t kind) override { inner_.ResetRequestNoted(kind); }
    bool Fired() const { return trigger_.Fired(); }

private:
    core::Platform& inner_;
    TriggerState trigger_;
};

// Whether a configuration write touches the warm reset trigger's register.
constexpr bool CoversTrigger(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn, std::uint16_t off, unsigned width) {
    return bus == 0 && dev == 20 && fn == 2 && off < kWarmResetRegister + 4 && off + width / 8 > kWarmResetRegister;
}

// Runs the module once over platform, as an engine does (the host build or
// the flat image under emulation); the scenario carries this boot's block.
using BootRunner = std::function<core::RunResult(const scenario::Scenario&, core::Platform&)>;

// One run on run, or on the host engine when run is empty.
core::RunResult RunWith(const BootRunner& run, const scenario::Scenario& scenario, core::Platform& platform);

// A configuration dword by bus, device, function and offset.
struct DwordAt {
    std::uint8_t bus = 0, dev = 0, fn = 0;
    std::uint16_t off = 0;
};

struct BootOptions {
    unsigned max_boots = 8;
    BootRunner run;  // empty: the host engine
    // Called after each boot's run, before the reset that follows, with the
    // platform as the run left it (the model, or the plain register file).
    std::function<void(const Boot&, const core::Platform&)> after_run = nullptr;
    std::vector<DwordAt> watch;  // read back (without side effects) at the end of every boot
};

// The platform boot after boot runs on: the devices a run reaches, the
// caller's resets between runs, and what each boot records of it. The
// platform model (a [platform] scenario) and the plain register file (the raw
// form) are the two boards (sim/model/board.cpp); RunBoots knows only this.
class Board {
public:
    virtual ~Board() = default;

    // The devices the module reaches, shared with the board so that the boot
    // log keeps them as the last boot left them.
    virtual std::shared_ptr<core::Platform> Devices() = 0;
    // The described platform the boots run on; nullopt for the plain register file.
    virtual std::optional<scenario::PlatformDesc> Desc() const = 0;
    // The whole state that decides the boots to come, appended to out: equal
    // states mean equal futures.
    virtual void AppendState(std::vector<std::uint8_t>& out) const = 0;
    // What a read would return, without side effects.
    virtual std::uint32_t Peek32(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn, std::uint16_t off) const = 0;
    // The links, the speed in force and the nodes that answer, as the boot
    // about to start finds them, into log (the plain register file has no
    // links and leaves them as they are).
    virtual void Observe(BootLog& log) const = 0;
    // The caller's reset after a boot that asked for action (kWarm,
    // kPlatform or kSpeedChange to speed); next_boot is the boot that follows.
    virtual void Reset(ResetAction action, std::uint8_t speed, unsigned next_boot) = 0;
    // What a completed boot lacks of the platform as declared, as the last
    // boot found it: each node that does not answer and each cabled link that
    // is down. The raw form declares nothing, so it lacks nothing.
    virtual std::vector<std::string> OutOfService(const std::vector<Boot>& boots) const = 0;
    // The register file under the devices, with the functions and dwords the
    // devices keep as their own (the warm reset trigger's writes among them):
    // the machine serves every other access from the file itself.
    virtual core::DirectWindow::View Direct() = 0;
};

// The platform model for a scenario with a [platform] table, else the plain
// register file; both at power-on. Throws ScenarioError for a bad table.
std::shared_ptr<Board> MakeBoard(const scenario::Scenario& scenario);

// Throws ScenarioError for a bad [platform] table and PlacementError when
// the block cannot be mapped.
BootLog RunBoots(const scenario::Scenario& scenario, const BootOptions& options);
// The same on a scenario the caller gives up, which saves a copy of it.
BootLog RunBoots(scenario::Scenario&& scenario, const BootOptions& options);

// The event that triggers the warm reset: D20:F2 0xCC written with bit 10
// clear, then set; nullopt when a run has none.
std::optional<std::size_t> WarmResetTrigger(const std::vector<core::Event>& events);

// The StatusRegister value last written before event index (or 0).
std::uint32_t StatusBefore(const std::vector<core::Event>& events, std::size_t index);

}  // namespace sim::model
