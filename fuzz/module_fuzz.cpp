// The module on the host engine: fuzz bytes become the processor's answers,
// HostBlock bytes and register values, the registers chosen among those the
// module reads on the bundled platforms. Every case runs twice, with different
// junk in the calibration table and on the stack, and both runs must give
// the same trace, end and block: nothing the module does may depend on memory
// it did not write. An access the simulator refuses is a finding too.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <tuple>
#include <vector>

#include "link_speed/link_speed.h"
#include "sim/bundled.h"
#include "sim/host_engine.h"
#include "sim/model/make_platform.h"
#include "sim/layout.h"
#include "sim/platform.h"

namespace {

using Key = std::tuple<std::uint8_t, std::uint8_t, std::uint8_t, std::uint16_t>;

struct Base {
    sim::Scenario scenario;
    std::vector<Key> read;  // every register a run of it reads, in order
};

std::vector<Base> Bases() {
    std::vector<Base> bases;
    for (const auto& b : sim::BundledScenarios()) {
        Base base{*sim::LoadBundled(b.name), {}};
        if (base.scenario.platform) continue;  // the raw register files
        std::set<Key> seen;
        for (const sim::Event& e : sim::RunHostEngine(base.scenario).events)
            if (e.kind == sim::EventKind::kCfg && e.dir == 'r')
                seen.insert({e.bus, e.dev, e.fn, static_cast<std::uint16_t>(e.off & ~3u)});
        base.read.assign(seen.begin(), seen.end());
        bases.push_back(std::move(base));
    }
    return bases;
}

// Leaves the pattern where the module's frames will lie.
[[gnu::noinline]] void PaintStack(std::uint8_t pattern) {
    std::uint8_t area[32 * 1024];
    std::memset(area, pattern, sizeof area);
    asm volatile("" : : "r"(area) : "memory");  // the stores stay
}

sim::RunResult RunWithJunk(const sim::Scenario& s, std::uint8_t junk) {
    // The table is the module's to fill; the host build keeps it in this process.
    auto* table = const_cast<linkinit::CalibrationEntry*>(linkinit::CalibrationTable());
    std::memset(static_cast<void*>(table), junk, sizeof(linkinit::CalibrationEntry) * linkinit::kCalibrationSteps);
    PaintStack(junk);
    sim::RegisterFile platform(s);
    return sim::RunHostEngine(s, platform);
}

[[noreturn]] void Finding(const char* what, const sim::RunResult& r) {
    std::fprintf(stderr, "finding: %s (end %s%s%s, %zu events)\n", what, sim::EndHowName(r.how),
                 r.fault.empty() ? "" : ": ", r.fault.c_str(), r.events.size());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::vector<Base> bases = Bases();
    FuzzedDataProvider in(data, size);
    const Base& base = bases[in.ConsumeIntegralInRange<std::size_t>(0, bases.size() - 1)];
    sim::Scenario s = base.scenario;

    // The processor.
    if (in.ConsumeBool()) s.cpu.apic_id_register = in.ConsumeIntegral<std::uint32_t>();
    if (in.ConsumeBool()) s.cpu.topology_shift = in.ConsumeIntegralInRange<std::uint8_t>(0, 31);
    if (in.ConsumeBool()) s.cpu.apic_base_msr = (in.ConsumeIntegral<std::uint32_t>() & 0xFFFFF000u) | 0x900;
    if (in.ConsumeBool()) s.default_byte = in.ConsumeIntegral<std::uint8_t>();

    // HostBlock bytes: options, context and preset results.
    const unsigned block_edits = in.ConsumeIntegralInRange<unsigned>(0, 48);
    for (unsigned i = 0; i < block_edits; ++i) {
        const auto off = in.ConsumeIntegralInRange<std::size_t>(0, sim::kHostBlockSize - 1);
        s.host_block[off] = in.ConsumeIntegral<std::uint8_t>();
    }

    // Register values, mostly among those the module reads.
    const unsigned reg_edits = in.ConsumeIntegralInRange<unsigned>(0, 48);
    for (unsigned i = 0; i < reg_edits && in.remaining_bytes() > 0; ++i) {
        Key k = base.read[in.ConsumeIntegralInRange<std::size_t>(0, base.read.size() - 1)];
        if (in.ConsumeIntegralInRange<int>(0, 7) == 0)
            std::get<3>(k) = static_cast<std::uint16_t>(in.ConsumeIntegralInRange<unsigned>(0, 0x3FF) * 4);
        std::uint32_t value = in.ConsumeIntegral<std::uint32_t>();
        bool listed = false;
        for (sim::InitialDword& d : s.dwords) {
            if (std::tie(d.bus, d.dev, d.fn, d.off) == k) {
                if (value & 1) value = d.value ^ (1u << (value >> 1 & 31));  // one bit of the listed value flipped
                d.value = value;
                listed = true;
            }
        }
        if (!listed) s.dwords.push_back({std::get<0>(k), std::get<1>(k), std::get<2>(k), std::get<3>(k), value});
    }
    // A layout the loader refuses never reaches an engine.
    if (sim::CheckLayout(s)) return -1;

    const sim::RunResult a = RunWithJunk(s, 0xA5);
    if (a.how == sim::EndHow::kFault) Finding("the simulator refused an access", a);
    const sim::RunResult b = RunWithJunk(s, 0x5A);
    if (a.events != b.events) Finding("the trace depends on junk in RAM", b);
    if (a.how != b.how) Finding("the end depends on junk in RAM", b);
    if (a.block != b.block) Finding("the HostBlock depends on junk in RAM", b);
    return 0;
}
