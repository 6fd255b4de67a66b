#include "common/records.h"
#include "common/report.h"
#include "common/reset_requests.h"
#include "link_speed/link_speed.h"
#include "platform/config_access.h"
#include "regs/access.h"
#include "regs/hub_control.h"
#include "regs/port_phy.h"

namespace linkinit {
namespace {

// The speed of each value of HubSpeedStraps' field is the value plus one;
// strap 3 selects no speed (0), which the two-bit wrap gives.
constexpr uint8_t StrapSpeed(uint32_t strap) { return static_cast<uint8_t>((strap + 1) & 3); }
static_assert(StrapSpeed(0) == 1 && StrapSpeed(1) == 2 && StrapSpeed(2) == 3 && StrapSpeed(3) == 0,
              "the straps' speeds");

// Below this hub revision forceRequestedSpeed replaces the straps.
constexpr uint8_t kForceRevisionLimit = 0x10;

uint8_t RequestCode(uint8_t requestedSpeed) {
    if (requestedSpeed >= 1 && requestedSpeed <= 3) return requestedSpeed;
    if (requestedSpeed == kRequestTargetSpeed) return kRequestCodeTarget;
    return kRequestCodeAuto;
}

}  // namespace

namespace {

// The active ports of the present sockets, gathered once for the decision
// and the ratio: nothing the selection does changes a record.
struct SocketPorts {
    PortRecord* at[6];
    unsigned count;
};

void Gather(const TopologyContext* ctx, SocketPorts& ports) {
    ports.count = CollectPorts(ctx, kSocketNodes | kActivePorts, ports.at);
}

uint8_t CommonSpeedOf(const SocketPorts& ports) {
    uint8_t lowest = LINKINIT_SPEED_NONE;
    for (unsigned i = 0; i < ports.count; ++i) {
        if (ports.at[i]->maxRatio < lowest) lowest = ports.at[i]->maxRatio;
    }
    return SpeedFromRatio(lowest);
}

bool SupportedByAll(const SocketPorts& ports, uint8_t speed) {
    const uint8_t ratio = RatioFromSpeed(speed);
    for (unsigned i = 0; i < ports.count; ++i) {
        if (ratio < ports.at[i]->minRatio || ratio > ports.at[i]->maxRatio) return false;
    }
    return ports.count != 0;
}

}  // namespace

uint8_t CommonLinkSpeed(const TopologyContext* ctx) {
    SocketPorts ports;
    Gather(ctx, ports);
    return CommonSpeedOf(ports);
}

bool SpeedSupportedByAllPorts(const TopologyContext* ctx, uint8_t speed) {
    SocketPorts ports;
    Gather(ctx, ports);
    return SupportedByAll(ports, speed);
}

uint8_t HubStrapLinkSpeed(const TopologyContext* ctx) {
    const NodeRecord* hub = &ctx->nodes[LINKINIT_HUB];
    uint32_t strap = 0;
    if (hub->present != 0) {
        strap = regs::Read(HubFunction(ctx, regs::kHubControl), regs::HubSpeedStraps::LinkSpeed);
    }
    return StrapSpeed(strap);
}

void SelectLinkFrequency(TopologyContext* ctx) {
    HostBlock* host = HostOf(ctx);
    if (host->requestedSpeed == kRequestLeaveSpeed) return;
    uint8_t code = RequestCode(host->requestedSpeed);
    SocketPorts ports;
    Gather(ctx, ports);
    const uint8_t common = CommonSpeedOf(ports);
    const bool forced = host->forceRequestedSpeed != 0 && Hub(ctx)->revision < kForceRevisionLimit;
    const uint8_t target = forced ? code : HubStrapLinkSpeed(ctx);
    ReportStep(ctx, kStepSpeedStart);

    // The decision's step, then the commit or the change under the steps that follow it.
    static_assert(kStepCommitStrap == kStepNoCommonSpeed + 1 && kStepRequestedChange == kStepNoCommonSpeed + 2 &&
                      kStepSpeedCommit == kStepSpeedChosen + 1 && kStepSpeedChange == kStepSpeedChosen + 2,
                  "each decision's commit and change steps follow it");
    // Without a common speed an automatic or target request takes the target
    // (no change); a speed requested is a change unless it is the target.
    uint8_t decision;
    if (common == LINKINIT_SPEED_NONE) {
        decision = kStepNoCommonSpeed;
        if (code == kRequestCodeAuto || code == kRequestCodeTarget) code = target;
    } else {
        decision = kStepSpeedChosen;
        if (code == kRequestCodeTarget) code = target;
        if (code == kRequestCodeAuto || !SupportedByAll(ports, code)) code = common;
    }
    const bool change = code != target;
    // The outcome's step, then its work: the speed committed and its ratio
    // written, or the target stored and the change requested.
    ReportStep(ctx, decision);
    ReportStep(ctx, static_cast<uint8_t>(decision + (change ? 2 : 1)));
    if (change) {
        host->targetSpeed = code;
        RecordRequest(kRequestSpeedChange, ctx, host);
    } else {
        ctx->selectedSpeed = code;
        // The speed's ratio as the whole FrequencyRatio dword of every active socket port.
        const regs::Value<regs::FrequencyRatio> ratio = regs::FrequencyRatio::Ratio.Masked(RatioFromSpeed(code));
        ReportDetail(ctx, kDetailRatio);
        for (unsigned i = 0; i < ports.count; ++i) Write(ports.at[i], ratio);
    }
}

}  // namespace linkinit
