#include "tests/support/discovery_platform.h"

#include <algorithm>
#include <cstdio>

#include "boot/entry.h"
#include "common/report.h"
#include "discovery/discovery.h"
#include "sim/core/host_engine.h"
#include "sim/core/platform.h"
#include "tests/support/run.h"

namespace discovery_test {

using support::SetDword;

sim::scenario::Scenario FullPlatform() {
    sim::scenario::Scenario s = support::BaseScenario();
    // Hub identity, revision 0x13; node id 2 in D16:F1 0x4C.
    SetDword(s, 0, 20, 0, 0x000, 0x3C001F0C);
    SetDword(s, 0, 20, 0, 0x008, 0x06000013);
    SetDword(s, 0, 16, 1, 0x04C, 0x00020000);
    for (unsigned i = 0; i < 2; ++i) {
        const std::uint8_t bus = i == 0 ? kBus0 : kBus1;
        // Socket identity and its configured 0xC0 field.
        SetDword(s, bus, 0, 0, 0x000, 0x2C401F0C);
        SetDword(s, bus, 0, 0, 0x008, 0x06000005);
        SetDword(s, bus, 0, 0, 0x0C0, 0x00008100);
        for (unsigned p = 0; p < 2; ++p) {
            const Phy phy = SocketPhy(i, p);
            SetDword(s, bus, phy.dev, phy.fn, 0x000, 0x2C411F0C);
            SetLink(s, phy, true, true);
            SetDword(s, bus, phy.dev, phy.fn, 0x068, 0x00000600);
            SetDword(s, bus, phy.dev, phy.fn, 0x050, 0x18121212);
        }
        SetDword(s, bus, 2, 0, 0x050, 0x80000000);  // port 0 leads to the hub
        // Hub port i: up and ready; received node id i (first nonzero rx byte i).
        const Phy hub = HubPhy(i);
        SetDword(s, 0, hub.dev, hub.fn, 0x000, 0x3C101F0C);
        SetLink(s, hub, true, true);
        SetDword(s, 0, hub.dev, hub.fn, 0x828, 0x00000600);
        SetDword(s, 0, i == 0 ? 16 : 17, 0, 0x0D4, i == 0 ? 0x01000000 : 0x00010000);
    }
    return s;
}

void RemoveSocket(sim::scenario::Scenario& s, unsigned socket) {
    SetDword(s, socket == 0 ? kBus0 : kBus1, 0, 0, 0x000, 0xFFFFFFFF);
}

Phy SocketPhy(unsigned socket, unsigned port) {
    return Phy{socket == 0 ? kBus0 : kBus1, 2, static_cast<std::uint8_t>(port == 0 ? 1 : 5)};
}

Phy HubPhy(unsigned port) { return Phy{0, 13, static_cast<std::uint8_t>(port)}; }

void SetLink(sim::scenario::Scenario& s, const Phy& phy, bool up, bool ready) {
    const std::uint16_t status = phy.bus == 0 ? 0x840 : 0x080;
    SetDword(s, phy.bus, phy.dev, phy.fn, status, (ready ? 1u << 26 : 0u) | (up ? 1u : 0u));
}

sim::core::RunResult Discover(const sim::scenario::Scenario& s, int phases,
                              const std::function<void(TopologyContext*)>& then) {
    using namespace linkinit;
    sim::core::RegisterFile platform(s);
    return sim::core::RunHostCall(s, platform, [&](HostBlock* host) {
        TopologyContext* ctx = &host->context;
        InitContext(host, ctx);
        struct Step {
            std::uint8_t phase;
            void (*run)(TopologyContext*);
        };
        static constexpr Step kPhases[] = {{kPhaseNumberSockets, NumberSockets},
                                           {kPhasePublishContext, PublishContext},
                                           {kPhaseDetectNodes, DetectNodes},
                                           {kPhasePortTables, BuildPortTables},
                                           {kPhaseCheckLinks, CheckLinks}};
        for (int i = 0; i < phases && i < 5; ++i) {
            ReportPhase(ctx, kPhases[i].phase);
            kPhases[i].run(ctx);
        }
        if (then) then(ctx);
    });
}

std::vector<std::uint8_t> StepsOf(const sim::core::RunResult& r, std::uint8_t phase) {
    // A step report clears bits 15:0; every step code of discovery is nonzero.
    std::vector<std::uint8_t> out;
    for (std::uint32_t v : support::StatusWrites(r)) {
        const std::uint8_t step = static_cast<std::uint8_t>(v >> 16);
        if (v >> 24 == phase && (v & 0xFFFF) == 0 && step != 0) out.push_back(step);
    }
    return out;
}

std::vector<std::string> Accesses(const sim::core::RunResult& r) {
    std::vector<std::string> out;
    for (const sim::core::Event& e : r.events) {
        if (e.kind != sim::core::EventKind::kCfg) continue;
        if (e.bus == 0 && e.dev == 20 && e.fn == 1 && (e.off == 0x9C || e.off == 0xA8)) continue;
        char line[64];
        std::snprintf(line, sizeof line, "%c%d %02x:%02x.%x %03x = 0x%0*llx", e.dir, e.width, e.bus, e.dev, e.fn, e.off,
                      e.width / 4, static_cast<unsigned long long>(e.value));
        out.emplace_back(line);
    }
    return out;
}

namespace {

template <typename T>
std::vector<T> Suffix(const std::vector<T>& all, const std::vector<T>& before) {
    return std::vector<T>(all.begin() + static_cast<std::ptrdiff_t>(std::min(before.size(), all.size())), all.end());
}

}  // namespace

std::vector<std::string> AccessesAfter(const sim::scenario::Scenario& s, int phases,
                                       const std::function<void(TopologyContext*)>& body) {
    return Suffix(Accesses(Discover(s, phases, body)), Accesses(Discover(s, phases)));
}

std::vector<std::uint32_t> StatusAfter(const sim::scenario::Scenario& s, int phases,
                                       const std::function<void(TopologyContext*)>& body) {
    return Suffix(support::StatusWrites(Discover(s, phases, body)), support::StatusWrites(Discover(s, phases)));
}

std::uint32_t AddressIn(const sim::core::RunResult& r, const void* record) {
    const auto* base = reinterpret_cast<const std::uint8_t*>(&support::Block(r));
    return r.block_address + static_cast<std::uint32_t>(reinterpret_cast<const std::uint8_t*>(record) - base);
}

}  // namespace discovery_test
