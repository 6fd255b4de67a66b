#include "boot/records.h"
#include "boot/reset_requests.h"
#include "link_speed/link_speed.h"
#include "link_speed/port_access.h"
#include "platform/config_access.h"
#include "platform/report.h"

namespace linkinit {
namespace {

// The hub's straps: D20:F2 0xD0 bits 1:0 on the hub's bus; strap 3 selects no speed.
constexpr uint32_t kHubStrapRegister = 0xD0;
constexpr uint32_t kHubStrapMask = 0x3;
constexpr uint8_t kStrapSpeeds[4] = {1, 2, 3, 0};

// Below this hub revision forceRequestedSpeed replaces the straps.
constexpr uint8_t kForceRevisionLimit = 0x10;

// The frequency ratio: phy 0x54 of a socket port, bits 6:0.
constexpr uint32_t kRatioRegister = 0x54;
constexpr uint32_t kRatioMask = 0x7F;

constexpr uint8_t kStepStart = 1;
constexpr uint8_t kStepNoCommonSpeed = 4;
constexpr uint8_t kStepCommitStrap = 5;
constexpr uint8_t kStepRequestedChange = 6;
constexpr uint8_t kStepChosen = 7;
constexpr uint8_t kStepCommit = 8;
constexpr uint8_t kStepChange = 9;
constexpr uint8_t kDetailRatio = 1;

uint8_t RequestCode(uint8_t requestedSpeed) {
    if (requestedSpeed >= 1 && requestedSpeed <= 3) return requestedSpeed;
    if (requestedSpeed == kRequestTargetSpeed) return kRequestCodeTarget;
    return kRequestCodeAuto;
}

void Commit(TopologyContext* ctx, uint8_t speed, uint8_t step) {
    ctx->selectedSpeed = speed;
    ReportStep(ctx, step);
    ApplyLinkRatio(ctx, speed);
}

void RequestChange(TopologyContext* ctx, uint8_t speed, uint8_t step) {
    HostBlock* host = HostOf(ctx);
    ReportStep(ctx, step);
    host->targetSpeed = speed;
    RecordRequest(kRequestSpeedChange, ctx, host);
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
    bool found = false;
    bool failed = false;
    ForEachActiveSocketPort(ctx, [&](const PortRecord* port, unsigned) {
        if (ratio < port->minRatio || ratio > port->maxRatio) failed = true;
        found = true;
    });
    return found && !failed;
}

uint8_t HubStrapLinkSpeed(const TopologyContext* ctx) {
    const NodeRecord* hub = &ctx->nodes[LINKINIT_HUB];
    uint32_t strap = 0;
    if (hub->present != 0) {
        strap = ConfigRead32(ctx, hub->bus, kHubDevice, kHubControlFunction, kHubStrapRegister) &
                kHubStrapMask;
    }
    return kStrapSpeeds[strap];
}

void ApplyLinkRatio(TopologyContext* ctx, uint8_t speed) {
    const uint32_t ratio = RatioFromSpeed(speed) & kRatioMask;
    ReportDetail(ctx, kDetailRatio);
    ForEachActiveSocketPort(ctx, [&](const PortRecord* port, unsigned) {
        speed::PhyWrite32(port, kRatioRegister, ratio);
    });
}

void SelectLinkFrequency(TopologyContext* ctx) {
    HostBlock* host = HostOf(ctx);
    if (host->requestedSpeed == kRequestLeaveSpeed) return;
    uint8_t code = RequestCode(host->requestedSpeed);
    const uint8_t common = CommonLinkSpeed(ctx);
    const bool forced = host->forceRequestedSpeed != 0 && Hub(ctx)->revision < kForceRevisionLimit;
    const uint8_t target = forced ? code : HubStrapLinkSpeed(ctx);
    ReportStep(ctx, kStepStart);

    if (common == LINKINIT_SPEED_NONE) {
        ReportStep(ctx, kStepNoCommonSpeed);
        if (code != kRequestCodeAuto && code != kRequestCodeTarget && code != target) {
            RequestChange(ctx, code, kStepRequestedChange);
        } else {
            Commit(ctx, target, kStepCommitStrap);
        }
        return;
    }

    if (code == kRequestCodeTarget) code = target;
    if (code == kRequestCodeAuto || !SpeedSupportedByAllPorts(ctx, code)) code = common;
    ReportStep(ctx, kStepChosen);
    if (code == target) {
        Commit(ctx, code, kStepCommit);
    } else {
        RequestChange(ctx, code, kStepChange);
    }
}

}  // namespace linkinit
