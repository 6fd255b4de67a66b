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

uint8_t CommonLinkSpeed(const TopologyContext* ctx) {
    uint8_t lowest = LINKINIT_SPEED_NONE;
    ForEachActiveSocketPort(ctx, [&](const PortRecord* port, unsigned) {
        if (port->maxRatio < lowest) lowest = port->maxRatio;
    });
    return SpeedFromRatio(lowest);
}

bool SpeedSupportedByAllPorts(const TopologyContext* ctx, uint8_t speed) {
    const uint8_t ratio = RatioFromSpeed(speed);
    PortRecord* ports[6];
    const unsigned n = CollectPorts(ctx, kSocketNodes | kActivePorts, ports);
    for (unsigned i = 0; i < n; ++i) {
        if (ratio < ports[i]->minRatio || ratio > ports[i]->maxRatio) return false;
    }
    return n != 0;
}

uint8_t HubStrapLinkSpeed(const TopologyContext* ctx) {
    const NodeRecord* hub = &ctx->nodes[LINKINIT_HUB];
    uint32_t strap = 0;
    if (hub->present != 0) {
        strap = regs::Read(HubFunction(ctx, regs::kHubControl), regs::HubSpeedStraps::LinkSpeed);
    }
    return StrapSpeed(strap);
}

void ApplyLinkRatio(TopologyContext* ctx, uint8_t speed) {
    const uint32_t ratio = regs::FrequencyRatio::Ratio.Place(RatioFromSpeed(speed));
    ReportDetail(ctx, kDetailRatio);
    ForEachActiveSocketPort(ctx, [&](const PortRecord* port, unsigned) {
        Write32(PhyOf(port), regs::FrequencyRatio::kOffset, ratio);
    });
}

void SelectLinkFrequency(TopologyContext* ctx) {
    HostBlock* host = HostOf(ctx);
    if (host->requestedSpeed == kRequestLeaveSpeed) return;
    uint8_t code = RequestCode(host->requestedSpeed);
    const uint8_t common = CommonLinkSpeed(ctx);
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
        if (code == kRequestCodeAuto || !SpeedSupportedByAllPorts(ctx, code)) code = common;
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
        ApplyLinkRatio(ctx, code);
    }
}

}  // namespace linkinit
