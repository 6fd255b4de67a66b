// Every progress code the module reports, by name: the phase codes (on the
// progress port and in StatusRegister 31:24), the step (23:16), sub-step
// (15:8) and detail (7:0) codes of each phase, and the fatal (major, minor)
// pairs of the ErrorRegister. Each is one row of a list below: its name and
// value first, then where it applies and its meaning: the firmware expands the lists into its
// constants, linksim's printers (sim/core/post_codes.cpp) into their tables of
// meanings, so the two cannot drift apart. An empty meaning is a code the
// printers show by its number alone. docs/post-codes.md describes the same codes.
#ifndef LINKINIT_COMMON_CODES_H
#define LINKINIT_COMMON_CODES_H

#include <stdint.h>

// A step or sub-step column that matches any: a sub-step or detail with the
// same meaning under every step (or sub-step) of its phase.
#define LINKINIT_ANY_CODE (-1)

// P(name, value, meaning): the phase and exit codes, in the order a complete
// run reports them. 0xE8 and 0xEB are step codes, the other exits phase codes.
#define LINKINIT_PHASE_CODES(P)                                                            \
    P(kPhaseNumberSockets, 0xA0, "socket numbering and boot socket")                       \
    P(kPhasePublishContext, 0xA1, "context address published to the sockets")              \
    P(kPhaseDetectNodes, 0xA2, "node presence and reduced topology")                       \
    P(kPhasePortTables, 0xA3, "port tables")                                               \
    P(kPhaseCheckLinks, 0xA4, "link status, node ids and peers")                           \
    P(kPhaseSpeedStart, 0xA6, "link speed phase: hub ports prepared")                      \
    P(kPhaseSpeed, 0xA5, "link speed phase")                                               \
    P(kPhaseElectricals, 0xA7, "electrical programming and hub link settings")             \
    P(kPhaseElectricalsDone, 0xA9, "electrical programming done")                          \
    P(kPhaseLinkSlots, 0xA8, "socket link slots")                                          \
    P(kPhaseLinkLayer, 0xAA, "link layer setup")                                           \
    P(kPhaseHubNodeMask, 0xAB, "hub node mask")                                            \
    P(kPhaseRouteTable, 0xAC, "hub route table")                                           \
    P(kPhaseHubProtocol, 0xAD, "hub protocol settings")                                    \
    P(kPhaseAuxControl, 0xAE, "hub auxiliary control")                                     \
    P(kPhaseCompletion, 0xAF, "completion recorded")                                       \
    P(kPhaseComplete, 0xEA, "complete run")                                                \
    P(kStepSpeedChangeExit, 0xE8, "stop: link speed change needs a reset")                 \
    P(kStepStopAfterSpeed, 0xEB, "stop: caller asked to stop after the link speed phase")  \
    P(kPhaseResetPendingExit, 0xE9, "stop: a reset is pending after the link layer phase") \
    P(kPhaseStopAfterLinkLayer, 0xEC, "stop: caller asked to stop after the link layer phase")

// F(name, value): the fatal stops' major codes; M(name, value, major, meaning): their minor codes.
#define LINKINIT_FATAL_CODES(F) \
    F(kFatalPresence, 0xE0)     \
    F(kFatalLink, 0xE1)

#define LINKINIT_FATAL_MINOR_CODES(M)                                                                       \
    M(kFatalMinorPresence, 0, kFatalPresence, "the hub reports a port in use whose socket does not answer") \
    M(kFatalMinorSocketLink, 2, kFatalLink, "a present socket fails its link check")                        \
    M(kFatalMinorHubLink, 3, kFatalLink, "the hub fails its link check")                                    \
    M(kFatalMinorNodeId, 5, kFatalLink,                                                                     \
      "the hub port leading to a socket received no parameters: no node id can be formed")

