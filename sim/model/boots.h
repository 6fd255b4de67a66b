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

#include "sim/model/model_platform.h"
#include "sim/scenario.h"
#include "sim/trace.h"

namespace sim::model {

// One reset request as it appeared in the results during a run.
struct RaisedRequest {
    unsigned kind = 0;          // 1..6 (3: completion)
    std::uint32_t status = 0;   // the StatusRegister when it appeared: phase, step, sub-step, detail
    std::size_t before_event = 0;  // the index of the run's first event after it appeared
};

enum class ResetAction { kNone, kWarm, kPlatform, kSpeedChange };
const char* ResetActionName(ResetAction a);

struct Boot {
    unsigned n = 0;
    RunResult run;
    std::vector<std::uint8_t> progress;  // every byte on the progress port
    std::uint32_t final_status = 0;      // the last StatusRegister value written
    std::vector<RaisedRequest> requests;
    ResetAction reset = ResetAction::kNone;  // what followed this boot: none after the last
    // The reset the boot's end asks for; after the last boot of a reset loop
    // or the boot limit it is not performed (reset is kNone there).
    ResetAction asked = ResetAction::kNone;
    std::uint8_t speed = 0;                  // asked kSpeedChange: the target LinkSpeed
    std::uint32_t trigger_status = 0;        // kWarm: the StatusRegister when the trigger was written
    // The platform model as this boot found it (the plain register file has no links).
    std::array<LinkState, kLinkCount> links{};
    std::uint8_t speed_in_force = 0;
    std::array<bool, 3> answering{};
};

enum class BootsEnd {
    kComplete,          // the last boot ended with phase 0xEA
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
    std::string detail;          // what went wrong, for the ends that need words
    unsigned loop_boot = 0;      // kResetLoop: the boot whose starting state came back
    bool model = false;          // the platform model ran (else the plain register file)
    std::optional<PlatformDesc> desc;
    std::array<LinkState, kLinkCount> links{};  // model: the links as the last boot found them
    std::uint8_t speed_in_force = 0;            // model: from the straps, during the last boot
    std::array<bool, 3> answering{};            // model: which nodes answered in the last boot
    std::shared_ptr<Platform> platform;         // the platform as the last boot left it
};

// The platform a BootRunner is handed: it watches the results of the block
// for the reset requests the module records. The host engine keeps the block
// at its own address in this process, where the watch reads it; an engine
// that keeps it elsewhere (the image under emulation) calls BlockNow before
// the run and before each access of the module to the platform, with the block as it is then.
class WatchedPlatform : public Platform {
public:
    virtual void BlockNow(const HostBlockBytes& block) = 0;
};

// Runs the module once over platform, as an engine does (the host build or
// the flat image under emulation); the scenario carries this boot's block.
using BootRunner = std::function<RunResult(const Scenario&, Platform&)>;

// One run on run, or on the host engine when run is empty.
RunResult RunWith(const BootRunner& run, const Scenario& scenario, Platform& platform);

struct BootOptions {
    unsigned max_boots = 8;
    BootRunner run;  // empty: the host engine
    // Called after each boot's run, before the reset that follows, with the
    // platform as the run left it (the model, or the plain register file).
    std::function<void(const Boot&, const Platform&)> after_run = nullptr;
};

// Throws ScenarioError for a bad [platform] table and PlacementError when
// the block cannot be mapped.
BootLog RunBoots(const Scenario& scenario, const BootOptions& options);

// The event that triggers the warm reset: D20:F2 0xCC written with bit 10
// clear, then set; nullopt when a run has none.
std::optional<std::size_t> WarmResetTrigger(const std::vector<Event>& events);

// The StatusRegister value last written before event index (or 0).
std::uint32_t StatusBefore(const std::vector<Event>& events, std::size_t index);

}  // namespace sim::model
