// The register-access trace of a run, and the run's outcome.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace sim::core {

constexpr std::size_t kHostBlockSize = 0x44B;
using HostBlockBytes = std::array<std::uint8_t, kHostBlockSize>;

// A byte, so that an event takes 40 bytes rather than 48: a run writes hundreds of them.
enum class EventKind : std::uint8_t { kCfg, kIo, kMsr, kMem, kCpuid };

struct Event {
    EventKind kind = EventKind::kCfg;
    char dir = 'r';           // 'r' or 'w' (cfg, msr, mem)
    std::uint8_t width = 32;  // 8, 16, 32 (cfg, mem)
    std::uint8_t bus = 0;
    std::uint8_t dev = 0;
    std::uint8_t fn = 0;
    std::uint16_t off = 0;
    std::uint64_t value = 0;                // cfg, io, msr, mem
    std::uint16_t port = 0;                 // io
    std::uint32_t msr = 0;                  // msr
    std::uint32_t addr = 0;                 // mem
    std::uint32_t leaf = 0;                 // cpuid
    std::uint32_t subleaf = 0;              // cpuid
    std::array<std::uint32_t, 4> result{};  // cpuid: eax, ebx, ecx, edx as returned

    bool operator==(const Event&) const = default;
};

// How a run ended. kFault is the simulator's own refusal of an access (never
// reached by a sound module); it is reported as an error, not as an end event.
enum class EndHow { kReturn, kFatal, kHalt, kFault };
const char* EndHowName(EndHow how);

struct RunResult {
    std::vector<Event> events;
    EndHow how = EndHow::kReturn;
    std::string fault;  // what was refused, when how is kFault
    HostBlockBytes block{};
    std::uint32_t block_address = 0;
    // kHalt, when the caller watched the platform: whether the warm reset
    // trigger fired as the register reads back (false: nothing restarts the processor).
    std::optional<bool> trigger_fired;

    std::uint32_t ResetRequest() const;
    std::uint8_t ResetKind() const { return block[0x444]; }
    std::uint8_t TargetSpeed() const { return block[0x449]; }
    std::uint8_t CurrentSpeed() const { return block[0x44A]; }
};

std::string ToHex(const std::uint8_t* bytes, std::size_t size);

nlohmann::ordered_json EventJson(const Event& e);
// EventJson(e).dump() and a newline, appended to out, without building the JSON object: the same bytes at a
// fraction of the cost, for traces of thousands of events. more (",\"key\":value..." of keys to add) goes in
// before the closing brace.
void AppendEventLine(std::string& out, const Event& e, std::string_view more = {});
nlohmann::ordered_json EndJson(const RunResult& run);
nlohmann::ordered_json ResultJson(const RunResult& run);
// The same for EndJson(run), with "fault" added when with_fault and the run was refused, and for
// ResultJson(run), with "stats" added when stats_json (a JSON object) is given; each with a newline.
void AppendEndLine(std::string& out, const RunResult& run, bool with_fault = false);
void AppendResultLine(std::string& out, const RunResult& run, std::string_view stats_json = {});

// One run in JSON Lines: every event, then end and result.
void WriteJsonl(std::ostream& out, const RunResult& run);

}  // namespace sim::core