// S(name, value, phase, meaning): the step codes of each phase.
#define LINKINIT_STEP_CODES(S)                                                                          \
    /* ---- 0xA2: node presence ---- */                                                                 \
    S(kStepHubRecorded, 1, kPhaseDetectNodes, "hub identity read")                                      \
    S(kStepOneSocket, 2, kPhaseDetectNodes, "exactly one socket answers: reduced topology")             \
    S(kStepHubReportsReduced, 3, kPhaseDetectNodes, "the hub reports a reduced topology")               \
    S(kStepReducedPortsMarked, 5, kPhaseDetectNodes, "hub ports in use marked active")                  \
    S(kStepFullTopology, 6, kPhaseDetectNodes, "full topology")                                         \
    S(kStepPresenceDone, 7, kPhaseDetectNodes, "node presence done")                                    \
    /* ---- 0xA4: link status ---- */                                                                   \
    S(kStepLinksStart, 1, kPhaseCheckLinks, "checking the socket links")                                \
    S(kStepSocketsChecked, 2, kPhaseCheckLinks, "socket links checked")                                 \
    S(kStepHubCheck, 3, kPhaseCheckLinks, "checking the hub links")                                     \
    S(kStepHubChecked, 4, kPhaseCheckLinks, "hub links checked")                                        \
    S(kStepNodeIds, 5, kPhaseCheckLinks, "forming node ids")                                            \
    S(kStepLinksDone, 6, kPhaseCheckLinks, "node ids and peers done")                                   \
    /* ---- 0xA5: frequency selection ---- */                                                           \
    S(kStepSpeedStart, 1, kPhaseSpeed, "frequency selection")                                           \
    S(kStepNoCommonSpeed, 4, kPhaseSpeed, "no active socket port with a known ratio")                   \
    S(kStepCommitStrap, 5, kPhaseSpeed, "strap speed committed")                                        \
    S(kStepRequestedChange, 6, kPhaseSpeed, "requested speed differs from the target: reset requested") \
    S(kStepSpeedChosen, 7, kPhaseSpeed, "speed chosen")                                                 \
    S(kStepSpeedCommit, 8, kPhaseSpeed, "speed equals the strap speed: committed")                      \
    S(kStepSpeedChange, 9, kPhaseSpeed, "speed differs from the strap speed: reset requested")          \
    /* ---- 0xA7: electrical programming (the sub-step is the port's index) ---- */                     \
    S(kStepSocketElectricals, 1, kPhaseElectricals, "electrical settings of the socket ports")          \
    S(kStepHubElectricals, 2, kPhaseElectricals, "electrical settings of the hub ports")                \
    /* ---- 0xA8: socket link slots (the sub-step is the socket's index) ---- */                        \
    S(kStepSlotsStart, 1, kPhaseLinkSlots, "socket link slots")                                         \
    S(kStepSlotsDone, 2, kPhaseLinkSlots, "socket link slots done")                                     \
    /* ---- 0xAA: link layer, then the coherence mode ---- */                                           \
    S(kStepPortParameters, 1, kPhaseLinkLayer, "hub port parameters and physical layer mode")           \
    S(kStepLinkFeatures, 2, kPhaseLinkLayer, "link capability features and hub link parameters")        \
    S(kStepLinkLayerDone, 3, kPhaseLinkLayer, "link layer done")                                        \
    /* ---- 0xAB: hub node mask ---- */                                                                 \
    S(kStepNodeMaskStart, 1, kPhaseHubNodeMask, "computing the hub node mask")                          \
    S(kStepNodeMaskComputed, 2, kPhaseHubNodeMask, "hub node mask computed")                            \
    S(kStepNodeMaskWritten, 3, kPhaseHubNodeMask, "hub node mask written")                              \
    S(kStepNodeMaskControl, 4, kPhaseHubNodeMask, "hub node mask control set")                          \
    /* ---- 0xAC: hub route table (steps 3 to 7 mark no work of their own) ---- */                      \
    S(kStepRouteReduced, 1, kPhaseRouteTable, "")                                                       \
    S(kStepRouteFull, 2, kPhaseRouteTable, "")                                                          \
    S(kStepRouteFirstEmpty, 3, kPhaseRouteTable, "")                                                    \
    S(kStepRouteLastEmpty, 7, kPhaseRouteTable, "")                                                     \
    S(kStepRouteTable, 8, kPhaseRouteTable, "")                                                         \
    /* ---- 0xAD: hub protocol settings (steps 4 to 14: one field each) ---- */                         \
    S(kStepProtocolStart, 1, kPhaseHubProtocol, "")                                                     \
    S(kStepProtocolEntries, 2, kPhaseHubProtocol, "")                                                   \
    S(kStepProtocolSocketMasks, 3, kPhaseHubProtocol, "")                                               \
    S(kStepProtocolNodeConfig7_6, 4, kPhaseHubProtocol, "")                                             \
    S(kStepProtocolNodeConfig14_13, 5, kPhaseHubProtocol, "")                                           \
    S(kStepProtocolNodeConfig9, 6, kPhaseHubProtocol, "")                                               \
    S(kStepProtocolNodeConfig12, 7, kPhaseHubProtocol, "")                                              \
    S(kStepProtocolNodeConfig11_10, 8, kPhaseHubProtocol, "")                                           \
    S(kStepProtocolNodeConfig8, 9, kPhaseHubProtocol, "")                                               \
    S(kStepProtocolNodeConfig4, 10, kPhaseHubProtocol, "")                                              \
    S(kStepProtocolNodeConfig3, 11, kPhaseHubProtocol, "")                                              \
    S(kStepProtocolNodeConfig2, 12, kPhaseHubProtocol, "")                                              \
    S(kStepProtocolNodeConfig1, 13, kPhaseHubProtocol, "")                                              \
    S(kStepProtocolControl19_16, 14, kPhaseHubProtocol, "")                                             \
    S(kStepProtocolLinkControl, 16, kPhaseHubProtocol, "")                                              \
    S(kStepProtocolMiscControl, 17, kPhaseHubProtocol, "")                                              \
    S(kStepProtocolSocketMaskC, 18, kPhaseHubProtocol, "")                                              \
    S(kStepProtocolHubMaskD, 19, kPhaseHubProtocol, "")                                                 \
    S(kStepProtocolDone, 20, kPhaseHubProtocol, "")                                                     \
    /* ---- 0xAE: hub auxiliary control (steps 1 to 5 mark no work of their own) ---- */                \
    S(kStepAuxLastEmpty, 5, kPhaseAuxControl, "")                                                       \
    S(kStepAuxWritten, 6, kPhaseAuxControl, "")

