#include "tests/support/run.h"

#include <algorithm>
#include <sstream>

#include "sim/core/platform.h"
#include "sim/model/make_platform.h"
#include "sim/reports/text_trace.h"

namespace support {

sim::scenario::Scenario BaseScenario() {
    sim::scenario::Scenario s;
    s.name = "test";
    s.source = "test scenario";
    s.SetField("configBase", kConfigBase);
    s.SetField("socket0Bus", kSocket0Bus);
    return s;
}

void SetDword(sim::scenario::Scenario& s, std::uint8_t bus, std::uint8_t dev, std::uint8_t fn, std::uint16_t off,
              std::uint32_t value) {
    for (sim::core::InitialDword& d : s.dwords) {
        if (d.bus == bus && d.dev == dev && d.fn == fn && d.off == off) {
            d.value = value;
            return;
        }
    }
    s.dwords.push_back({bus, dev, fn, off, value});
}

HostBlock& Block(sim::scenario::Scenario& s) { return *reinterpret_cast<HostBlock*>(s.host_block.data()); }
const HostBlock& Block(const sim::core::RunResult& r) { return *reinterpret_cast<const HostBlock*>(r.block.data()); }

sim::core::RunResult Run(const sim::scenario::Scenario& s) { return sim::model::RunHostEngine(s); }

std::vector<sim::core::Event> Cfg(const sim::core::RunResult& r, char dir, std::uint8_t bus, std::uint8_t dev,
                                  std::uint8_t fn, std::uint16_t off) {
    std::vector<sim::core::Event> out;
    for (const sim::core::Event& e : r.events) {
        if (e.kind == sim::core::EventKind::kCfg && e.dir == dir && e.bus == bus && e.dev == dev && e.fn == fn &&
            e.off == off)
            out.push_back(e);
    }
    return out;
}

std::vector<std::uint32_t> CfgWriteValues(const sim::core::RunResult& r, std::uint8_t bus, std::uint8_t dev,
                                          std::uint8_t fn, std::uint16_t off) {
    std::vector<std::uint32_t> out;
    for (const sim::core::Event& e : Cfg(r, 'w', bus, dev, fn, off)) out.push_back(static_cast<std::uint32_t>(e.value));
    return out;
}

std::vector<sim::core::Event> CfgWrites(const sim::core::RunResult& r) {
    std::vector<sim::core::Event> out;
    for (const sim::core::Event& e : r.events)
        if (e.kind == sim::core::EventKind::kCfg && e.dir == 'w') out.push_back(e);
    return out;
}

std::vector<std::pair<std::uint16_t, std::uint8_t>> PortWrites(const sim::core::RunResult& r) {
    std::vector<std::pair<std::uint16_t, std::uint8_t>> out;
    for (const sim::core::Event& e : r.events)
        if (e.kind == sim::core::EventKind::kIo) out.emplace_back(e.port, static_cast<std::uint8_t>(e.value));
    return out;
}

std::vector<std::uint8_t> ProgressCodes(const sim::core::RunResult& r, std::uint16_t port) {
    std::vector<std::uint8_t> out;
    for (const auto& [p, v] : PortWrites(r))
        if (p == port) out.push_back(v);
    return out;
}

std::vector<std::uint32_t> StatusWrites(const sim::core::RunResult& r) { return CfgWriteValues(r, 0, 20, 1, 0x9C); }

std::uint32_t FinalDword(const sim::scenario::Scenario& s, const sim::core::RunResult& r, std::uint8_t bus,
                         std::uint8_t dev, std::uint8_t fn, std::uint16_t off) {
    sim::core::RegisterFile file(s);
    for (const sim::core::Event& e : r.events) {
        if (e.kind == sim::core::EventKind::kCfg && e.dir == 'w')
            file.ConfigWrite(e.bus, e.dev, e.fn, e.off, e.width, static_cast<std::uint32_t>(e.value));
    }
    return file.Peek32(bus, dev, fn, off);
}

std::string Describe(const std::vector<sim::core::Event>& events) {
    std::ostringstream out;
    for (const sim::core::Event& e : events) out << sim::reports::EventText(e) << '\n';
    return out.str();
}

}  // namespace support
