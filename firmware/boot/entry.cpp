#include "boot/entry.h"

#include "common/records.h"
#include "common/report.h"
#include "common/reset_requests.h"
#include "discovery/discovery.h"
#include "hub_protocol/hub_protocol.h"
#include "link_layer/link_layer.h"
#include "link_speed/link_speed.h"
#include "platform/config_access.h"
#include "platform/processor.h"
#include "regs/access.h"
#include "regs/hub_scratch.h"

namespace linkinit {

void InitContext(HostBlock* host, TopologyContext* ctx) {
    for (unsigned n = 0; n < 3; ++n) {
        NodeRecord& node = ctx->nodes[n];
        node.context = AddressOf(ctx);
        node.ports[0].owner = AddressOf(&node);
        node.ports[1].owner = AddressOf(&node);
    }
    ctx->hostBlock = AddressOf(host);
    ctx->configBase = host->configBase;
    ctx->electricalProfile = host->electricalProfile;
    const regs::Function<regs::HubScratchFunction> scratch = FunctionOnBus(ctx, 0, regs::kHubScratch);
    regs::Read(scratch, regs::RevisionStamp::Whole);
    regs::Write(scratch, regs::RevisionStamp::Stamp(kRevisionStamp));
    for (unsigned n = 0; n < 3; ++n) {
        NodeRecord& node = ctx->nodes[n];
        node.marker = LINKINIT_NODE_MARKER;
        node.ports[0].marker = LINKINIT_PORT_MARKER;
        node.ports[1].marker = LINKINIT_PORT_MARKER;
    }
}

namespace {

void RunSequence(HostBlock* host) {
    TopologyContext* ctx = &host->context;
    // Must come before InitContext, whose pointers and markers it would wipe.
    Fill(ctx, 0, sizeof(TopologyContext), 1);
    InitContext(host, ctx);

    ReportPhase(ctx, kPhaseNumberSockets);
    NumberSockets(ctx);
    ReportPhase(ctx, kPhasePublishContext);
    PublishContext(ctx);
    ReportPhase(ctx, kPhaseDetectNodes);
    DetectNodes(ctx);
    ReportPhase(ctx, kPhasePortTables);
    BuildPortTables(ctx);
    ReportPhase(ctx, kPhaseCheckLinks);
    CheckLinks(ctx);
    WarmResetIfUnconfigured(ctx);

    NodeRecord* hub = Hub(ctx);
    if (hub->present != 0) SetupHubPortMasks(ctx, hub);
    RunLinkSpeedPhase(ctx);

    const bool stopAfterSpeed = (host->exitControl & kStopAfterSpeed) != 0;
    // A speed-change reset ends the run whether or not a stop was requested; the stop flag only
    // selects the step reported.
    if (host->resetKind != 0 && (host->ResetRequest & kResetSpeedChange) != 0) {
        ReportStep(ctx, stopAfterSpeed ? kStepStopAfterSpeed : kStepSpeedChangeExit);
        return;
    }
    if (stopAfterSpeed) {
        ReportStep(ctx, kStepStopAfterSpeed);
        return;
    }

    ReportPhase(ctx, kPhaseLinkLayer);
    SetupLinkLayer(ctx);

    const bool stopAfterLinkLayer = (host->exitControl & kStopAfterLinkLayer) != 0;
    // As above, a pending reset ends the run in either case, and the stop flag only changes the
    // phase reported.
    if (ResetPending(host)) {
        ReportPhase(ctx, stopAfterLinkLayer ? kPhaseStopAfterLinkLayer : kPhaseResetPendingExit);
        return;
    }
    if (stopAfterLinkLayer) {
        ReportPhase(ctx, kPhaseStopAfterLinkLayer);
        return;
    }

    ProgramCoherenceMode(ctx);
    ReportPhase(ctx, kPhaseHubNodeMask);
    // Without a hub only these three mask steps are skipped; the calls after them still run.
    if (hub->present != 0) {
        PrepareHubNodeMask(hub);
        WriteHubNodeMask(ctx, hub);
        FinishHubNodeMask(ctx);
    }
    ReportPhase(ctx, kPhaseRouteTable);
    ProgramHubRouteTable(ctx);
    ReportPhase(ctx, kPhaseHubProtocol);
    ProgramHubProtocol(ctx);
    ReportPhase(ctx, kPhaseAuxControl);
    ProgramHubAuxControl(ctx);
    ReportPhase(ctx, kPhaseCompletion);
    // Neither early exit gets here, so a run cut short records no completion request at this
    // point.
    RecordRequest(kRequestComplete, ctx, host);
    ReportPhase(ctx, kPhaseComplete);
}

}  // namespace
}  // namespace linkinit

// The image's entry: cdecl, placed at the first byte of the flash image.
extern "C" __attribute__((section(".text.entry"))) void LinkInitEntry(HostBlock* host) { linkinit::RunSequence(host); }
