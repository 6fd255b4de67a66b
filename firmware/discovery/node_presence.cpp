#include "boot/records.h"
#include "discovery/discovery.h"
#include "platform/config_access.h"
#include "platform/report.h"

namespace linkinit {
namespace {

// The hub's identity: D20:F0 on bus 0.
constexpr uint8_t kHubBus = 0;
constexpr uint32_t kDeviceIdRegister = 2;
constexpr uint32_t kRevisionRegister = 8;

// The hub's strap view of the topology: D20:F2 offset 0xD4 on bus 0.
constexpr uint32_t kHubTopologyRegister = 0xD4;
constexpr uint32_t kReducedTopologyBit = 1u << 24;
// With bit 24: hub port i is in use and leads to socket i.
constexpr uint32_t kHubPortInUse[2] = {1u << 11, 1u << 10};

// A socket's identity: D0:F0 on its bus.
constexpr uint32_t kVendorRegister = 0;

// Step codes of phase 0xA2.
constexpr uint8_t kStepHubRecorded = 1;
constexpr uint8_t kStepOneSocket = 2;
constexpr uint8_t kStepHubReportsReduced = 3;
constexpr uint8_t kStepReducedPortsMarked = 5;
constexpr uint8_t kStepFullTopology = 6;
constexpr uint8_t kStepPresenceDone = 7;

}  // namespace

uint8_t ProbeSocket(NodeRecord* node) {
    const TopologyContext* ctx = ContextOf(node);
    const uint16_t vendor =
        ConfigRead16(ctx, node->bus, kSocketDevice, kSocketFunction, kVendorRegister);
    if (FunctionAbsent(vendor)) {
        node->present = 0;  // deviceId and revision keep what they held
    } else {
        node->present = 1;
        node->deviceId =
            ConfigRead16(ctx, node->bus, kSocketDevice, kSocketFunction, kDeviceIdRegister);
        node->revision =
            ConfigRead8(ctx, node->bus, kSocketDevice, kSocketFunction, kRevisionRegister);
    }
    return node->present;
}

void DetectNodes(TopologyContext* ctx) {
    NodeRecord* hub = Hub(ctx);
    hub->present = 1;  // the hub is never probed for absence
    hub->deviceId = ConfigRead16(ctx, kHubBus, kHubDevice, kHubIdentityFunction, kDeviceIdRegister);
    hub->revision = ConfigRead8(ctx, hub->bus, kHubDevice, kHubIdentityFunction, kRevisionRegister);
    ReportStep(ctx, kStepHubRecorded);

    // Two statements: the operands of + may be evaluated in either order, the probes may not.
    unsigned answering = ProbeSocket(Socket(ctx, LINKINIT_SOCKET0));
    answering += ProbeSocket(Socket(ctx, LINKINIT_SOCKET1));
    if (answering == 1) {
        ctx->reducedTopology = 1;
        ReportStep(ctx, kStepOneSocket);
        ReportStep(ctx, kStepPresenceDone);
        return;
    }

    const uint32_t straps = ConfigRead32(ctx, kHubBus, kHubDevice, kHubControlFunction, kHubTopologyRegister);
    if ((straps & kReducedTopologyBit) == 0) {
        ctx->reducedTopology = 0;
        ReportStep(ctx, kStepFullTopology);
        ReportStep(ctx, kStepPresenceDone);
        return;
    }

    ReportStep(ctx, kStepHubReportsReduced);
    for (unsigned i = 0; i < 2; ++i) {
        if ((straps & kHubPortInUse[i]) == 0) continue;
        if (Socket(ctx, i)->present == 0) FatalStop(ctx, kFatalPresence, kFatalMinorPresence);
        hub->ports[i].active = 1;
    }
    ctx->reducedTopology = 1;
    ReportStep(ctx, kStepReducedPortsMarked);
    ReportStep(ctx, kStepPresenceDone);
}

}  // namespace linkinit
