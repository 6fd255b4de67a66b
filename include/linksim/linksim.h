// linksim as a library: the linkinit firmware run against simulated
// platforms from C++.
//
//   linksim::Scenario s = linksim::Load("platform-default");
//   linksim::BootLog log = linksim::Boot(s);
//   if (log.outcome != "complete") ...
//
// Load a scenario (a TOML file, a bundled scenario's name, or TOML text), then
// Run the module once over it, Boot it boot after boot, Sweep its options,
// Diff it against another or Check it against its [expect] table. Events and
// reports are the JSON Lines objects `linksim ... --format jsonl` writes, the
// same bytes (see docs/trace.md): a key the command gains reaches callers
// unchanged. The engine is the module's host build unless Options::engine
// names the flat image under emulation.
//
// Every call may throw InputError (bad input: nothing ran, the command's exit
// status 2) or RunError (the simulation failed: status 1). The host engine
// maps the HostBlock at its own 32-bit address in the calling process, so one
// process runs one call at a time; a sweep's jobs run on forked processes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// What the shared library exports: this header, nothing of its insides.
#pragma GCC visibility push(default)

namespace linksim {

// Something that could not be done. File, Line and Key say where, when the
// fault is in a scenario ("board.toml", 12, "platform.hub.revision"); empty or
// 0 when unknown. what() is the whole message, as the command prints it.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message, std::string file = {}, unsigned line = 0, std::string key = {});
    const std::string& File() const { return file_; }
    unsigned Line() const { return line_; }
    const std::string& Key() const { return key_; }

private:
    std::string file_;
    unsigned line_ = 0;
    std::string key_;
};

// Bad input (a scenario, a setting, an image, a sweep's values): nothing ran.
class InputError : public Error {
public:
    using Error::Error;
};

// The simulation failed, for example a sweep's worker died.
class RunError : public Error {
public:
    using Error::Error;
};

// One JSON object of the JSON Lines output: an event, a boot's summary, one
// of its requests or links, a sweep row. Compare Json() for equality.
class Record {
public:
    Record() = default;
    explicit Record(std::string json) : json_(std::move(json)) {}

    // The object as one line of JSON, without the newline.
    const std::string& Json() const { return json_; }
    // Its "ev" key ("cfg", "io", "end", "boot_summary", ...), or "" without one.
    std::string Kind() const;
    bool Has(const std::string& key) const;
    // The key's value as JSON text ("17", "\"return\"", "[...]"); "" when absent.
    std::string Value(const std::string& key) const;
    // The key's value as an unsigned integer or a string; Error when it is absent or of another type.
    std::uint64_t Unsigned(const std::string& key) const;
    std::string Text(const std::string& key) const;
    // The objects of an array-valued key (a boot summary's "requests"); empty when absent.
    std::vector<Record> Objects(const std::string& key) const;

    bool operator==(const Record& other) const { return json_ == other.json_; }

private:
    std::string json_;
};
using Event = Record;

// A scenario: one platform and what the caller hands the module. Cheap to copy.
class Scenario {
public:
    const std::string& Name() const;    // the name it gives itself, may be empty
    const std::string& Source() const;  // the path or bundled name Load was given, or "<string>" for text
    bool IsPlatform() const;            // the platform-model form ([platform]), else raw registers
    // A copy with a HostBlock field or platform-model parameter set, as
    // `linksim boot --set KEY=VALUE` sets it. Throws InputError naming the key.
    Scenario With(const std::string& key, const std::string& value) const;

