// The module on the host engine: fuzz bytes choose a bundled base (a raw
// register file or a platform model at power-on) and become the processor's
// answers (the whole APIC base MSR too), HostBlock bytes and register values,
// mostly among those the module reads there and sometimes any register of
// any bus (fuzz/mutate.h). Every case runs twice, with different
// junk in the calibration table and on the stack, and both runs must give
// the same trace, end and block: nothing the module does may depend on memory
// it did not write. An access the simulator refuses is a finding too.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "fuzz/mutate.h"
#include "link_speed/link_speed.h"
#include "sim/core/platform.h"
#include "sim/scenario/layout.h"

namespace {

// Leaves the pattern where the module's frames will lie.
[[gnu::noinline]] void PaintStack(std::uint8_t pattern) {
    std::uint8_t area[32 * 1024];
    std::memset(area, pattern, sizeof area);
    asm volatile("" : : "r"(area) : "memory");  // the stores stay
}

sim::core::RunResult RunWithJunk(const sim::scenario::Scenario& s, std::uint8_t junk) {
    // The table is the module's to fill; the host build keeps it in this process.
    auto* table = const_cast<linkinit::CalibrationEntry*>(linkinit::CalibrationTable());
    std::memset(static_cast<void*>(table), junk, sizeof(linkinit::CalibrationEntry) * linkinit::kCalibrationSteps);
    PaintStack(junk);
    const std::unique_ptr<sim::core::Platform> platform = sim::model::MakePlatform(s);
    return sim::core::RunHostEngine(s, *platform);
}

[[noreturn]] void Finding(const char* what, const sim::core::RunResult& r) {
    std::fprintf(stderr, "finding: %s (end %s%s%s, %zu events)\n", what, sim::core::EndHowName(r.how),
                 r.fault.empty() ? "" : ": ", r.fault.c_str(), r.events.size());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::vector<fuzzing::Base> bases = fuzzing::Bases();
    FuzzedDataProvider in(data, size);
    const fuzzing::Base& base = bases[in.ConsumeIntegralInRange<std::size_t>(0, bases.size() - 1)];
    sim::scenario::Scenario s = base.scenario;
    fuzzing::Mutate(in, base, s);
    // A platform or layout the loader refuses never reaches an engine.
    if (!fuzzing::Loadable(s)) return -1;

    const sim::core::RunResult a = RunWithJunk(s, 0xA5);
    if (a.how == sim::core::EndHow::kFault) Finding("the simulator refused an access", a);
    const sim::core::RunResult b = RunWithJunk(s, 0x5A);
    if (a.events != b.events) Finding("the trace depends on junk in RAM", b);
    if (a.how != b.how) Finding("the end depends on junk in RAM", b);
    if (a.block != b.block) Finding("the HostBlock depends on junk in RAM", b);
    return 0;
}
