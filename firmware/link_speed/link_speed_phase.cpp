/*
 * Each run takes one path: a complete topology ends after calibration, while an incomplete one
 * goes on from frequency to electricals and link slots.
 */
#include "common/records.h"
#include "common/report.h"
#include "common/reset_requests.h"
#include "link_speed/link_speed.h"

namespace linkinit {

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
    // A reset requested by the frequency selection ends the phase here, before any electricals are
    // programmed.
    if (ResetPending(host)) return;
    if ((host->exitControl & kStopAfterSpeed) != 0) return;
    ReportPhase(ctx, kPhaseElectricals);
    ProgramLinkElectricals(ctx);
    SetupInactiveHubPorts(ctx);
    ReportPhase(ctx, kPhaseLinkSlots);
    ProgramSocketLinkSlots(ctx);
}

}  // namespace linkinit
