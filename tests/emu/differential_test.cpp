// The flat image under emulation and the host build give the same trace and
// leave the same HostBlock bytes: on every bundled scenario, and on a few
// hundred scenarios drawn by a seeded generator.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "emu/batch.h"
#include "emu/boot_runner.h"
#include "emu/image_engine.h"
#include "sim/core/host_engine.h"
#include "sim/model/make_platform.h"
#include "sim/scenario/bundled.h"
#include "sim/scenario/layout.h"
#include "tests/emu/compare.h"

namespace {

using emutest::FirstDifference;
using emutest::TheImage;

void ExpectSameRun(const sim::scenario::Scenario& s, const std::string& what) {
    const sim::core::RunResult host = sim::model::RunHostEngine(s);
    const emu::ImageRun image = emu::RunImageEngine(TheImage(), s);
    ASSERT_NE(host.how, sim::core::EndHow::kFault) << what << ": the host run faulted: " << host.fault;
    ASSERT_NE(image.result.how, sim::core::EndHow::kFault) << what << ": the image run faulted: " << image.result.fault;
    const std::string diff = FirstDifference(host, image.result);
    EXPECT_TRUE(diff.empty()) << what << ": " << diff;
}

// ---- bundled scenarios ----

class BundledOnImage : public testing::TestWithParam<std::string> {};

TEST_P(BundledOnImage, TraceAndBlockMatchTheHostBuild) {
    const std::optional<sim::scenario::Scenario> s = sim::scenario::LoadBundled(GetParam());
    ASSERT_TRUE(s.has_value());
    ExpectSameRun(*s, "bundled scenario " + GetParam());
}

std::vector<std::string> BundledNames() {
    std::vector<std::string> names;
    for (const auto& b : sim::scenario::BundledScenarios()) names.push_back(b.name);
    return names;
}

INSTANTIATE_TEST_SUITE_P(All, BundledOnImage, testing::ValuesIn(BundledNames()), [](const auto& info) {
    std::string n = info.param;
    for (char& c : n)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
});

// ---- random scenarios ----

// Only the raw output of mt19937 is fixed by the standard, so every draw is
// made from it directly: the same seed gives the same scenario everywhere.
class Draw {
public:
    explicit Draw(std::uint32_t seed) : g_(seed) {}
    std::uint32_t Bits() { return static_cast<std::uint32_t>(g_()); }
    std::uint32_t Below(std::uint32_t n) { return Bits() % n; }
    bool Chance(std::uint32_t percent) { return Below(100) < percent; }
    // A change of the scenario: percent scaled by this scenario's intensity,
    // so that some scenarios stay close to their base and run to the end.
    bool Change(std::uint32_t percent) { return Below(400) < percent * intensity_; }
    void SetIntensity(std::uint32_t quarters) { intensity_ = quarters; }
    template <class T>
    T Pick(std::initializer_list<T> values) {
        return *(values.begin() + Below(static_cast<std::uint32_t>(values.size())));
    }
    // A register value near or far from old.
    std::uint32_t Value(std::uint32_t old) {
        switch (Below(7)) {
            case 0:
                return Bits();
            case 1:
                return old ^ (1u << Below(32));
            case 2:
                return old ^ (Bits() & Bits() & Bits());
            case 3:
                return 0;
            case 4:
                return 0xFFFFFFFF;
            case 5:
                return (old & ~(0xFFu << (8 * Below(4)))) | (Bits() & (0xFFu << (8 * Below(4))));
            default:
                return old | (1u << Below(32));
        }
    }
    // An option byte: mostly the small values options take.
    std::uint8_t Option() { return Pick<std::uint8_t>({0, 1, 2, 3, 4, 0xFF, static_cast<std::uint8_t>(Bits())}); }

private:
    std::mt19937 g_;
    std::uint32_t intensity_ = 4;
};

using Key = std::tuple<std::uint8_t, std::uint8_t, std::uint8_t, std::uint16_t>;

std::uint32_t* Listed(sim::scenario::Scenario& s, const Key& k) {
    for (sim::core::InitialDword& d : s.dwords)
        if (std::tie(d.bus, d.dev, d.fn, d.off) == k) return &d.value;
    return nullptr;
}

void SetDword(sim::scenario::Scenario& s, const Key& k, std::uint32_t value) {
    if (std::uint32_t* v = Listed(s, k)) {
        *v = value;
        return;
    }
    s.dwords.push_back({std::get<0>(k), std::get<1>(k), std::get<2>(k), std::get<3>(k), value});
}

std::uint32_t DwordOf(sim::scenario::Scenario& s, const Key& k) {
    const std::uint32_t* v = Listed(s, k);
    return v != nullptr ? *v : s.default_byte * 0x01010101u;
}

std::uint8_t SocketBus(const sim::scenario::Scenario& s, unsigned socket) {
    return static_cast<std::uint8_t>(s.host_block[4] - socket);
}

// A scenario drawn from seed: a bundled scenario with its processor, options,
// preset results and registers changed, then the registers that a host run of
// it reads (listed or not) changed once more, so that later branches are
// reached too. Presence, identities and revisions of the sockets and the hub
// are drawn explicitly.
sim::scenario::Scenario RandomScenario(std::uint32_t seed, std::string* base_name) {
    Draw d(seed);
    const auto bundled = sim::scenario::BundledScenarios();
    const auto& base = bundled[d.Below(static_cast<std::uint32_t>(bundled.size()))];
    *base_name = base.name;
    d.SetIntensity(d.Pick<std::uint32_t>({1, 2, 4}));
    sim::scenario::Scenario s = *sim::scenario::LoadBundled(base.name);
    s.name = "random " + std::to_string(seed) + " from " + base.name;

    // The processor.
    if (d.Change(30)) s.cpu.apic_id_register = d.Pick<std::uint32_t>({0, 0x01000000, 0x02000000, 0x21000000, d.Bits()});
    if (d.Change(30)) s.cpu.topology_shift = static_cast<std::uint8_t>(d.Below(4));
    if (d.Change(30)) s.cpu.apic_base_msr = d.Pick<std::uint32_t>({0xFEE00900, 0xFEE00100, 0xFEC00800, 0xFEE00000});

    // Where the block lives and where the configuration window is.
    if (d.Change(15)) s.host_block_address = d.Pick<std::uint32_t>({0x00100000, 0x00300010, 0x00500800});
    if (d.Change(15)) s.SetField("configBase", d.Pick<std::uint32_t>({0xE0000000, 0xC0000000, 0x80000000, 0xB0000000}));
    if (d.Change(20)) s.host_block[4] = d.Pick<std::uint8_t>({0xFF, 0xFE, 0x80, 0x10});  // socket0Bus

    // Options, the progress port, preset results and junk in the context.
    for (std::size_t off = 5; off < 0x224; ++off)
        if (d.Change(4)) s.host_block[off] = d.Option();
    if (d.Change(10)) {
        s.host_block[0x224] = 1;  // useOwnPort
        const std::uint16_t port = d.Pick<std::uint16_t>({0x84, 0x80, 0x1234});
        s.host_block[0x225] = static_cast<std::uint8_t>(port);
        s.host_block[0x226] = static_cast<std::uint8_t>(port >> 8);
    }
    if (d.Change(30))
        for (std::size_t off = 0x267; off < 0x440; ++off) s.host_block[off] = static_cast<std::uint8_t>(d.Bits());
    for (std::size_t off = 0x440; off < sim::core::kHostBlockSize; ++off)
        if (d.Change(15)) s.host_block[off] = d.Option();
    if (d.Change(5)) s.default_byte = 0xFF;

    // Presence, identity and revision of the sockets (D0:F0) and the hub (D20:F0).
    for (unsigned socket = 0; socket < 2; ++socket) {
        const std::uint8_t bus = SocketBus(s, socket);
        if (d.Change(15))
            SetDword(s, {bus, 0, 0, 0}, d.Pick<std::uint32_t>({0xFFFFFFFF, 0, 0x0000FFFF}));
        else if (d.Change(20))
            SetDword(s, {bus, 0, 0, 0},
                     0x1F0Cu | (d.Pick<std::uint32_t>({0x2C40, 0x2C70, 0x2C00, d.Bits() & 0xFFFF}) | (d.Bits() & 0xF))
                                   << 16);
        if (d.Change(20)) SetDword(s, {bus, 0, 0, 8}, (DwordOf(s, {bus, 0, 0, 8}) & ~0xFFu) | d.Below(0x20));
    }
    if (d.Change(20))
        SetDword(s, {0, 20, 0, 8},
                 (DwordOf(s, {0, 20, 0, 8}) & ~0xFFu) |
                     d.Pick<std::uint32_t>({0x10, 0x11, 0x12, 0x13, 0x14, d.Below(0x100)}));

    // Link bits and preset values over the listed registers.
    for (sim::core::InitialDword& dw : s.dwords)
        if (d.Change(12)) dw.value = d.Value(dw.value);

    // The registers a run of this scenario reads.
    const sim::core::RunResult first = sim::model::RunHostEngine(s);
    std::set<Key> read;
    for (const sim::core::Event& e : first.events)
        if (e.kind == sim::core::EventKind::kCfg && e.dir == 'r')
            read.insert({e.bus, e.dev, e.fn, static_cast<std::uint16_t>(e.off & ~3u)});
    for (const Key& k : read)
        if (d.Change(Listed(s, k) != nullptr ? 10 : 20)) SetDword(s, k, d.Value(DwordOf(s, k)));

    // Now and then a layout at the edge of what both engines can hold: the
    // loader refuses some of these, and the engines must agree on the rest.
    if (d.Change(10)) {
        const std::uint32_t config = s.ConfigBase();
        const std::uint32_t apic = s.cpu.apic_base_msr & 0xFFFFF000u;
        switch (d.Below(3)) {
            case 0:
                s.SetField("configBase", d.Pick<std::uint32_t>({config + 1, config + 2, config + 4, config + 0x1000,
                                                                0x00200000, 0xF0000000, 0xF8000000, 0x00000000}));
                break;
            case 1:
                // Accepted addresses stay low: a sanitized host engine cannot map the block near 4 GiB.
                s.host_block_address = d.Pick<std::uint32_t>(
                    {0x0, 0xF000, 0x10000, sim::scenario::TableAddress(), sim::scenario::TableAddress() + 0x1000,
                     sim::scenario::FlashBase(), apic, apic + 0x800, config + 0x100000});
                break;
            default:
                s.cpu.apic_base_msr = d.Pick<std::uint32_t>(
                    {sim::scenario::TableAddress() | 0x900, sim::scenario::FlashBase() | 0x900,
                     (s.host_block_address & 0xFFFFF000u) | 0x900, config + 0x100900, 0x00400900});
                break;
        }
    }
    return s;
}

constexpr std::uint32_t kBatches = 12;
constexpr std::uint32_t kDefaultPerBatch = 25;

// LINKINIT_RANDOM_PER_BATCH=N draws N scenarios per batch instead (seeds
// 1 to 12 * N), for a longer search by hand.
std::uint32_t PerBatch() {
    const char* v = std::getenv("LINKINIT_RANDOM_PER_BATCH");
    const long n = v != nullptr ? std::strtol(v, nullptr, 10) : 0;
    return n > 0 ? static_cast<std::uint32_t>(n) : kDefaultPerBatch;
}

// LINKINIT_RANDOM_JOBS=N runs each batch on N worker processes instead of 2.
unsigned Jobs() {
    const char* v = std::getenv("LINKINIT_RANDOM_JOBS");
    const long n = v != nullptr ? std::strtol(v, nullptr, 10) : 0;
    return n > 0 ? static_cast<unsigned>(n) : 2;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Empty when both traces are the same line for line; else the first line that differs, with both sides.
std::string FirstDifferentLine(const std::vector<std::string>& host, const std::vector<std::string>& image) {
    for (std::size_t i = 0; i < std::max(host.size(), image.size()); ++i) {
        const std::string h = i < host.size() ? host[i] : "(none)";
        const std::string m = i < image.size() ? image[i] : "(none)";
        if (h != m) return "line " + std::to_string(i + 1) + " differs:\n  host:  " + h + "\n  image: " + m;
    }
    return {};
}

class RandomOnImage : public testing::TestWithParam<std::uint32_t> {};

// Both engines run the batch as a long check does (emu::RunBatch, on worker processes), and the two
// JSON Lines traces of every scenario must agree line for line: every event, the end and the block.
TEST_P(RandomOnImage, TraceAndBlockMatchTheHostBuild) {
    const std::uint32_t per_batch = PerBatch();
    const std::uint32_t first = GetParam() * per_batch + 1, last = (GetParam() + 1) * per_batch;
    // What the loader refuses reaches neither engine: only the seeds whose layout it accepts run.
    std::map<std::string, unsigned> ends;
    std::vector<std::uint32_t> seeds;
    for (std::uint32_t s = first; s <= last; ++s) {
        std::string base;
        const sim::scenario::Scenario random = RandomScenario(s, &base);
        if (sim::scenario::CheckLayout(random, random.cpu))
            ++ends["refused layout"];
        else
            seeds.push_back(s);
    }
    const auto seed = [&](std::size_t i) { return seeds[i]; };
    const auto scenario = [&](std::size_t i) {
        std::string base;
        return RandomScenario(seed(i), &base);
    };
    std::vector<std::string> host(seeds.size()), image(seeds.size());
    const sim::core::ParallelOptions parallel{.workers = Jobs()};
    emu::RunBatch(seeds.size(), scenario, [&](std::size_t i, std::string&& t) { host[i] = std::move(t); },
                  {.parallel = parallel});
    emu::RunBatch(seeds.size(), scenario, [&](std::size_t i, std::string&& t) { image[i] = std::move(t); },
                  {.run = emu::ImageBootRunner(TheImage()), .parallel = parallel});

    for (std::size_t i = 0; i < seeds.size(); ++i) {
        const std::vector<std::string> h = Lines(host[i]), m = Lines(image[i]);
        ASSERT_GE(h.size(), 2u);
        ASSERT_GE(m.size(), 2u);
        std::uint8_t last = 0;
        for (const std::string& line : h)
            if (line.starts_with("{\"ev\":\"io\"")) last = nlohmann::json::parse(line)["value"].get<std::uint8_t>();
        char code[8];
        std::snprintf(code, sizeof code, "%02X", last);
        ++ends[nlohmann::json::parse(h[h.size() - 2])["how"].get<std::string>() + "/" + code];
        const nlohmann::json image_end = nlohmann::json::parse(m[m.size() - 2]);
        const std::string diff = FirstDifferentLine(h, m);
        if (image_end["how"] != "fault" && diff.empty()) continue;
        std::string base;
        RandomScenario(seed(i), &base);
        EXPECT_NE(image_end["how"], "fault") << "seed " << seed(i) << " (from " << base << "): " << image_end.dump();
        EXPECT_TRUE(diff.empty()) << "seed " << seed(i) << " (from " << base << "): " << diff;
    }
    std::cout << "seeds " << first << " to " << last << " end (how/last progress byte):";
    for (const auto& [how, n] : ends) std::cout << " " << how << " " << n;
    std::cout << "\n";
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomOnImage, testing::Range<std::uint32_t>(0, kBatches));

TEST(RandomScenarios, AreTheSameForTheSameSeed) {
    std::string a, b;
    const sim::scenario::Scenario x = RandomScenario(77, &a);
    const sim::scenario::Scenario y = RandomScenario(77, &b);
    EXPECT_EQ(a, b);
    EXPECT_EQ(x.host_block, y.host_block);
    ASSERT_EQ(x.dwords.size(), y.dwords.size());
    for (std::size_t i = 0; i < x.dwords.size(); ++i) EXPECT_EQ(x.dwords[i].value, y.dwords[i].value);
}

TEST(RandomScenarios, ReachEveryEndOfARun) {
    std::set<std::string> ends;
    for (std::uint32_t seed = 1; seed <= kBatches * kDefaultPerBatch; ++seed) {
        std::string base;
        const sim::scenario::Scenario s = RandomScenario(seed, &base);
        if (sim::scenario::CheckLayout(s, s.cpu)) continue;
        const sim::core::RunResult r = sim::model::RunHostEngine(s);
        ends.insert(sim::core::EndHowName(r.how));
    }
    EXPECT_EQ(ends, (std::set<std::string>{"fatal", "halt", "return"}));
}

}  // namespace
