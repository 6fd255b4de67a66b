#include "sim/post_codes.h"

#include <cstdio>

#include "common/codes.h"
#include "common/host_block.h"

namespace sim {

using namespace linkinit;

std::string PhaseName(std::uint8_t code) {
    switch (code) {
        case kPhaseNumberSockets: return "socket numbering and boot socket";
        case kPhasePublishContext: return "context address published to the sockets";
        case kPhaseDetectNodes: return "node presence and reduced topology";
        case kPhasePortTables: return "port tables";
        case kPhaseCheckLinks: return "link status, node ids and peers";
        case kPhaseSpeed: return "link speed phase";
        case kPhaseSpeedStart: return "link speed phase: hub ports prepared";
        case kPhaseElectricals: return "electrical programming and hub link settings";
        case kPhaseLinkSlots: return "socket link slots";
        case kPhaseElectricalsDone: return "electrical programming done";
        case kPhaseLinkLayer: return "link layer setup";
        case kPhaseHubNodeMask: return "hub node mask";
        case kPhaseRouteTable: return "hub route table";
        case kPhaseHubProtocol: return "hub protocol settings";
        case kPhaseAuxControl: return "hub auxiliary control";
        case kPhaseCompletion: return "completion recorded";
        case kStepSpeedChangeExit: return "stop: link speed change needs a reset";
        case kPhaseResetPendingExit: return "stop: a reset is pending after the link layer phase";
        case kPhaseComplete: return "complete run";
        case kStepStopAfterSpeed: return "stop: caller asked to stop after the link speed phase";
        case kPhaseStopAfterLinkLayer: return "stop: caller asked to stop after the link layer phase";
        default: return "";
    }
}

std::string StepMeaning(std::uint8_t phase, std::uint8_t step) {
    if (step == kStepSpeedChangeExit || step == kStepStopAfterSpeed) return PhaseName(step);
    struct Entry {
        std::uint8_t phase, step;
        const char* meaning;
    };
    static const Entry kSteps[] = {
        {kPhaseDetectNodes, kStepHubRecorded, "hub identity read"},
        {kPhaseDetectNodes, kStepOneSocket, "exactly one socket answers: reduced topology"},
        {kPhaseDetectNodes, kStepHubReportsReduced, "the hub reports a reduced topology"},
        {kPhaseDetectNodes, kStepReducedPortsMarked, "hub ports in use marked active"},
        {kPhaseDetectNodes, kStepFullTopology, "full topology"},
        {kPhaseDetectNodes, kStepPresenceDone, "node presence done"},
        {kPhaseCheckLinks, kStepLinksStart, "checking the socket links"},
        {kPhaseCheckLinks, kStepSocketsChecked, "socket links checked"},
        {kPhaseCheckLinks, kStepHubCheck, "checking the hub links"},
        {kPhaseCheckLinks, kStepHubChecked, "hub links checked"},
        {kPhaseCheckLinks, kStepNodeIds, "forming node ids"},
        {kPhaseCheckLinks, kStepLinksDone, "node ids and peers done"},
        {kPhaseSpeed, kStepSpeedStart, "frequency selection"},
        {kPhaseSpeed, kStepNoCommonSpeed, "no active socket port with a known ratio"},
        {kPhaseSpeed, kStepCommitStrap, "strap speed committed"},
        {kPhaseSpeed, kStepRequestedChange, "requested speed differs from the target: reset requested"},
        {kPhaseSpeed, kStepSpeedChosen, "speed chosen"},
        {kPhaseSpeed, kStepSpeedCommit, "speed equals the strap speed: committed"},
        {kPhaseSpeed, kStepSpeedChange, "speed differs from the strap speed: reset requested"},
        {kPhaseElectricals, kStepSocketElectricals, "electrical settings of the socket ports"},
        {kPhaseElectricals, kStepHubElectricals, "electrical settings of the hub ports"},
        {kPhaseLinkSlots, kStepSlotsStart, "socket link slots"},
        {kPhaseLinkSlots, kStepSlotsDone, "socket link slots done"},
        {kPhaseLinkLayer, kStepPortParameters, "hub port parameters and physical layer mode"},
        {kPhaseLinkLayer, kStepLinkFeatures, "link capability features and hub link parameters"},
        {kPhaseLinkLayer, kStepLinkLayerDone, "link layer done"},
        {kPhaseHubNodeMask, kStepNodeMaskStart, "computing the hub node mask"},
        {kPhaseHubNodeMask, kStepNodeMaskComputed, "hub node mask computed"},
        {kPhaseHubNodeMask, kStepNodeMaskWritten, "hub node mask written"},
        {kPhaseHubNodeMask, kStepNodeMaskControl, "hub node mask control set"},
    };
    for (const Entry& e : kSteps)
        if (e.phase == phase && e.step == step) return e.meaning;
    return "";
}

bool IsFatalMajor(std::uint8_t code) { return code == kFatalPresence || code == kFatalLink; }

std::string FatalMeaning(std::uint8_t major, std::uint8_t minor) {
    if (major == kFatalPresence && minor == kFatalMinorPresence) return "the hub reports a port in use whose socket does not answer";
    if (major == kFatalLink && minor == kFatalMinorSocketLink) return "a present socket fails its link check";
    if (major == kFatalLink && minor == kFatalMinorHubLink) return "the hub fails its link check";
    if (major == kFatalLink && minor == kFatalMinorNodeId)
        return "the hub port leading to a socket received no parameters: no node id can be formed";
    return "";
}

std::string ResetRequestBitMeaning(unsigned bit) {
    switch (bit) {
        case 0: return "the run went through all phases";
        case 1: return "a reset is required";
        case 2: return "a reset is required";
        case 4: return "all expected link ends are active and ready";
        case 5: return "hub port parameters rewritten";
        case 6: return "link features changed";
        case 7: return "electrical settings programmed";
        case 8: return "link speed change";
        case 9: return "link feature enables or hub physical layer mode changed";
        default: return "";
    }
}

std::string RequestKindMeaning(unsigned kind) {
    switch (kind) {
        case 1: return "link speed change";
        case 2: return "electrical settings";
        case 3: return "completion";
        case 4: return "hub port parameters";
        case 5: return "link features";
        case 6: return "feature enables or hub physical layer mode";
        default: return "";
    }
}

std::string ResetKindMeaning(std::uint8_t kind) {
    switch (kind) {
        case LINKINIT_RESET_KIND_NONE: return "no reset needed";
        case LINKINIT_RESET_KIND_PLATFORM: return "platform reset";
        case LINKINIT_RESET_KIND_SPEED_CHANGE: return "platform reset for a link speed change";
        default: return "unknown";
    }
}

std::string LinkSpeedText(std::uint8_t speed) {
    char buf[32];
    switch (speed) {
        case 1: return "1 (ratio 18)";
        case 2: return "2 (ratio 22)";
        case 3: return "3 (ratio 24)";
        case 0: return "0 (not set)";
        case 0xFF: return "none (0xff)";
        default: std::snprintf(buf, sizeof buf, "0x%02x (unknown)", speed); return buf;
    }
}

}  // namespace sim
