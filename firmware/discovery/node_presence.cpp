#include "common/records.h"
#include "common/report.h"
#include "discovery/discovery.h"
#include "platform/config_access.h"
#include "regs/access.h"
#include "regs/hub_control.h"
#include "regs/pci_header.h"

namespace linkinit {

uint8_t ProbeSocket(NodeRecord* node) {
    const regs::Function<regs::SocketGlobalFunction> global = FunctionOf(node, regs::kSocketGlobal);
    if (regs::FunctionAbsent(static_cast<uint16_t>(regs::Read(global, regs::VendorId::Whole)))) {
        node->present = 0;  // deviceId and revision keep what they held
    } else {
        node->present = 1;
        node->deviceId = static_cast<uint16_t>(regs::Read(global, regs::DeviceId::Whole));
        node->revision = static_cast<uint8_t>(regs::Read(global, regs::RevisionId::Whole));
    }
    return node->present;
}

// Out of line: inlined into the entry it costs more bytes than the call.
[[gnu::noinline]] void DetectNodes(TopologyContext* ctx) {
    NodeRecord* hub = Hub(ctx);
    hub->present = 1;  // the hub is never probed for absence
    // The identity on bus 0, the revision on the hub record's bus.
    hub->deviceId = static_cast<uint16_t>(regs::Read(FunctionOnBus(ctx, 0, regs::kHubIdentity), regs::DeviceId::Whole));
    hub->revision = static_cast<uint8_t>(regs::Read(HubFunction(ctx, regs::kHubIdentity), regs::RevisionId::Whole));
    ReportStep(ctx, kStepHubRecorded);

    // Two statements: the operands of + may be evaluated in either order, the probes may not.
    unsigned answering = ProbeSocket(Socket(ctx, LINKINIT_SOCKET0));
    answering += ProbeSocket(Socket(ctx, LINKINIT_SOCKET1));
    // One socket answering, the straps' full topology, or the hub's reduced one; each
    // reports its own step before the common last one.
    uint8_t reduced = 1;
    uint8_t step = kStepOneSocket;
    if (answering != 1) {
        using regs::HubTopologyStraps;
        const uint32_t straps = regs::Read(FunctionOnBus(ctx, 0, regs::kHubControl), HubTopologyStraps::Whole);
        if (HubTopologyStraps::ReducedTopology.Of(straps) == 0) {
            reduced = 0;
            step = kStepFullTopology;
        } else {
            ReportStep(ctx, kStepHubReportsReduced);
            // Hub port i is in use and leads to socket i; port 1's bit is just below port 0's.
            static_assert(HubTopologyStraps::Port1InUse.kLow + 1 == HubTopologyStraps::Port0InUse.kLow &&
                              HubTopologyStraps::Port0InUse.kBits == 1,
                          "one bit per port, side by side");
            for (unsigned i = 0; i < 2; ++i) {
                if (HubTopologyStraps::Port0InUse.Of(straps << i) == 0) continue;
                if (Socket(ctx, i)->present == 0) FatalStop(ctx, kFatalPresence, kFatalMinorPresence);
                hub->ports[i].active = 1;
            }
            step = kStepReducedPortsMarked;
        }
    }
    ctx->reducedTopology = reduced;
    ReportStep(ctx, step);
    ReportStep(ctx, kStepPresenceDone);
}

}  // namespace linkinit
