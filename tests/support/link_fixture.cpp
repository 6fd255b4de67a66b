#include "tests/support/link_fixture.h"

#include <iomanip>

#include "boot/entry.h"
#include "common/records.h"
#include "discovery/discovery.h"
#include "sim/core/host_engine.h"
#include "tests/support/run.h"

namespace linkfixture {
namespace {

using namespace linkinit;

struct Slots {
    std::uint8_t phyDev, phyFunc, linkDev, linkFunc, protoDev, protoFunc, baseDev, baseFunc, auxDev, auxFunc;
};
constexpr Slots kSocketSlots[2] = {{2, 1, 2, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF},
                                   {2, 5, 2, 4, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF}};
constexpr Slots kHubSlots[2] = {{13, 0, 16, 0, 16, 1, 16, 1, 17, 1}, {13, 1, 17, 0, 16, 1, 16, 1, 17, 1}};

void SetPort(PortRecord& port, std::uint8_t bus, unsigned index, const Slots& s, bool active, std::uint8_t ready) {
    port.bus = bus;
    port.phyDev = s.phyDev;
    port.phyFunc = s.phyFunc;
    port.linkDev = s.linkDev;
    port.linkFunc = s.linkFunc;
    port.protoDev = s.protoDev;
    port.protoFunc = s.protoFunc;
    port.baseDev = s.baseDev;
    port.baseFunc = s.baseFunc;
    port.auxDev = s.auxDev;
    port.auxFunc = s.auxFunc;
    port.portIndex = static_cast<std::uint8_t>(index);
    port.active = active ? 1 : 0;
    port.linkReady = active ? ready : 0;
}

void Pair(PortRecord& a, PortRecord& b) {
    a.peer = AddressOf(&b);
    b.peer = AddressOf(&a);
}

void Link(PortRecord& a, PortRecord& b, std::uint8_t ready) {
    a.active = b.active = 1;
    a.linkReady = b.linkReady = ready;
    Pair(a, b);
}

void SetRatios(NodeRecord& node, unsigned socket, const Topology& t) {
    for (unsigned p = 0; p < 2; ++p) {
        node.ports[p].curRatio = t.curRatio;
        if (t.setRatioLimits) {
            node.ports[p].minRatio = t.minRatio[socket][p];
            node.ports[p].maxRatio = t.maxRatio[socket][p];
        }
    }
}

void DiscoverFixedSlots(TopologyContext* ctx, const Topology& t) {
    const std::uint8_t socket0Bus = HostOf(ctx)->socket0Bus;
    for (unsigned s = 0; s < 2; ++s) {
        NodeRecord& node = ctx->nodes[s];
        node.nodeIndex = static_cast<std::uint8_t>(s);
        node.bus = SocketBus(s, socket0Bus);
        node.present = t.socketPresent[s] ? 1 : 0;
        node.bootSocket = s == t.bootSocket ? 1 : 0;
        if (node.present == 0) continue;
        node.deviceId = t.socketDevice[s];
        node.revision = t.socketRevision[s];
        node.portCount = 2;
        if (t.setNodeIds) node.nodeId = t.socketNodeId[s];
        SetPort(node.ports[0], node.bus, 0, kSocketSlots[0], t.hubPortActive[s], t.linkReady);
        SetPort(node.ports[1], node.bus, 1, kSocketSlots[1], t.crossLink, t.linkReady);
        node.ports[0].towardHub = 1;
        SetRatios(node, s, t);
    }
    NodeRecord& hub = ctx->nodes[LINKINIT_HUB];
    hub.present = t.hubPresent ? 1 : 0;
    hub.bus = kHubBus;
    hub.deviceId = t.hubDevice;
    hub.revision = t.hubRevision;
    hub.portCount = 2;
    if (t.setNodeIds) hub.nodeId = t.hubNodeId;
    for (unsigned p = 0; p < 2; ++p) SetPort(hub.ports[p], kHubBus, p, kHubSlots[p], t.hubPortActive[p], t.linkReady);
    ctx->reducedTopology = t.reducedTopology;

    for (unsigned s = 0; s < 2; ++s) {
        NodeRecord& node = ctx->nodes[s];
        if (node.present == 0) continue;
        if (node.ports[0].active != 0) Pair(node.ports[0], hub.ports[s]);
    }
    if (t.reducedTopology != 1 && t.socketPresent[0] && t.socketPresent[1] && t.crossLink)
        Pair(ctx->nodes[0].ports[1], ctx->nodes[1].ports[1]);
}

void DiscoverPortTables(TopologyContext* ctx, const Topology& t) {
    const std::uint8_t socket0Bus = HostOf(ctx)->socket0Bus;
    for (unsigned i = 0; i < 2; ++i) {
        NodeRecord& s = ctx->nodes[i];
        s.bus = static_cast<std::uint8_t>(socket0Bus - i);
        s.nodeIndex = static_cast<std::uint8_t>(i);
        s.deviceId = static_cast<std::uint16_t>(t.socketDevice[i] | t.socketDeviceBits);
        s.revision = t.socketRevision[i];
        if (t.bootFlagOfAbsentSockets) s.bootSocket = t.bootSocket == i ? 1 : 0;
        if (!t.socketPresent[i]) continue;
        s.present = 1;
        s.bootSocket = t.bootSocket == i ? 1 : 0;
        if (t.setNodeIds) s.nodeId = t.socketNodeId[i];
        SetRatios(s, i, t);
        s.ports[0].towardHub = 1;
    }
    NodeRecord& hub = ctx->nodes[LINKINIT_HUB];
    hub.bus = kHubBus;
    hub.deviceId = t.hubDevice;
    hub.revision = t.hubRevision;
    hub.present = t.hubPresent ? 1 : 0;
    if (t.hubPresent && t.setNodeIds) hub.nodeId = t.hubNodeId;
    BuildPortTables(ctx);  // the fixed port wiring of the present nodes; no register access
    ctx->reducedTopology = t.reducedTopology;
    for (unsigned i = 0; i < 2; ++i) {
        if (t.socketPresent[i] && t.hubPresent && t.hubPortActive[i]) {
            Link(ctx->nodes[i].ports[0], hub.ports[i], t.linkReady);
        }
    }
    if (t.socketPresent[0] && t.socketPresent[1] && t.crossLink && t.reducedTopology != 1) {
        Link(ctx->nodes[0].ports[1], ctx->nodes[1].ports[1], t.linkReady);
    }
}

bool IsScratch(const sim::core::Event& e) { return e.bus == 0 && e.dev == 20 && e.fn == 1; }
bool IsStatusWrite(const sim::core::Event& e) { return IsScratch(e) && e.off == 0x9C && e.dir == 'w'; }
Access ToAccess(const sim::core::Event& e, Width width) {
    return {e.dir,
            static_cast<std::uint8_t>(width == Width::kRecorded ? e.width : 0),
            e.bus,
            e.dev,
            e.fn,
            e.off,
            static_cast<std::uint32_t>(e.value)};
}

}  // namespace

void Discover(TopologyContext* ctx, const Topology& t) {
    if (t.wiring == Wiring::kFixedSlots) {
        DiscoverFixedSlots(ctx, t);
    } else {
        DiscoverPortTables(ctx, t);
    }
}

sim::core::RunResult Call(const sim::scenario::Scenario& s, const Topology& t,
                          const std::function<void(TopologyContext*)>& op, sim::core::Platform* platform) {
    sim::core::RegisterFile plain(s);
    return sim::core::RunHostCall(s, platform != nullptr ? *platform : plain, [&](HostBlock* b) {
        InitContext(b, &b->context);
        Discover(&b->context, t);
        op(&b->context);
    });
}

std::ostream& operator<<(std::ostream& out, const Access& a) {
    const auto flags = out.flags();
    out << a.dir;
    if (a.width != 0) out << unsigned(a.width);
    out << ' ' << std::hex << std::setfill('0') << std::setw(2) << unsigned(a.bus) << ':' << std::setw(2)
        << unsigned(a.dev) << '.' << unsigned(a.fn) << ' ' << std::setw(3) << a.off << " = 0x" << std::setw(8)
        << a.value;
    out.flags(flags);
    return out;
}

std::vector<Access> Accesses(const sim::core::RunResult& r, Width width) {
    std::vector<Access> out;
    for (const sim::core::Event& e : r.events)
        if (e.kind == sim::core::EventKind::kCfg && !IsScratch(e)) out.push_back(ToAccess(e, width));
    return out;
}

std::vector<std::vector<Access>> Sections(const sim::core::RunResult& r, Width width) {
    std::vector<std::vector<Access>> out(1);
    for (const sim::core::Event& e : r.events) {
        if (e.kind != sim::core::EventKind::kCfg) continue;
        if (IsStatusWrite(e)) {
            out.emplace_back();
        } else if (!IsScratch(e)) {
            out.back().push_back(ToAccess(e, width));
        }
    }
    return out;
}

std::vector<Access> AccessesTo(const sim::core::RunResult& r, Width width, std::uint8_t bus, std::uint8_t dev,
                               std::uint8_t fn, std::uint16_t off) {
    std::vector<Access> out;
    for (const Access& a : Accesses(r, width))
        if (a.bus == bus && a.dev == dev && a.fn == fn && a.off == off) out.push_back(a);
    return out;
}

void SetDword(sim::scenario::Scenario& s, const Phy& p, std::uint16_t off, std::uint32_t value) {
    support::SetDword(s, p.bus, p.dev, p.fn, off, value);
}

std::vector<std::uint8_t> Steps(const sim::core::RunResult& r, StepsOf which) {
    std::vector<std::uint8_t> out;
    std::uint8_t last = 0;
    for (std::uint32_t v : support::StatusWrites(r)) {
        const std::uint8_t step = static_cast<std::uint8_t>(v >> 16);
        if (which == StepsOf::kEveryWrite || (step != last && step != 0)) out.push_back(step);
        last = step;
    }
    return out;
}

}  // namespace linkfixture

namespace speedtest {

std::vector<Access> AccessesOf(const sim::core::RunResult& r, const Phy& p) {
    std::vector<Access> out;
    for (const Access& a : Accesses(r))
        if (a.bus == p.bus && a.dev == p.dev && a.fn == p.fn) out.push_back(a);
    return out;
}

std::vector<std::uint32_t> Writes(const sim::core::RunResult& r, const Phy& p, std::uint16_t off) {
    std::vector<std::uint32_t> out;
    for (const Access& a : AccessesTo(r, p, off))
        if (a.dir == 'w') out.push_back(a.value);
    return out;
}

std::vector<std::uint32_t> Status(const sim::core::RunResult& r) { return support::StatusWrites(r); }

}  // namespace speedtest
