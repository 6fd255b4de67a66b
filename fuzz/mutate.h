// What the run targets share: the bundled scenarios as bases (raw register
// files and platform models), and fuzz bytes turned into the processor's
// answers, HostBlock bytes and register values.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <set>
#include <tuple>
#include <vector>

#include "sim/core/host_engine.h"
#include "sim/model/make_platform.h"
#include "sim/scenario/bundled.h"
#include "sim/scenario/scenario.h"

namespace fuzzing {

using Key = std::tuple<std::uint8_t, std::uint8_t, std::uint8_t, std::uint16_t>;

struct Base {
    sim::scenario::Scenario scenario;
    std::vector<Key> read;  // every register a first run of it reads, in order
};

// Every bundled scenario, raw and platform form: a platform base runs on the
// model as it is at power-on.
inline std::vector<Base> Bases() {
    std::vector<Base> bases;
    for (const auto& b : sim::scenario::BundledScenarios()) {
        Base base{*sim::scenario::LoadBundled(b.name), {}};
        std::set<Key> seen;
        for (const sim::core::Event& e : sim::model::RunHostEngine(base.scenario).events)
            if (e.kind == sim::core::EventKind::kCfg && e.dir == 'r')
                seen.insert({e.bus, e.dev, e.fn, static_cast<std::uint16_t>(e.off & ~3u)});
        base.read.assign(seen.begin(), seen.end());
        if (base.read.empty()) base.read.push_back({0, 20, 0, 0});
        bases.push_back(std::move(base));
    }
    return bases;
}

// Any register of any bus: a function the platform may or may not have.
inline Key AnyRegister(FuzzedDataProvider& in) {
    return {in.ConsumeIntegral<std::uint8_t>(), in.ConsumeIntegralInRange<std::uint8_t>(0, 31),
            in.ConsumeIntegralInRange<std::uint8_t>(0, 7),
            static_cast<std::uint16_t>(in.ConsumeIntegralInRange<unsigned>(0, 0x3FF) * 4)};
}

// Sets register k to value in the scenario's [registers], or flips one bit of the value listed.
inline void SetRegister(sim::scenario::Scenario& s, const Key& k, std::uint32_t value) {
    for (sim::core::InitialDword& d : s.dwords) {
        if (std::tie(d.bus, d.dev, d.fn, d.off) == k) {
            if (value & 1) value = d.value ^ (1u << (value >> 1 & 31));
            d.value = value;
            return;
        }
    }
    s.dwords.push_back({std::get<0>(k), std::get<1>(k), std::get<2>(k), std::get<3>(k), value});
}

// The processor's answers, HostBlock bytes (options, context, preset results)
// and register values: mostly those the base reads, sometimes any register of
// any bus; the APIC base MSR either with its usual low bits or whole (enable
// bit clear included).
inline void Mutate(FuzzedDataProvider& in, const Base& base, sim::scenario::Scenario& s) {
    if (in.ConsumeBool()) s.cpu.apic_id_register = in.ConsumeIntegral<std::uint32_t>();
    if (in.ConsumeBool()) s.cpu.topology_shift = in.ConsumeIntegralInRange<std::uint8_t>(0, 31);
    if (in.ConsumeBool()) {
        const std::uint32_t msr = in.ConsumeIntegral<std::uint32_t>();
        s.cpu.apic_base_msr = in.ConsumeBool() ? msr : (msr & 0xFFFFF000u) | 0x900;
    }
    if (in.ConsumeBool()) s.default_byte = in.ConsumeIntegral<std::uint8_t>();
    const unsigned block_edits = in.ConsumeIntegralInRange<unsigned>(0, 48);
    for (unsigned i = 0; i < block_edits; ++i) {
        const auto off = in.ConsumeIntegralInRange<std::size_t>(0, sim::core::kHostBlockSize - 1);
        s.host_block[off] = in.ConsumeIntegral<std::uint8_t>();
    }
    const unsigned reg_edits = in.ConsumeIntegralInRange<unsigned>(0, 48);
    for (unsigned i = 0; i < reg_edits && in.remaining_bytes() > 0; ++i) {
        Key k = base.read[in.ConsumeIntegralInRange<std::size_t>(0, base.read.size() - 1)];
        switch (in.ConsumeIntegralInRange<int>(0, 7)) {
            case 0:
                std::get<3>(k) = static_cast<std::uint16_t>(in.ConsumeIntegralInRange<unsigned>(0, 0x3FF) * 4);
                break;
            case 1:
                k = AnyRegister(in);
                break;
            default:
                break;
        }
        SetRegister(s, k, in.ConsumeIntegral<std::uint32_t>());
    }
}

// Whether the loader would take the changed scenario: a platform base's table
// checked again against the block (its socket0Bus may have changed), then the layout.
inline bool Loadable(sim::scenario::Scenario& s) {
    try {
        sim::scenario::Revalidate(s);
    } catch (const sim::scenario::ScenarioError&) {
        return false;
    }
    return true;
}

}  // namespace fuzzing