// U(name, value, phase, step, meaning): the sub-step codes (the electrical
// programming numbers the port in its sub-step, the slot programming the socket).
#define LINKINIT_SUB_STEP_CODES(U)                                                                           \
    /* ---- 0xA4: link status ---- */                                                                        \
    U(kSubNodeStart, 0x10, kPhaseCheckLinks, LINKINIT_ANY_CODE, "node start")                                \
    U(kSubPortStart, 0x11, kPhaseCheckLinks, LINKINIT_ANY_CODE, "port start")                                \
    U(kSubPortProbe, 0x12, kPhaseCheckLinks, LINKINIT_ANY_CODE, "probing the port")                          \
    U(kSubLinkState, 0x13, kPhaseCheckLinks, LINKINIT_ANY_CODE, "link state read")                           \
    U(kSubReadyBit, 0x14, kPhaseCheckLinks, LINKINIT_ANY_CODE, "ready bit read")                             \
    U(kSubCapture, 0x15, kPhaseCheckLinks, LINKINIT_ANY_CODE, "capturing what the link end reports")         \
    U(kSubPortRecorded, 0x16, kPhaseCheckLinks, LINKINIT_ANY_CODE, "port recorded")                          \
    U(kSubPortDone, 0x17, kPhaseCheckLinks, LINKINIT_ANY_CODE, "port done")                                  \
    U(kSubNodeDone, 0x18, kPhaseCheckLinks, LINKINIT_ANY_CODE, "node done")                                  \
    U(kSubNodeGood, 0x19, kPhaseCheckLinks, LINKINIT_ANY_CODE, "node checked")                               \
    /* ---- 0xAA: link layer, then the coherence mode ---- */                                                \
    U(kSubAlternateParametersWritten, 1, kPhaseLinkLayer, kStepPortParameters,                               \
      "alternate parameters written") /* after each port's alternate set */                                  \
    U(kSubStandardParametersWritten, 2, kPhaseLinkLayer, kStepPortParameters, "standard parameters written") \
    U(kSubCapability2, 1, kPhaseLinkLayer, kStepLinkFeatures, "capability 2")                                \
    U(kSubCapability0, 2, kPhaseLinkLayer, kStepLinkFeatures, "capability 0")                                \
    U(kSubHubLinkParameters, 5, kPhaseLinkLayer, kStepLinkFeatures, "hub link parameters")                   \
    U(kSubCoherenceExtended, 1, kPhaseLinkLayer, kStepLinkLayerDone, "extended coherence mode")              \
    U(kSubCoherenceDone, 2, kPhaseLinkLayer, kStepLinkLayerDone, "coherence mode done")