    // The library's own: what the scenario holds.
    struct Impl;
    explicit Scenario(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
    const Impl& Internals() const { return *impl_; }

private:
    std::shared_ptr<const Impl> impl_;
};

// A path to a TOML file, or the name of a bundled scenario, when the text is
// one line without '=' (a missing file is then an InputError, never parsed as
// TOML); anything else is parsed as the TOML text of a scenario ("<string>").
Scenario Load(const std::string& path_or_toml_text);
// The bundled scenarios' names.
std::vector<std::string> BundledScenarios();

struct Options {
    std::string engine = "host";  // "host" (the module's host build) or "image" (the flat image, emulated)
    std::string image;            // with "image": the linkinit.bin to run; empty: the installed (or built) one
    unsigned max_boots = 8;  // Boot and Diff of a [platform] scenario, a sweep's combinations (Check: as the command)
    // KEY=VALUE settings applied, in order, to every scenario the call runs (both sides of a Diff).
    std::vector<std::pair<std::string, std::string>> set;
};

// One run, as `linksim run --format jsonl` prints it.
struct RunResult {
    std::vector<Event> events;             // the register accesses, port writes, MSR and CPUID events
    Event end;                             // {"ev":"end","how":...}
    Event result;                          // {"ev":"result",...}: ResetRequest, the final HostBlock
    std::string how;                       // "return", "fatal", "halt" or "fault"
    std::string fault;                     // what the simulator refused, when how is "fault"
    std::vector<std::uint8_t> host_block;  // the HostBlock's final 0x44B bytes
    int status = 0;                        // `linksim run`'s exit status: 0 handed back, 3 did not, 1 stopped
    std::vector<Record> lines;             // every line the command prints, in its order
};

// One boot of a BootLog.
struct BootRecord {
    unsigned n = 0;             // from 1
    std::vector<Event> events;  // its accesses, as in a run
    Event end, result;
    Record summary;                // {"ev":"boot_summary",...}
    std::string outcome;           // "warm reset", "speed change", "complete", ...
    std::vector<Record> requests;  // the reset requests the module raised, with the phase and step
    std::vector<Record> links;     // the links as this boot found them
};

// Boot after boot, as `linksim boot --format jsonl` prints it.
struct BootLog {
    std::string outcome;  // "complete", "fatal", "reset-loop", "boot-limit", ... (boots_end's "end")
    std::string summary;  // "complete after 4 boots"
    std::vector<BootRecord> boots;
    std::vector<Record> requests;  // every boot's requests in order, each with its "boot" number added
    std::vector<Record> links;     // the links as the last boot found them
    Record last;                   // {"ev":"boots_end",...}: the final speed, the nodes
    int status = 0;                // `linksim boot`'s exit status: 0 complete, 5 degraded, 3 not, 1 stopped
    std::vector<Record> lines;     // every line the command prints, in its order
};

// What tells two scenarios apart, as `linksim diff --format jsonl` prints it.
struct Difference {
    bool same = true;
    std::optional<Record> first;    // first_difference: where the traces diverge
    std::vector<Record> registers;  // register_difference, one per register
    std::vector<Record> blocks;     // block_difference, one per HostBlock field
    std::vector<Record> lines;      // every line, diff_side first and diff_end last
    int status = 0;                 // 0 same, 4 different, 1 a run was stopped
};

// A scenario held to its [expect] table, as `linksim check` does.
struct CheckResult {
    std::string outcome;                   // how the run or the boots ended, in words
    std::vector<std::string> differences;  // "expect.resetKind: 0 expected, the last boot gave 1"
    bool Passed() const { return differences.empty(); }
};

RunResult Run(const Scenario& scenario, const Options& options = {});
BootLog Boot(const Scenario& scenario, const Options& options = {});
Difference Diff(const Scenario& a, const Scenario& b, const Options& options = {});
// InputError when the scenario has no [expect] table or asks what its form cannot give.
CheckResult Check(const Scenario& scenario, const Options& options = {});

struct SweepOptions {
    std::vector<std::string> vary;        // KEY=VALUES, as `linksim sweep --vary`
    std::optional<std::uint64_t> sample;  // draw this many combinations at random
    std::optional<std::uint64_t> seed;    // of the draw (default 1)
    std::uint64_t max_combinations = 1'000'000;
    Options boot;  // engine, max_boots and settings of every combination
};

// A planned sweep: every combination of the varied values, booted as Boot boots it.
class SweepPlan {
public:
    std::uint64_t Count() const;  // combinations to boot
    // The row of the k-th combination (k < Count()), as `linksim sweep --format jsonl` prints it; boots it here.
    Record Row(std::uint64_t k) const;
    // Boots every combination on jobs worker processes (0: one per core) and
    // hands each row to on_row in order; returns how many ran. RunError when a
    // worker fails.
    std::uint64_t Run(const std::function<void(const Record&)>& on_row, unsigned jobs = 0) const;

    // The library's own: the plan and how its combinations boot.
    struct Impl;
    explicit SweepPlan(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}

private:
    std::shared_ptr<const Impl> impl_;
};
// InputError for a bad key or value list, or a cross product above the limit without a sample.
SweepPlan Sweep(const Scenario& scenario, const SweepOptions& options);

// "1.0.0".
std::string Version();
// The image engine "image" runs when Options::image names none: the one
// installed beside this library, else the one of the build it came from;
// empty when there is neither.
std::string ImageFile();

}  // namespace linksim

#pragma GCC visibility pop
