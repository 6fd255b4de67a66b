#include "sim/model/boots.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>

#include "sim/core/host_engine.h"

namespace sim::model {
namespace {

constexpr std::uint32_t kResultsOffset = 0x440;
// Block bytes from here up to the results stay out of the starting state that RunBoots compares.
constexpr std::uint32_t kContextOffset = 0x267;
constexpr std::uint8_t kPhaseComplete = 0xEA;

bool IsStatusWrite(const core::Event& e) {
    return e.kind == core::EventKind::kCfg && e.dir == 'w' && e.width == 32 && e.bus == 0 && e.dev == 20 && e.fn == 1 &&
           e.off == 0x9C;
}

// The request kinds whose own ResetRequest bit is in bits.
std::vector<unsigned> KindsOfBits(std::uint32_t bits) {
    // Pairs are {kind, bit}. The table order is also the order in which requests that appear
    // together are recorded: 0x180 has bits 8 and 7 set and yields kind 1, then kind 2.
    static const std::pair<unsigned, unsigned> kBitOfKind[] = {{1, 8}, {2, 7}, {4, 5}, {5, 6}, {6, 9}, {3, 0}};
    std::vector<unsigned> kinds;
    for (const auto& [kind, bit] : kBitOfKind)
        if (bits >> bit & 1) kinds.push_back(kind);
    return kinds;
}

std::uint32_t ResetRequestOf(const std::uint8_t* results) {
    std::uint32_t v = 0;
    // Assembled lowest byte first, so neither alignment nor the host's byte order matters: bytes
    // 00 01 00 00 give 0x100, which KindsOfBits turns into kind 1.
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(results[i]) << (8 * i);
    return v;
}

// Forwards every access to the platform and keeps each reset request the
// engine reports the module recording, with the StatusRegister then in force
// (the phase and step in which it was recorded). An engine that cannot
// report them shows the block through BlockNow instead, and the requests are
// then inferred from newly set ResetRequest bits, which misses a repeat.
//
// The machine serves the accesses of the register file under it itself
// (DirectWindow), counting them and keeping the StatusRegister's copy here up
// to date, but for the model's own dwords and the warm reset trigger's
// writes, which come here.
class RequestWatch final : public WatchedPlatform, public core::DirectWindow {
public:
    // direct: what the board lets the machine serve itself.
    RequestWatch(core::Platform& inner, const View& direct) : inner_(inner), direct_(direct) {}

    View Direct() override {
        if (direct_.file == nullptr) return {};
        View view = direct_;
        view.accesses = &accesses_;
        view.mirror_rel = kStatusFunction << 12 | kStatusOffset;
        view.mirror = &status_;
        return view;
    }

    std::uint32_t ConfigRead(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn, std::uint16_t off,
                             unsigned width) override {
        ++accesses_;
        return inner_.ConfigRead(bus, dev, fn, off, width);
    }
    void ConfigWrite(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn, std::uint16_t off, unsigned width,
                     std::uint32_t value) override {
        ++accesses_;
        inner_.ConfigWrite(bus, dev, fn, off, width, value);
        if (bus == 0 && dev == 20 && fn == 1 && off == kStatusOffset && width == 32) status_ = value;
        if (CoversTrigger(bus, dev, fn, off, width)) WatchTrigger();
    }
    std::uint32_t ApicRead(std::uint32_t offset, unsigned width) override {
        ++accesses_;
        return inner_.ApicRead(offset, width);
    }
    void ApicWrite(std::uint32_t offset, unsigned width, std::uint32_t value) override {
        ++accesses_;
        inner_.ApicWrite(offset, width, value);
    }
    std::uint64_t ReadMsr(std::uint32_t msr) override {
        ++accesses_;
        return inner_.ReadMsr(msr);
    }
    std::uint64_t PeekMsr(std::uint32_t msr) override { return inner_.PeekMsr(msr); }
    void WriteMsr(std::uint32_t msr, std::uint64_t value) override {
        ++accesses_;
        inner_.WriteMsr(msr, value);
    }
    std::array<std::uint32_t, 4> Cpuid(std::uint32_t leaf, std::uint32_t subleaf) override {
        ++accesses_;
        return inner_.Cpuid(leaf, subleaf);
    }
    void PortOut8(std::uint16_t port, std::uint8_t value) override {
        ++accesses_;
        inner_.PortOut8(port, value);
    }

