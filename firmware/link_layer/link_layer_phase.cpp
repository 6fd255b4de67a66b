#include "common/records.h"
#include "common/report.h"
#include "common/reset_requests.h"
#include "link_layer/link_layer.h"
#include "link_layer/link_layer_ops.h"

namespace linkinit {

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
