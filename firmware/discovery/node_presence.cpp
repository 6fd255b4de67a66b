#include "common/records.h"
#include "common/report.h"
#include "discovery/discovery.h"
#include "platform/config_access.h"
#include "regs/hub_control.h"
#include "regs/pci_header.h"

namespace linkinit {

uint8_t ProbeSocket(NodeRecord* node) {
    const ConfigFunction global = FunctionOf(node, regs::kSocketGlobal);
    if (regs::FunctionAbsent(Read16(global, regs::VendorId::kOffset))) {
        node->present = 0;  // deviceId and revision keep what they held
    } else {
        node->present = 1;
        node->deviceId = Read16(global, regs::DeviceId::kOffset);
        node->revision = Read8(global, regs::RevisionId::kOffset);
    }
    return node->present;
}

// Out of line: inlined into the entry it costs more bytes than the call.
[[gnu::noinline]] void DetectNodes(TopologyContext* ctx) {
    NodeRecord* hub = Hub(ctx);
    hub->present = 1;  // the hub is never probed for absence
    // The identity on bus 0, the revision on the hub record's bus.
    hub->deviceId = Read16(FunctionOnBus(ctx, 0, regs::kHubIdentity), regs::DeviceId::kOffset);
    hub->revision = Read8(HubFunction(ctx, regs::kHubIdentity), regs::RevisionId::kOffset);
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
        const uint32_t straps = Read32(FunctionOnBus(ctx, 0, regs::kHubControl), HubTopologyStraps::kOffset);
        if (HubTopologyStraps::ReducedTopology.Of(straps) == 0) {
            reduced = 0;
            step = kStepFullTopology;
        } else {
            ReportStep(ctx, kStepHubReportsReduced);
            // Hub port i is in use and leads to socket i; port 1's bit is just below port 0's.
            static_assert(HubTopologyStraps::Port1InUse.low + 1 == HubTopologyStraps::Port0InUse.low &&
                              HubTopologyStraps::Port0InUse.high == HubTopologyStraps::Port0InUse.low,
                          "one bit per port, side by side");
            for (unsigned i = 0; i < 2; ++i) {
                if (((straps << i) & HubTopologyStraps::Port0InUse.Mask()) == 0) continue;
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