    void ResetRequestNoted(std::uint8_t kind) override {
        requests_.push_back({kind, status_, accesses_});
        inner_.ResetRequestNoted(kind);
    }
    void BlockNow(const core::HostBlockBytes& block) override {
        inferred_ = true;
        Compare(ResetRequestOf(block.data() + kResultsOffset));
    }

    // The StatusRegister when the warm reset trigger fired, if it did.
    std::optional<std::uint32_t> TriggerStatus() const { return trigger_status_; }

    // After the run; inferred requests: what changed since the last access, from the final block.
    std::vector<RaisedRequest> Finish(const core::HostBlockBytes& block) {
        if (inferred_) Compare(ResetRequestOf(block.data() + kResultsOffset));
        return std::move(requests_);
    }

private:
    // The trigger is the register as it reads back after each write (a stuck
    // bit included), bit 10 seen clear and then set: the reset follows the
    // hardware, not the values written.
    void WatchTrigger() {
        trigger_.Observe(inner_.ConfigRead(0, 20, 2, kWarmResetRegister, 32));
        if (trigger_.Fired() && !trigger_status_) trigger_status_ = status_;
    }
    // Inferred requests: only ResetRequest decides which are new.
    [[gnu::always_inline]] void Compare(std::uint32_t now) {
        if (now != seen_) [[unlikely]]
            Changed(now);
    }
    [[gnu::noinline]] void Changed(std::uint32_t now) {
        for (unsigned kind : KindsOfBits(now & ~seen_)) requests_.push_back({kind, status_, accesses_});
        seen_ = now;
    }

    // D20:F1 (the StatusRegister) as bus << 8 | device << 3 | function.
    static constexpr unsigned kStatusFunction = 20u << 3 | 1u;
    static constexpr unsigned kStatusOffset = 0x9C;

