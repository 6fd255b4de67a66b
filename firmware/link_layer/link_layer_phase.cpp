#include "common/records.h"
#include "common/report.h"
#include "common/reset_requests.h"
#include "link_layer/link_layer.h"
#include "link_layer/link_layer_ops.h"

namespace linkinit {

bool RunOnActiveHubPorts(TopologyContext* ctx, HubPortStep step) {
    NodeRecord* hub = Hub(ctx);
    bool any = false;
    if (hub->present == 0) return false;
    for (unsigned p = 0, limit = PortLimit(hub); p < limit; ++p) {
        if (hub->ports[p].active != 0 && step(&hub->ports[p])) any = true;
    }
    return any;
}

void SetupLinkLayer(TopologyContext* ctx) {
    HostBlock* host = HostOf(ctx);
    ReportStep(ctx, kStepPortParameters);
    if (!VerifyPortParameters(ctx)) {
        ProgramPortParameters(ctx);
        RecordRequest(kRequestPortParameters, ctx, host);
    }
    if (ApplyHubPhyAltMode(ctx)) RecordRequest(kRequestFeatureEnables, ctx, host);
    ReportStep(ctx, kStepLinkFeatures);
    if (SetupLinkFeatures(ctx)) RecordRequest(kRequestLinkFeatures, ctx, host);
    ApplyHubRevision10Fixes(ctx);
    ReapplyHubPhyValues(ctx);
    ApplyHubLateRevisionFix(ctx);
    ReportStep(ctx, kStepLinkLayerDone);
}

}  // namespace linkinit