// D(name, value, phase, step, sub-step, meaning): the detail codes.
#define LINKINIT_DETAIL_CODES(D)                                                                                    \
    /* ---- 0xA4: link status ---- */                                                                               \
    D(kDetailLinkDown, 0x10, kPhaseCheckLinks, LINKINIT_ANY_CODE, kSubPortProbe, "link down")                       \
    /* ---- 0xA5: frequency selection ---- */                                                                       \
    D(kDetailRatio, 1, kPhaseSpeed, LINKINIT_ANY_CODE, LINKINIT_ANY_CODE, "ratio written")                          \
    /* ---- 0xA7: electrical programming (the sub-step is the port's index) ---- */                                 \
    D(kDetailPortStart, 1, kPhaseElectricals, LINKINIT_ANY_CODE, LINKINIT_ANY_CODE, "port start")                   \
    D(kDetailSettings, 2, kPhaseElectricals, LINKINIT_ANY_CODE, LINKINIT_ANY_CODE, "settings")                      \
    D(kDetailWindow, 3, kPhaseElectricals, LINKINIT_ANY_CODE, LINKINIT_ANY_CODE, "window")                          \
    D(kDetailOverrides, 4, kPhaseElectricals, LINKINIT_ANY_CODE, LINKINIT_ANY_CODE, "overrides")                    \
    /* ---- 0xA8: socket link slots (the sub-step is the socket's index) ---- */                                    \
    D(kDetailSlot0Enabled, 3, kPhaseLinkSlots, LINKINIT_ANY_CODE, LINKINIT_ANY_CODE, "slot 0 enabled")              \
    D(kDetailSlot0Disabled, 4, kPhaseLinkSlots, LINKINIT_ANY_CODE, LINKINIT_ANY_CODE, "slot 0 disabled")            \
    D(kDetailSlot1Enabled, 1, kPhaseLinkSlots, LINKINIT_ANY_CODE, LINKINIT_ANY_CODE, "slot 1 enabled")              \
    D(kDetailSlot1Disabled, 2, kPhaseLinkSlots, LINKINIT_ANY_CODE, LINKINIT_ANY_CODE, "slot 1 disabled")            \
    /* ---- 0xAA: link layer, then the coherence mode ---- */                                                       \
    D(kDetailStandardParameters, 1, kPhaseLinkLayer, kStepPortParameters, LINKINIT_ANY_CODE, "standard parameters") \
    D(kDetailParametersWritten, 2, kPhaseLinkLayer, kStepPortParameters, LINKINIT_ANY_CODE, "parameters written")   \
    D(kDetailCoherenceReservations, 1, kPhaseLinkLayer, kStepLinkLayerDone, LINKINIT_ANY_CODE, "hub reservations")

namespace linkinit {

// Every row's name and value, whatever follows them.
#define LINKINIT_CODE(name, value, ...) constexpr uint8_t name = value;
LINKINIT_PHASE_CODES(LINKINIT_CODE)
LINKINIT_FATAL_CODES(LINKINIT_CODE)
LINKINIT_FATAL_MINOR_CODES(LINKINIT_CODE)
LINKINIT_STEP_CODES(LINKINIT_CODE)
LINKINIT_SUB_STEP_CODES(LINKINIT_CODE)
LINKINIT_DETAIL_CODES(LINKINIT_CODE)
#undef LINKINIT_CODE

}  // namespace linkinit

#endif