    core::Platform& inner_;
    View direct_;
    std::uint32_t status_ = 0;
    std::size_t accesses_ = 0;  // of the module to the platform so far
    TriggerState trigger_;
    std::optional<std::uint32_t> trigger_status_;
    bool inferred_ = false;   // the engine shows the block instead of reporting requests
    std::uint32_t seen_ = 0;  // inferred: ResetRequest as last seen; the caller zeroed the results
    std::vector<RaisedRequest> requests_;
};

// What one pass over a run's events tells: every byte on the progress port,
// the StatusRegister value last written, and for each socket port (bus
// socket0_bus - socket) whether the run set SweepEnable (bit 3) in its
// PhyControl (phy 0x6C): that port's calibration sweep ran.
struct RunSummary {
    std::uint32_t final_status = 0;
    std::array<std::array<bool, 2>, 2> sweep_ran{};
};
RunSummary Summarize(const std::vector<core::Event>& events, std::uint8_t socket0_bus,
                     std::vector<std::uint8_t>& progress) {
    RunSummary s;
    progress.reserve(64);  // a boot's progress codes, in one allocation
    for (const core::Event& e : events) {
        if (e.kind == core::EventKind::kIo) {
            progress.push_back(static_cast<std::uint8_t>(e.value));
            continue;
        }
        if (e.kind != core::EventKind::kCfg || e.dir != 'w') continue;
        if (IsStatusWrite(e)) s.final_status = static_cast<std::uint32_t>(e.value);
        if (e.dev != 2 || e.off != 0x6C || (e.value & 8) == 0 || (e.fn != 1 && e.fn != 5)) continue;
        for (unsigned socket = 0; socket < 2; ++socket)
            if (e.bus == static_cast<std::uint8_t>(socket0_bus - socket)) s.sweep_ran[socket][e.fn == 1 ? 0 : 1] = true;
    }
    return s;
}

// The starting states of the boots so far, each once, in one buffer kept
// across runs: finding a state again costs a comparison with each of the
// few before it, with nothing allocated once the buffer has grown.
class SeenStates {
public:
    SeenStates() { Buffer().clear(); }
    // The state being built, to append to; Find or Add takes it.
    std::vector<std::uint8_t>& Next() {
        next_at_ = Buffer().size();
        return Buffer();
    }
    // The first boot that started from the state just built, or 0.
    unsigned Find() const {
        const std::vector<std::uint8_t>& b = Buffer();
        const std::size_t size = b.size() - next_at_;
        for (const Entry& e : entries_)
            if (e.size == size && std::memcmp(b.data() + e.at, b.data() + next_at_, size) == 0) return e.boot;
        return 0;
    }
    void Add(unsigned boot) { entries_.push_back({next_at_, Buffer().size() - next_at_, boot}); }

private:
    struct Entry {
        std::size_t at, size;
        unsigned boot;
    };
    static std::vector<std::uint8_t>& Buffer() {
        thread_local std::vector<std::uint8_t> buffer;
        return buffer;
    }
    std::size_t next_at_ = 0;
    std::vector<Entry> entries_;
};

}  // namespace

void TriggerWatch::ConfigWrite(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn, std::uint16_t off, unsigned width,
                               std::uint32_t value) {
    inner_.ConfigWrite(bus, dev, fn, off, width, value);
    if (CoversTrigger(bus, dev, fn, off, width)) trigger_.Observe(inner_.ConfigRead(0, 20, 2, kWarmResetRegister, 32));
}

const char* ResetActionName(ResetAction a) {
    switch (a) {
        case ResetAction::kNone:
            return "none";
        case ResetAction::kWarm:
            return "warm reset";
        case ResetAction::kPlatform:
            return "platform reset";
        case ResetAction::kSpeedChange:
            return "speed change";
    }
    return "?";
}

const char* BootsEndName(BootsEnd e) {
    static_assert(std::size(scenario::kBootsEndNames) == static_cast<std::size_t>(BootsEnd::kFault) + 1);
    return scenario::kBootsEndNames[static_cast<std::size_t>(e)];
}

core::RunResult RunWith(const BootRunner& run, const scenario::Scenario& scenario, core::Platform& platform) {
    return run ? run(scenario, platform) : RunHostEngine(scenario, platform);
}

std::optional<std::size_t> WarmResetTrigger(const std::vector<core::Event>& events) {
    bool cleared = false;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const core::Event& e = events[i];
        if (e.kind != core::EventKind::kCfg || e.dir != 'w' || e.bus != 0 || e.dev != 20 || e.fn != 2) continue;
        if ((e.off & 0xFFC) != kWarmResetRegister) continue;
        const unsigned shift = 8 * (e.off & 3);
        if (10 < shift || 10 >= shift + e.width) continue;  // this write does not cover bit 10
        const bool set = ((e.value << shift) & kWarmResetBit) != 0;
        if (!set)
            cleared = true;
        else if (cleared)
            return i;
    }
    return std::nullopt;
}

std::uint32_t StatusBefore(const std::vector<core::Event>& events, std::size_t index) {
    std::uint32_t status = 0;
    for (std::size_t i = 0; i < index && i < events.size(); ++i)
        if (IsStatusWrite(events[i])) status = static_cast<std::uint32_t>(events[i].value);
    return status;
}

BootLog RunBoots(const scenario::Scenario& scenario, const BootOptions& options) {
    return RunBoots(scenario::Scenario(scenario), options);
}

