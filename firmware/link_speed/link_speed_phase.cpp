#include "boot/records.h"
#include "boot/reset_requests.h"
#include "link_speed/link_speed.h"
#include "platform/report.h"

namespace linkinit {
namespace {

// exitControl bit 1: stop after the frequency selection.
constexpr uint8_t kStopAfterSpeed = 1u << 1;

}  // namespace

void RunLinkSpeedPhase(TopologyContext* ctx) {
    HostBlock* host = HostOf(ctx);
    PrepareHubPorts(ctx);
    ReportPhase(ctx, kPhaseSpeedStart);
    ReportPhase(ctx, kPhaseSpeed);
    if (host->linkSetupEnable == 0) return;

    if (TopologyComplete(ctx)) {
        ApplyLinkFeatureEnables(ctx);
        CalibrateHubLinks(ctx);
        return;
    }

    SelectLinkFrequency(ctx);
    if (ResetPending(host)) return;
    if ((host->exitControl & kStopAfterSpeed) != 0) return;
    ReportPhase(ctx, kPhaseElectricals);
    ProgramLinkElectricals(ctx);
    SetupInactiveHubPorts(ctx);
    ReportPhase(ctx, kPhaseLinkSlots);
    ProgramSocketLinkSlots(ctx);
}

}  // namespace linkinit
