#include "boot/records.h"
#include "boot/reset_requests.h"
#include "link_layer/link_layer.h"
#include "link_layer/link_layer_ops.h"
#include "platform/report.h"

namespace linkinit {

void SetupLinkLayer(TopologyContext* ctx) {
    HostBlock* host = HostOf(ctx);
    ReportStep(ctx, 1);
    if (!VerifyPortParameters(ctx)) {
        ProgramPortParameters(ctx);
        RecordRequest(kRequestPortParameters, ctx, host);
    }
    if (ApplyHubPhyAltMode(ctx) != 0) RecordRequest(kRequestFeatureEnables, ctx, host);
    ReportStep(ctx, 2);
    if (SetupLinkFeatures(ctx) != 0) RecordRequest(kRequestLinkFeatures, ctx, host);
    ApplyHubRevision10Fixes(ctx);
    ReapplyHubPhyValues(ctx);
    ApplyHubLateRevisionFix(ctx);
    ReportStep(ctx, 3);
}

}  // namespace linkinit