BootLog RunBoots(scenario::Scenario&& scenario, const BootOptions& options) {
    BootLog log;
    log.boots.reserve(std::min(options.max_boots, 16u));  // room for the usual run of boots, made once
    const std::shared_ptr<Board> board = MakeBoard(scenario);
    log.desc = board->Desc();
    log.model = log.desc.has_value();
    log.platform = board->Devices();
    core::Platform& platform = *log.platform;

    // The boots change the block in place; the rest of the scenario stays as given.
    scenario::Scenario& current = scenario;
    SeenStates seen;  // starting state -> first boot that started from it
    for (unsigned n = 1;; ++n) {
        std::fill(current.host_block.begin() + kResultsOffset, current.host_block.end(), 0);
        // The starting state: every register, plus the block without the
        // context (which the module clears at entry).
        std::vector<std::uint8_t>& state = seen.Next();
        board->AppendState(state);
        state.insert(state.end(), current.host_block.begin(), current.host_block.begin() + kContextOffset);
        // A loop found at the last allowed boot is a loop: it says more than the limit.
        if (const unsigned first = seen.Find(); first != 0) {
            log.end = BootsEnd::kResetLoop;
            log.loop_boot = first;
            log.boots.back().reset = ResetAction::kNone;  // the boots end here: no boot follows the reset
            break;
        }
        if (n > options.max_boots) {
            log.end = BootsEnd::kBootLimit;
            if (!log.boots.empty()) log.boots.back().reset = ResetAction::kNone;
            break;
        }
        seen.Add(n);
        board->Observe(log);

        Boot boot;
        boot.n = n;
        boot.links = log.links;
        boot.speed_in_force = log.speed_in_force;
        boot.answering = log.answering;
        RequestWatch watch(platform, board->Direct());
        boot.run = RunWith(options.run, current, watch);
        boot.requests = watch.Finish(boot.run.block);
        if (boot.run.how == core::EndHow::kHalt) boot.run.trigger_fired = watch.TriggerStatus().has_value();
        // Each request's evidence: the StatusRegister write in force when it appeared, in order.
        for (std::size_t i = 0, from = 0; i < boot.requests.size(); ++i) {
            for (std::size_t k = from; k < boot.run.events.size(); ++k) {
                if (IsStatusWrite(boot.run.events[k]) && boot.run.events[k].value == boot.requests[i].status) {
                    boot.requests[i].status_event = k + 1;
                    from = k;
                    break;
                }
            }
        }
        const RunSummary summary = Summarize(boot.run.events, current.host_block[4], boot.progress);
        boot.final_status = summary.final_status;
        for (const DwordAt& d : options.watch) boot.watched.push_back(board->Peek32(d.bus, d.dev, d.fn, d.off));
        for (unsigned socket = 0; socket < 2; ++socket) {
            const auto bus = static_cast<std::uint8_t>(current.host_block[4] - socket);
            for (unsigned port = 0; port < 2; ++port) {
                const std::uint8_t fn = port == 0 ? 1 : 5;
                if (!summary.sweep_ran[socket][port]) continue;
                const std::uint32_t held = board->Peek32(bus, 2, fn, 0x9C);
                boot.calibration[socket][port] = static_cast<std::uint8_t>(held >> 16);
            }
        }
        log.boots.push_back(std::move(boot));
        Boot& b = log.boots.back();
        const core::RunResult& r = b.run;
        if (options.after_run) options.after_run(b, platform);

        if (r.how == core::EndHow::kFault) {
            log.end = BootsEnd::kFault;
            log.detail = r.fault;
            break;
        }
        if (r.how == core::EndHow::kFatal) {
            log.end = BootsEnd::kFatal;
            break;
        }
        if (r.how == core::EndHow::kHalt) {
            if (!watch.TriggerStatus()) {
                log.end = BootsEnd::kHaltWithoutReset;
                log.detail =
                    "the processor halted, but the warm reset trigger (D20:F2 0xCC bit 10, as it reads back) "
                    "never went from clear to set; nothing restarts it";
                break;
            }
            b.asked = ResetAction::kWarm;
            b.trigger_status = *watch.TriggerStatus();
            // It fired, so the written values went from clear to set as the register read back.
            b.trigger_event = WarmResetTrigger(r.events).value_or(0) + 1;
        } else if (!b.progress.empty() && b.progress.back() == kPhaseComplete) {
            log.end = BootsEnd::kComplete;
            log.lost = board->OutOfService(log.boots);
            if (!log.lost.empty()) log.end = BootsEnd::kDegraded;
            break;
        } else if (r.ResetKind() == 1) {
            b.asked = ResetAction::kPlatform;
        } else if (r.ResetKind() == 2) {
            if (RatioOfSpeed(r.TargetSpeed()) == 0) {
                log.end = BootsEnd::kBadRequest;
                log.detail = "resetKind 2 asks for a speed change to targetSpeed " + std::to_string(r.TargetSpeed()) +
                             ", which is no LinkSpeed (1, 2 or 3)";
                break;
            }
            b.asked = ResetAction::kSpeedChange;
            b.speed = r.TargetSpeed();
        } else if (r.ResetKind() == 0) {
            log.end = BootsEnd::kStopped;
            log.detail = "the module returned without completing and without asking for a reset";
            break;
        } else {
            log.end = BootsEnd::kBadRequest;
            log.detail = "resetKind " + std::to_string(r.ResetKind()) + " is no reset the caller knows";
            break;
        }

        b.reset = b.asked;
        // The caller keeps the block as the module left it (options included).
        current.host_block = r.block;
        board->Reset(b.reset, b.speed, n + 1);
    }
    return log;
}

}  // namespace sim::model
