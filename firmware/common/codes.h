// Every progress code the module reports, by name: the phase codes (on the
// progress port and in StatusRegister 31:24), the step (23:16), sub-step
// (15:8) and detail (7:0) codes of each phase, and the fatal (major, minor)
// pairs of the ErrorRegister. linksim's printers and docs/post-codes.md
// describe the same codes.
#ifndef LINKINIT_COMMON_CODES_H
#define LINKINIT_COMMON_CODES_H

#include <stdint.h>

namespace linkinit {

// ---- Phase and exit codes, in the order a complete run reports them ----
constexpr uint8_t kPhaseNumberSockets = 0xA0;
constexpr uint8_t kPhasePublishContext = 0xA1;
constexpr uint8_t kPhaseDetectNodes = 0xA2;
constexpr uint8_t kPhasePortTables = 0xA3;
constexpr uint8_t kPhaseCheckLinks = 0xA4;
constexpr uint8_t kPhaseSpeedStart = 0xA6;
constexpr uint8_t kPhaseSpeed = 0xA5;
constexpr uint8_t kPhaseElectricals = 0xA7;
constexpr uint8_t kPhaseElectricalsDone = 0xA9;
constexpr uint8_t kPhaseLinkSlots = 0xA8;
constexpr uint8_t kPhaseLinkLayer = 0xAA;
constexpr uint8_t kPhaseHubNodeMask = 0xAB;
constexpr uint8_t kPhaseRouteTable = 0xAC;
constexpr uint8_t kPhaseHubProtocol = 0xAD;
constexpr uint8_t kPhaseAuxControl = 0xAE;
constexpr uint8_t kPhaseCompletion = 0xAF;
constexpr uint8_t kPhaseComplete = 0xEA;
// The exits: 0xE8 and 0xEB are step codes, the others phase codes.
constexpr uint8_t kStepSpeedChangeExit = 0xE8;
constexpr uint8_t kStepStopAfterSpeed = 0xEB;
constexpr uint8_t kPhaseResetPendingExit = 0xE9;
constexpr uint8_t kPhaseStopAfterLinkLayer = 0xEC;

// ---- Fatal stops (major, minor) ----
constexpr uint8_t kFatalPresence = 0xE0;
constexpr uint8_t kFatalLink = 0xE1;
constexpr uint8_t kFatalMinorPresence = 0;
constexpr uint8_t kFatalMinorSocketLink = 2;
constexpr uint8_t kFatalMinorHubLink = 3;
constexpr uint8_t kFatalMinorNodeId = 5;

// ---- 0xA2: node presence ----
constexpr uint8_t kStepHubRecorded = 1;
constexpr uint8_t kStepOneSocket = 2;
constexpr uint8_t kStepHubReportsReduced = 3;
constexpr uint8_t kStepReducedPortsMarked = 5;
constexpr uint8_t kStepFullTopology = 6;
constexpr uint8_t kStepPresenceDone = 7;

// ---- 0xA4: link status ----
constexpr uint8_t kStepLinksStart = 1;
constexpr uint8_t kStepSocketsChecked = 2;
constexpr uint8_t kStepHubCheck = 3;
constexpr uint8_t kStepHubChecked = 4;
constexpr uint8_t kStepNodeIds = 5;
constexpr uint8_t kStepLinksDone = 6;
constexpr uint8_t kSubNodeStart = 0x10;
constexpr uint8_t kSubPortStart = 0x11;
constexpr uint8_t kSubPortProbe = 0x12;
constexpr uint8_t kSubLinkState = 0x13;
constexpr uint8_t kSubReadyBit = 0x14;
constexpr uint8_t kSubCapture = 0x15;
constexpr uint8_t kSubPortRecorded = 0x16;
constexpr uint8_t kSubPortDone = 0x17;
constexpr uint8_t kSubNodeDone = 0x18;
constexpr uint8_t kSubNodeGood = 0x19;
constexpr uint8_t kDetailLinkDown = 0x10;

// ---- 0xA5: frequency selection ----
constexpr uint8_t kStepSpeedStart = 1;
constexpr uint8_t kStepNoCommonSpeed = 4;
constexpr uint8_t kStepCommitStrap = 5;
constexpr uint8_t kStepRequestedChange = 6;
constexpr uint8_t kStepSpeedChosen = 7;
constexpr uint8_t kStepSpeedCommit = 8;
constexpr uint8_t kStepSpeedChange = 9;
constexpr uint8_t kDetailRatio = 1;

// ---- 0xA7: electrical programming (the sub-step is the port's index) ----
constexpr uint8_t kStepSocketElectricals = 1;
constexpr uint8_t kStepHubElectricals = 2;
constexpr uint8_t kDetailPortStart = 1;
constexpr uint8_t kDetailSettings = 2;
constexpr uint8_t kDetailWindow = 3;
constexpr uint8_t kDetailOverrides = 4;

// ---- 0xA8: socket link slots (the sub-step is the socket's index) ----
constexpr uint8_t kStepSlotsStart = 1;
constexpr uint8_t kStepSlotsDone = 2;
constexpr uint8_t kDetailSlot0Enabled = 3;
constexpr uint8_t kDetailSlot0Disabled = 4;
constexpr uint8_t kDetailSlot1Enabled = 1;
constexpr uint8_t kDetailSlot1Disabled = 2;

// ---- 0xAA: link layer, then the coherence mode ----
constexpr uint8_t kStepPortParameters = 1;
constexpr uint8_t kStepLinkFeatures = 2;
constexpr uint8_t kStepLinkLayerDone = 3;
constexpr uint8_t kSubAlternateParametersWritten = 1;  // after each port's alternate set
constexpr uint8_t kSubStandardParametersWritten = 2;
constexpr uint8_t kDetailStandardParameters = 1;
constexpr uint8_t kDetailParametersWritten = 2;
constexpr uint8_t kSubCapability2 = 1;
constexpr uint8_t kSubCapability0 = 2;
constexpr uint8_t kSubHubLinkParameters = 5;
constexpr uint8_t kSubCoherenceExtended = 1;
constexpr uint8_t kSubCoherenceDone = 2;
constexpr uint8_t kDetailCoherenceReservations = 1;

// ---- 0xAB: hub node mask ----
constexpr uint8_t kStepNodeMaskStart = 1;
constexpr uint8_t kStepNodeMaskComputed = 2;
constexpr uint8_t kStepNodeMaskWritten = 3;
constexpr uint8_t kStepNodeMaskControl = 4;

// ---- 0xAC: hub route table (steps 3 to 7 mark no work of their own) ----
constexpr uint8_t kStepRouteReduced = 1;
constexpr uint8_t kStepRouteFull = 2;
constexpr uint8_t kStepRouteFirstEmpty = 3;
constexpr uint8_t kStepRouteLastEmpty = 7;
constexpr uint8_t kStepRouteTable = 8;

// ---- 0xAD: hub protocol settings (steps 4 to 14: one field each) ----
constexpr uint8_t kStepProtocolStart = 1;
constexpr uint8_t kStepProtocolEntries = 2;
constexpr uint8_t kStepProtocolSocketMasks = 3;
constexpr uint8_t kStepProtocolNodeConfig7_6 = 4;
constexpr uint8_t kStepProtocolNodeConfig14_13 = 5;
constexpr uint8_t kStepProtocolNodeConfig9 = 6;
constexpr uint8_t kStepProtocolNodeConfig12 = 7;
constexpr uint8_t kStepProtocolNodeConfig11_10 = 8;
constexpr uint8_t kStepProtocolNodeConfig8 = 9;
constexpr uint8_t kStepProtocolNodeConfig4 = 10;
constexpr uint8_t kStepProtocolNodeConfig3 = 11;
constexpr uint8_t kStepProtocolNodeConfig2 = 12;
constexpr uint8_t kStepProtocolNodeConfig1 = 13;
constexpr uint8_t kStepProtocolControl19_16 = 14;
constexpr uint8_t kStepProtocolLinkControl = 16;
constexpr uint8_t kStepProtocolMiscControl = 17;
constexpr uint8_t kStepProtocolSocketMaskC = 18;
constexpr uint8_t kStepProtocolHubMaskD = 19;
constexpr uint8_t kStepProtocolDone = 20;

// ---- 0xAE: hub auxiliary control (steps 1 to 5 mark no work of their own) ----
constexpr uint8_t kStepAuxLastEmpty = 5;
constexpr uint8_t kStepAuxWritten = 6;

}  // namespace linkinit

#endif
