#include "tests/link_layer/topology.h"

#include <iomanip>

#include "boot/entry.h"
#include "common/records.h"
#include "sim/host_engine.h"
#include "sim/platform.h"

namespace linklayer_test {
namespace {

using namespace linkinit;

struct Slots {
    std::uint8_t phyDev, phyFunc, linkDev, linkFunc, protoDev, protoFunc, baseDev, baseFunc, auxDev, auxFunc;
};
constexpr Slots kSocketSlots[2] = {{2, 1, 2, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF},
                                   {2, 5, 2, 4, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF}};
constexpr Slots kHubSlots[2] = {{13, 0, 16, 0, 16, 1, 16, 1, 17, 1}, {13, 1, 17, 0, 16, 1, 16, 1, 17, 1}};

void SetPort(PortRecord& port, std::uint8_t bus, unsigned index, const Slots& s, bool active) {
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
    port.linkReady = active ? 1 : 0;
}

// Each end stores the other's address, so both records must stay where they are while the links
// are in use.
void Pair(PortRecord& a, PortRecord& b) {
    a.peer = AddressOf(&b);
    b.peer = AddressOf(&a);
}

}  // namespace

void Discover(TopologyContext* ctx, const Topology& t) {
    const std::uint8_t socket0Bus = HostOf(ctx)->socket0Bus;
    for (unsigned s = 0; s < 2; ++s) {
        NodeRecord& node = ctx->nodes[s];
        node.nodeIndex = static_cast<std::uint8_t>(s);
        node.bus = SocketBus(s, socket0Bus);
        node.present = (s == 0 || t.socket1Present) ? 1 : 0;
        // A bootSocket other than 0 or 1 flags neither socket.
        node.bootSocket = s == t.bootSocket ? 1 : 0;
        // An absent socket gets its index, bus and flags only; its ports stay as InitContext left
        // them.
        if (node.present == 0) continue;
        node.deviceId = 0x2C40;
        node.revision = 5;
        node.portCount = 2;
        node.nodeId = t.socketNodeId[s];
        // Socket s is wired to hub port s, so hubPortActive[s] describes both ends of that link.
        SetPort(node.ports[0], node.bus, 0, kSocketSlots[0], t.hubPortActive[s]);
        SetPort(node.ports[1], node.bus, 1, kSocketSlots[1], t.socketLinkActive);
        node.ports[0].towardHub = 1;
        node.ports[0].curRatio = 18;
        node.ports[1].curRatio = 18;
    }
    NodeRecord& hub = ctx->nodes[LINKINIT_HUB];
    hub.present = 1;
    hub.bus = 0;
    hub.deviceId = 0x3406;
    hub.revision = t.hubRevision;
    hub.portCount = 2;
    hub.nodeId = 0;
    for (unsigned p = 0; p < 2; ++p) SetPort(hub.ports[p], 0, p, kHubSlots[p], t.hubPortActive[p]);
    ctx->reducedTopology = t.reduced ? 1 : 0;

    for (unsigned s = 0; s < 2; ++s) {
        NodeRecord& node = ctx->nodes[s];
        if (node.present == 0) continue;
        // With socket 1 absent, hub port 1 can still be active but gets no peer here.
        if (node.ports[0].active != 0) Pair(node.ports[0], hub.ports[s]);
    }
    if (!t.reduced && t.socket1Present && t.socketLinkActive) Pair(ctx->nodes[0].ports[1], ctx->nodes[1].ports[1]);
}

sim::RunResult Call(const sim::Scenario& s, const Topology& t, const std::function<void(TopologyContext*)>& body) {
    sim::RegisterFile platform(s);
    return sim::RunHostCall(s, platform, [&](HostBlock* host) {
        InitContext(host, &host->context);
        Discover(&host->context, t);
        body(&host->context);
    });
}

std::ostream& operator<<(std::ostream& os, const Access& a) {
    // std::hex sticks to the stream, so the flags are put back for later decimal output. A sample
    // line is "r32 ff:02.1 06c = 0x0".
    const auto flags = os.flags();
    os << a.dir << a.width << ' ' << std::hex << std::setfill('0') << std::setw(2) << a.bus << ':' << std::setw(2)
       << a.dev << '.' << a.fn << ' ' << std::setw(3) << a.off << " = 0x" << a.value;
    os.flags(flags);
    return os;
}

namespace {
bool IsScratch(const sim::Event& e) { return e.bus == 0 && e.dev == 20 && e.fn == 1; }
bool IsStatusWrite(const sim::Event& e) { return IsScratch(e) && e.off == 0x9C && e.dir == 'w'; }
Access ToAccess(const sim::Event& e) {
    return {e.dir, e.width, e.bus, e.dev, e.fn, e.off, static_cast<std::uint32_t>(e.value)};
}
}  // namespace

std::vector<Access> Accesses(const sim::RunResult& r) {
    std::vector<Access> out;
    for (const sim::Event& e : r.events)
        if (e.kind == sim::EventKind::kCfg && !IsScratch(e)) out.push_back(ToAccess(e));
    return out;
}

std::vector<std::vector<Access>> Sections(const sim::RunResult& r) {
    // One section exists from the start, so back() is valid before any status write; n status
    // writes give n + 1 sections.
    std::vector<std::vector<Access>> out(1);
    for (const sim::Event& e : r.events) {
        if (e.kind != sim::EventKind::kCfg) continue;
        if (IsStatusWrite(e)) {
            // The status write itself is not stored, and one at the very end leaves an empty last
            // section.
            out.emplace_back();
        } else if (!IsScratch(e)) {
            out.back().push_back(ToAccess(e));
        }
    }
    return out;
}

std::vector<Access> Writes(const std::vector<Access>& accesses) {
    std::vector<Access> out;
    for (const Access& a : accesses)
        if (a.dir == 'w') out.push_back(a);
    return out;
}

}  // namespace linklayer_test
