/*
 * Runs the hub's link setup in a fixed order and turns a reported change into a recorded request;
 * the revision fixes at the end record none.
 */
#include "common/records.h"
#include "common/report.h"
#include "common/reset_requests.h"
#include "link_layer/link_layer.h"
#include "link_layer/link_layer_ops.h"

namespace linkinit {

bool RunOnActivePorts(const NodeRecord* node, PortStep step) {
    unsigned any = 0;
    if (node->present != 0) {
        for (unsigned i = 0, limit = PortLimit(node); i < limit; ++i) {
            PortRecord* port = const_cast<PortRecord*>(&node->ports[i]);
            // The |= does not short-circuit, so port 1 still gets its step after port 0 returned
            // true.
            if (port->active != 0) any |= step(port);
        }
    }
    return any != 0;
}

void SetupLinkLayer(TopologyContext* ctx) {
    HostBlock* host = HostOf(ctx);
    ReportStep(ctx, kStepPortParameters);
    // Also true when no hub port is active, so nothing is then programmed or requested.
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
