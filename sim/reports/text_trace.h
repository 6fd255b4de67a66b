// The readable trace: one line per access, in the notation of lspci, every
// configuration register named from the register catalogue with its fields;
// and the filters that `run` and `boot` apply to a trace.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "regs/catalog.h"
#include "sim/core/trace.h"
#include "sim/scenario/notation.h"

namespace sim::reports {

// Which events a trace shows. Every given criterion must hold; an empty one holds always.
struct TraceFilter {
    std::vector<std::uint8_t> phases;            // events while one of these phases is current
    std::vector<scenario::BdfSelector> devices;  // configuration accesses of these devices only
    std::vector<std::string> registers;          // configuration accesses of these registers only (names, any case)
    bool hide_progress = false;                  // no progress port output and no StatusRegister access
};

// Whether the register catalogue has a register of that name, as --reg takes
// it: any case, a per-port register with or without its "[n]".
bool IsRegisterName(const std::string& name);
bool RegisterNameMatches(const std::string& name, const linkinit::regs::RegisterInfo& reg);
// Every register name of the catalogue without its "[n]", for "did you mean".
std::vector<std::string> RegisterNames();

// A phase code as given on the command line: "A7" or "0xA7"; nullopt if it is no byte.
std::optional<std::uint8_t> ParsePhaseCode(const std::string& text);

// Reads one run's events in order: it knows the phase current at each event
// and the register values the trace has shown so far (to tell what a write
// changed), and applies the filter.
class TraceReader {
public:
    explicit TraceReader(TraceFilter filter = {}, bool color = false);

    // The text of the next event, or nullopt when the filter hides it. When
    // the progress bookkeeping is hidden, a heading "-- phase A4: ..." comes
    // before the first line shown in each phase (the text then holds two lines).
    // Each line starts with the event's number from 1 within the run ("#212 "), unless numbering is off.
    std::optional<std::string> Text(const core::Event& e);
    void SetNumbered(bool numbered) { numbered_ = numbered; }
    // The JSON Lines object of the next event with "bdf" and "reg" added to a
    // configuration access (the register's name when the catalogue knows it),
    // or nullopt when the filter hides it.
    std::optional<nlohmann::ordered_json> Json(const core::Event& e);
    // The same object's line (Json(e)->dump() and a newline) appended to out,
    // without building it; false, and nothing appended, when the filter hides it.
    bool AppendJson(std::string& out, const core::Event& e);

private:
    // Takes the event into account; whether it is shown. values: keep the bytes shown so far up to date,
    // for Text's "before -> after" (the JSON forms print no value but the event's own).
    bool Next(const core::Event& e, bool values = true);
    std::string Line(const core::Event& e) const;
    std::optional<std::uint64_t> Known(const core::Event& e, std::uint32_t window) const;
    // A windowed data register's window as the trace last showed its selector: kNoWindow for
    // any other register, kWindowUnknown when the selector was never shown.
    std::uint32_t WindowOf(const core::Event& e) const;

    TraceFilter filter_;
    bool color_;
    std::uint8_t phase_ = 0;  // the phase current at the last event
    std::size_t seq_ = 0;     // the last event's number, from 1 within the run
    bool numbered_ = true;
    std::uint8_t heading_phase_ = 0;    // the phase of the last heading printed
    std::optional<std::uint64_t> old_;  // for the event in hand: its register's bytes before it, where known
    std::uint32_t window_ = 0;          // the event in hand's window (WindowOf)
    const linkinit::regs::RegisterInfo* reg_ = nullptr;  // the event in hand's catalogued register, if any
    std::string more_;             // AppendJson's keys after the event's own, kept for its capacity
    bool values_skipped_ = false;  // some event was read without its bytes: none is known from then on
    // Every byte as the trace last showed it, by ByteKey; a windowed data register's bytes per window.
    std::unordered_map<std::uint64_t, std::uint8_t> bytes_;
};

// What a tool adds to the events of a trace, by boot (0 for a single run) and
// the event's index in its run: a line shown under the event's text (empty:
// none), keys added to its JSON object. Either may be left empty.
struct EventNotes {
    std::function<std::string(std::size_t boot, std::size_t event)> text;
    std::function<void(std::size_t boot, std::size_t event, nlohmann::ordered_json&)> json;
};

// One event as a line (without a newline), with what it means where known; a
// write's fields are shown with their new values only (nothing before it is known).
std::string EventText(const core::Event& e);
// A register that held a and then b, as a trace line names it and its
// changed fields ("PhyControl: HighSpeed[23] 0 -> 1"); empty when the
// catalogue does not know the register.
std::string RegisterChangeText(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn, std::uint16_t off, std::uint32_t a,
                               std::uint32_t b);
// A register read as holding value (width 8, 16, 32 or 64 bits at off), as
// a trace line names it with every field ("PhyControl: HighSpeed[23]=1 ...");
// empty when the catalogue does not know the register.
std::string RegisterReadText(std::uint8_t dev, std::uint8_t fn, std::uint16_t off, unsigned width, std::uint64_t value);
// Every event the filter shows, then the summary.
void WriteText(std::ostream& out, const core::RunResult& run, const TraceFilter& filter = {}, bool color = false,
               const EventNotes* notes = nullptr);
// Every event the filter shows, then end and result (the JSON Lines form of one run); amend_result, when
// given, adds to the result line (linksim run --stats); notes, when given, to the events of boot.
void WriteFilteredJsonl(std::ostream& out, const core::RunResult& run, const TraceFilter& filter,
                        const std::function<void(nlohmann::ordered_json&)>& amend_result = {},
                        const EventNotes* notes = nullptr, std::size_t boot = 0);
// The closing summary: how the run ended and the decoded results.
void WriteSummary(std::ostream& out, const core::RunResult& run);

}  // namespace sim::reports
