/*
 * Calls single linkinit operations on a simulated platform and turns the recorded events into
 * lists that tests can compare. Call sets up a fresh register file and context, Discover then
 * fills the node records straight from a Topology, and the operation works on that context.
 * Afterwards the accessors pick configuration accesses or status steps out of the returned events,
 * in recorded order.
 */
#include "tests/hub_protocol/hub_fixture.h"

#include <iomanip>

#include "boot/entry.h"
#include "discovery/discovery.h"
#include "sim/host_engine.h"
#include "sim/platform.h"
#include "tests/support/run.h"

namespace hubtest {

std::ostream& operator<<(std::ostream& out, const Access& a) {
    return out << a.dir << " " << std::hex << std::setfill('0') << std::setw(2) << unsigned(a.bus) << ":"
               << std::setw(2) << unsigned(a.dev) << "." << unsigned(a.fn) << " +" << std::setw(3) << a.off << " = "
               << std::setw(8) << a.value << std::dec;
}

namespace {

// peer holds an address in 32 bits, so both records must lie below 4 GiB for the cast to keep the
// whole address.
void Link(PortRecord& a, PortRecord& b) {
    a.active = b.active = 1;
    a.linkReady = b.linkReady = 1;
    a.peer = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&b));
    b.peer = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&a));
}

}  // namespace

void Discover(TopologyContext* ctx, const Topology& t) {
    HostBlock* host = reinterpret_cast<HostBlock*>(static_cast<std::uintptr_t>(ctx->hostBlock));
    for (unsigned i = 0; i < 2; ++i) {
        NodeRecord& s = ctx->nodes[i];
        s.bus = static_cast<std::uint8_t>(host->socket0Bus - i);
        s.nodeIndex = static_cast<std::uint8_t>(i);
        // 0x2C40 becomes 0x2C46 and 0x2C7A becomes 0x2C7E, so the tested code sees ids that differ
        // from the test's rows in the low bits.
        s.deviceId = static_cast<std::uint16_t>(t.socketDevice[i] | 6);
        s.revision = t.socketRevision[i];
        // Bus, device id and revision are already set, so an absent socket keeps them; the entry
        // split row AbsentSocketCountsForTheFamily depends on that.
        if (!t.socketPresent[i]) continue;
        s.present = 1;
        s.bootSocket = t.bootSocket == i ? 1 : 0;
        s.nodeId = t.socketNodeId[i];
        for (unsigned p = 0; p < 2; ++p) s.ports[p].curRatio = 24;
        s.ports[0].towardHub = 1;
    }
    NodeRecord& hub = ctx->nodes[LINKINIT_HUB];
    hub.bus = kHubBus;
    hub.deviceId = 0x3406;
    hub.revision = t.hubRevision;
    if (t.hubPresent) {
        hub.present = 1;
        hub.nodeId = t.hubNodeId;
    }
    linkinit::BuildPortTables(ctx);  // the fixed port wiring of the present nodes; no register access
    ctx->reducedTopology = t.reducedTopology;
    // Socket i port 0 leads to hub port i; the sockets meet through their ports 1.
    for (unsigned i = 0; i < 2; ++i)
        if (t.socketPresent[i] && t.hubPresent && t.hubPortActive[i]) Link(ctx->nodes[i].ports[0], hub.ports[i]);
    if (t.socketPresent[0] && t.socketPresent[1] && t.reducedTopology != 1)
        Link(ctx->nodes[0].ports[1], ctx->nodes[1].ports[1]);
}

sim::RunResult Call(const sim::Scenario& s, const Topology& t, const std::function<void(TopologyContext*)>& op) {
    sim::RegisterFile platform(s);
    return sim::RunHostCall(s, platform, [&](HostBlock* b) {
        // Discover takes the host block from the context, so InitContext has to come first.
        linkinit::InitContext(b, &b->context);
        Discover(&b->context, t);
        op(&b->context);
    });
}

std::vector<Access> Accesses(const sim::RunResult& r) {
    std::vector<Access> out;
    for (const sim::Event& e : r.events) {
        if (e.kind != sim::EventKind::kCfg) continue;
        // Leaves out function 1 of device 20 on bus 0, which also hides it from AccessesTo.
        if (e.bus == 0 && e.dev == 20 && e.fn == 1) continue;
        out.push_back({e.dir, e.bus, e.dev, e.fn, e.off, static_cast<std::uint32_t>(e.value)});
    }
    return out;
}

std::vector<Access> AccessesTo(const sim::RunResult& r, std::uint8_t bus, std::uint8_t dev, std::uint8_t fn,
                               std::uint16_t off) {
    std::vector<Access> out;
    for (const Access& a : Accesses(r))
        if (a.bus == bus && a.dev == dev && a.fn == fn && a.off == off) out.push_back(a);
    return out;
}

std::vector<std::uint8_t> Steps(const sim::RunResult& r) {
    std::vector<std::uint8_t> out;
    // Takes bits 23:16 of the status value: 0xAA030200 yields 3.
    for (std::uint32_t v : support::StatusWrites(r)) out.push_back(static_cast<std::uint8_t>(v >> 16));
    return out;
}

}  // namespace hubtest
