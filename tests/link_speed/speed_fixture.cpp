/*
 * Runs one link speed operation on hand-made topology records and turns the resulting trace into
 * lists the tests can compare. Call initialises the context, lets Discover fill it from a
 * Topology, then invokes the operation inside the simulated host. Accesses filters the trace down
 * to configuration accesses, and the per-register, per-function and write-only views are built on
 * it, keeping trace order. Status and Steps instead draw on the status register writes that
 * Accesses leaves out.
 */
#include "tests/link_speed/speed_fixture.h"

#include <iomanip>

#include "boot/entry.h"
#include "discovery/discovery.h"
#include "sim/host_engine.h"
#include "tests/support/run.h"

namespace speedtest {

// The casts make the byte fields print as numbers instead of characters. A write of 0x18 to
// ff:02.1 offset 0x54 prints as "w32 ff:02.1 +054 = 00000018".
std::ostream& operator<<(std::ostream& out, const Access& a) {
    return out << a.dir << unsigned(a.width) << " " << std::hex << std::setfill('0') << std::setw(2) << unsigned(a.bus)
               << ":" << std::setw(2) << unsigned(a.dev) << "." << unsigned(a.fn) << " +" << std::setw(3) << a.off
               << " = " << std::setw(8) << a.value << std::dec;
}

void SetDword(sim::Scenario& s, const Phy& p, std::uint16_t off, std::uint32_t value) {
    support::SetDword(s, p.bus, p.dev, p.fn, off, value);
}

namespace {

// Peer fields hold 32-bit addresses, so the records must lie below 4 GiB for the cast to keep the
// whole pointer.
std::uint32_t Address(const void* p) { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p)); }

// Sets both ends together so that the peers point at each other; ready 0 describes a link that is
// up but not ready.
void Link(PortRecord& a, PortRecord& b, std::uint8_t ready) {
    a.active = b.active = 1;
    a.linkReady = b.linkReady = ready;
    a.peer = Address(&b);
    b.peer = Address(&a);
}

}  // namespace

void Discover(TopologyContext* ctx, const Topology& t) {
    HostBlock* host = reinterpret_cast<HostBlock*>(static_cast<std::uintptr_t>(ctx->hostBlock));
    for (unsigned i = 0; i < 2; ++i) {
        NodeRecord& s = ctx->nodes[i];
        s.bus = static_cast<std::uint8_t>(host->socket0Bus - i);
        s.nodeIndex = static_cast<std::uint8_t>(i);
        s.deviceId = t.socketDevice[i];
        s.revision = t.socketRevision[i];
        s.bootSocket = t.bootSocket == i ? 1 : 0;
        // An absent socket keeps its bus, index and ids but gets no ratios and is not marked
        // present.
        if (!t.socketPresent[i]) continue;
        s.present = 1;
        for (unsigned p = 0; p < 2; ++p) {
            s.ports[p].curRatio = 18;
            s.ports[p].minRatio = t.minRatio[i][p];
            s.ports[p].maxRatio = t.maxRatio[i][p];
        }
        s.ports[0].towardHub = 1;
    }
    NodeRecord& hub = ctx->nodes[LINKINIT_HUB];
    hub.bus = kHubBus;
    hub.deviceId = 0x3C00;
    hub.revision = t.hubRevision;
    hub.present = t.hubPresent ? 1 : 0;
    linkinit::BuildPortTables(ctx);  // the fixed port wiring; no register access
    ctx->reducedTopology = t.reducedTopology;
    // An inactive hub port leaves the socket's port 0 unlinked too, since Link is what marks
    // either end.
    for (unsigned i = 0; i < 2; ++i)
        if (t.socketPresent[i] && t.hubPresent && t.hubPortActive[i])
            Link(ctx->nodes[i].ports[0], hub.ports[i], t.linkReady);
    // Only the value 1 suppresses the cross link here; the hub plays no part in it.
    if (t.socketPresent[0] && t.socketPresent[1] && t.crossLink && t.reducedTopology != 1)
        Link(ctx->nodes[0].ports[1], ctx->nodes[1].ports[1], t.linkReady);
}

sim::RunResult Call(const sim::Scenario& s, const Topology& t, const std::function<void(TopologyContext*)>& op,
                    sim::Platform* platform) {
    sim::RegisterFile plain(s);
    return sim::RunHostCall(s, platform != nullptr ? *platform : plain, [&](HostBlock* b) {
        // Must come first: Discover reads the socket bus number through ctx->hostBlock.
        linkinit::InitContext(b, &b->context);
        Discover(&b->context, t);
        op(&b->context);
    });
}

std::vector<Access> Accesses(const sim::RunResult& r) {
    std::vector<Access> out;
    for (const sim::Event& e : r.events) {
        if (e.kind != sim::EventKind::kCfg) continue;
        // Drops the scratch registers; otherwise progress reporting would upset exact access
        // counts.
        if (e.bus == 0 && e.dev == 20 && e.fn == 1) continue;
        out.push_back({e.dir, e.width, e.bus, e.dev, e.fn, e.off, static_cast<std::uint32_t>(e.value)});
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

std::vector<Access> AccessesTo(const sim::RunResult& r, const Phy& p, std::uint16_t off) {
    return AccessesTo(r, p.bus, p.dev, p.fn, off);
}

std::vector<Access> AccessesOf(const sim::RunResult& r, const Phy& p) {
    std::vector<Access> out;
    for (const Access& a : Accesses(r))
        if (a.bus == p.bus && a.dev == p.dev && a.fn == p.fn) out.push_back(a);
    return out;
}

std::vector<std::uint32_t> Writes(const sim::RunResult& r, const Phy& p, std::uint16_t off) {
    std::vector<std::uint32_t> out;
    // Repeated values are kept, so comparing the list checks count and order too.
    for (const Access& a : AccessesTo(r, p, off))
        if (a.dir == 'w') out.push_back(a.value);
    return out;
}

std::vector<std::uint32_t> Status(const sim::RunResult& r) { return support::StatusWrites(r); }

std::vector<std::uint8_t> Steps(const sim::RunResult& r) {
    std::vector<std::uint8_t> out;
    std::uint8_t last = 0;
    for (std::uint32_t v : Status(r)) {
        // A zero step is not listed but still updates last, so a step that returns after zero
        // counts again: steps 1, 1, 0, 1 give {1, 1}.
        const std::uint8_t step = static_cast<std::uint8_t>(v >> 16);
        if (step != last && step != 0) out.push_back(step);
        last = step;
    }
    return out;
}

}  // namespace speedtest
