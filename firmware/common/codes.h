// Every progress code the module reports, by name: the phase codes (on the
// progress port and in StatusRegister 31:24), the step (23:16), sub-step
// (15:8) and detail (7:0) codes of each phase, and the fatal (major, minor)
// pairs of the ErrorRegister. Each is one row of a list below with its name,
// its value and its meaning: the firmware expands the lists into its
// constants, linksim's printers (sim/post_codes.cpp) into their tables of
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

// F(name, value): the fatal stops' major codes; M(major, name, value, meaning): their minor codes.
#define LINKINIT_FATAL_CODES(F) \
    F(kFatalPresence, 0xE0)     \
    F(kFatalLink, 0xE1)

#define LINKINIT_FATAL_MINOR_CODES(M)                                                                       \
    M(kFatalPresence, kFatalMinorPresence, 0, "the hub reports a port in use whose socket does not answer") \
    M(kFatalLink, kFatalMinorSocketLink, 2, "a present socket fails its link check")                        \
    M(kFatalLink, kFatalMinorHubLink, 3, "the hub fails its link check")                                    \
    M(kFatalLink, kFatalMinorNodeId, 5,                                                                     \
      "the hub port leading to a socket received no parameters: no node id can be formed")

// S(phase, name, value, meaning): the step codes of each phase.
#define LINKINIT_STEP_CODES(S)                                                                          \
    /* ---- 0xA2: node presence ---- */                                                                 \
    S(kPhaseDetectNodes, kStepHubRecorded, 1, "hub identity read")                                      \
    S(kPhaseDetectNodes, kStepOneSocket, 2, "exactly one socket answers: reduced topology")             \
    S(kPhaseDetectNodes, kStepHubReportsReduced, 3, "the hub reports a reduced topology")               \
    S(kPhaseDetectNodes, kStepReducedPortsMarked, 5, "hub ports in use marked active")                  \
    S(kPhaseDetectNodes, kStepFullTopology, 6, "full topology")                                         \
    S(kPhaseDetectNodes, kStepPresenceDone, 7, "node presence done")                                    \
    /* ---- 0xA4: link status ---- */                                                                   \
    S(kPhaseCheckLinks, kStepLinksStart, 1, "checking the socket links")                                \
    S(kPhaseCheckLinks, kStepSocketsChecked, 2, "socket links checked")                                 \
    S(kPhaseCheckLinks, kStepHubCheck, 3, "checking the hub links")                                     \
    S(kPhaseCheckLinks, kStepHubChecked, 4, "hub links checked")                                        \
    S(kPhaseCheckLinks, kStepNodeIds, 5, "forming node ids")                                            \
    S(kPhaseCheckLinks, kStepLinksDone, 6, "node ids and peers done")                                   \
    /* ---- 0xA5: frequency selection ---- */                                                           \
    S(kPhaseSpeed, kStepSpeedStart, 1, "frequency selection")                                           \
    S(kPhaseSpeed, kStepNoCommonSpeed, 4, "no active socket port with a known ratio")                   \
    S(kPhaseSpeed, kStepCommitStrap, 5, "strap speed committed")                                        \
    S(kPhaseSpeed, kStepRequestedChange, 6, "requested speed differs from the target: reset requested") \
    S(kPhaseSpeed, kStepSpeedChosen, 7, "speed chosen")                                                 \
    S(kPhaseSpeed, kStepSpeedCommit, 8, "speed equals the strap speed: committed")                      \
    S(kPhaseSpeed, kStepSpeedChange, 9, "speed differs from the strap speed: reset requested")          \
    /* ---- 0xA7: electrical programming (the sub-step is the port's index) ---- */                     \
    S(kPhaseElectricals, kStepSocketElectricals, 1, "electrical settings of the socket ports")          \
    S(kPhaseElectricals, kStepHubElectricals, 2, "electrical settings of the hub ports")                \
    /* ---- 0xA8: socket link slots (the sub-step is the socket's index) ---- */                        \
    S(kPhaseLinkSlots, kStepSlotsStart, 1, "socket link slots")                                         \
    S(kPhaseLinkSlots, kStepSlotsDone, 2, "socket link slots done")                                     \
    /* ---- 0xAA: link layer, then the coherence mode ---- */                                           \
    S(kPhaseLinkLayer, kStepPortParameters, 1, "hub port parameters and physical layer mode")           \
    S(kPhaseLinkLayer, kStepLinkFeatures, 2, "link capability features and hub link parameters")        \
    S(kPhaseLinkLayer, kStepLinkLayerDone, 3, "link layer done")                                        \
    /* ---- 0xAB: hub node mask ---- */                                                                 \
    S(kPhaseHubNodeMask, kStepNodeMaskStart, 1, "computing the hub node mask")                          \
    S(kPhaseHubNodeMask, kStepNodeMaskComputed, 2, "hub node mask computed")                            \
    S(kPhaseHubNodeMask, kStepNodeMaskWritten, 3, "hub node mask written")                              \
    S(kPhaseHubNodeMask, kStepNodeMaskControl, 4, "hub node mask control set")                          \
    /* ---- 0xAC: hub route table (steps 3 to 7 mark no work of their own) ---- */                      \
    S(kPhaseRouteTable, kStepRouteReduced, 1, "")                                                       \
    S(kPhaseRouteTable, kStepRouteFull, 2, "")                                                          \
    S(kPhaseRouteTable, kStepRouteFirstEmpty, 3, "")                                                    \
    S(kPhaseRouteTable, kStepRouteLastEmpty, 7, "")                                                     \
    S(kPhaseRouteTable, kStepRouteTable, 8, "")                                                         \
    /* ---- 0xAD: hub protocol settings (steps 4 to 14: one field each) ---- */                         \
    S(kPhaseHubProtocol, kStepProtocolStart, 1, "")                                                     \
    S(kPhaseHubProtocol, kStepProtocolEntries, 2, "")                                                   \
    S(kPhaseHubProtocol, kStepProtocolSocketMasks, 3, "")                                               \
    S(kPhaseHubProtocol, kStepProtocolNodeConfig7_6, 4, "")                                             \
    S(kPhaseHubProtocol, kStepProtocolNodeConfig14_13, 5, "")                                           \
    S(kPhaseHubProtocol, kStepProtocolNodeConfig9, 6, "")                                               \
    S(kPhaseHubProtocol, kStepProtocolNodeConfig12, 7, "")                                              \
    S(kPhaseHubProtocol, kStepProtocolNodeConfig11_10, 8, "")                                           \
    S(kPhaseHubProtocol, kStepProtocolNodeConfig8, 9, "")                                               \
    S(kPhaseHubProtocol, kStepProtocolNodeConfig4, 10, "")                                              \
    S(kPhaseHubProtocol, kStepProtocolNodeConfig3, 11, "")                                              \
    S(kPhaseHubProtocol, kStepProtocolNodeConfig2, 12, "")                                              \
    S(kPhaseHubProtocol, kStepProtocolNodeConfig1, 13, "")                                              \
    S(kPhaseHubProtocol, kStepProtocolControl19_16, 14, "")                                             \
    S(kPhaseHubProtocol, kStepProtocolLinkControl, 16, "")                                              \
    S(kPhaseHubProtocol, kStepProtocolMiscControl, 17, "")                                              \
    S(kPhaseHubProtocol, kStepProtocolSocketMaskC, 18, "")                                              \
    S(kPhaseHubProtocol, kStepProtocolHubMaskD, 19, "")                                                 \
    S(kPhaseHubProtocol, kStepProtocolDone, 20, "")                                                     \
    /* ---- 0xAE: hub auxiliary control (steps 1 to 5 mark no work of their own) ---- */                \
    S(kPhaseAuxControl, kStepAuxLastEmpty, 5, "")                                                       \
    S(kPhaseAuxControl, kStepAuxWritten, 6, "")

// U(phase, step, name, value, meaning): the sub-step codes (the electrical
// programming numbers the port in its sub-step, the slot programming the socket).
#define LINKINIT_SUB_STEP_CODES(U)                                                                           \
    /* ---- 0xA4: link status ---- */                                                                        \
    U(kPhaseCheckLinks, LINKINIT_ANY_CODE, kSubNodeStart, 0x10, "node start")                                \
    U(kPhaseCheckLinks, LINKINIT_ANY_CODE, kSubPortStart, 0x11, "port start")                                \
    U(kPhaseCheckLinks, LINKINIT_ANY_CODE, kSubPortProbe, 0x12, "probing the port")                          \
    U(kPhaseCheckLinks, LINKINIT_ANY_CODE, kSubLinkState, 0x13, "link state read")                           \
    U(kPhaseCheckLinks, LINKINIT_ANY_CODE, kSubReadyBit, 0x14, "ready bit read")                             \
    U(kPhaseCheckLinks, LINKINIT_ANY_CODE, kSubCapture, 0x15, "capturing what the link end reports")         \
    U(kPhaseCheckLinks, LINKINIT_ANY_CODE, kSubPortRecorded, 0x16, "port recorded")                          \
    U(kPhaseCheckLinks, LINKINIT_ANY_CODE, kSubPortDone, 0x17, "port done")                                  \
    U(kPhaseCheckLinks, LINKINIT_ANY_CODE, kSubNodeDone, 0x18, "node done")                                  \
    U(kPhaseCheckLinks, LINKINIT_ANY_CODE, kSubNodeGood, 0x19, "node checked")                               \
    /* ---- 0xAA: link layer, then the coherence mode ---- */                                                \
    U(kPhaseLinkLayer, kStepPortParameters, kSubAlternateParametersWritten, 1,                               \
      "alternate parameters written") /* after each port's alternate set */                                  \
    U(kPhaseLinkLayer, kStepPortParameters, kSubStandardParametersWritten, 2, "standard parameters written") \
    U(kPhaseLinkLayer, kStepLinkFeatures, kSubCapability2, 1, "capability 2")                                \
    U(kPhaseLinkLayer, kStepLinkFeatures, kSubCapability0, 2, "capability 0")                                \
    U(kPhaseLinkLayer, kStepLinkFeatures, kSubHubLinkParameters, 5, "hub link parameters")                   \
    U(kPhaseLinkLayer, kStepLinkLayerDone, kSubCoherenceExtended, 1, "extended coherence mode")              \
    U(kPhaseLinkLayer, kStepLinkLayerDone, kSubCoherenceDone, 2, "coherence mode done")

// D(phase, step, sub-step, name, value, meaning): the detail codes.
#define LINKINIT_DETAIL_CODES(D)                                                                                    \
    /* ---- 0xA4: link status ---- */                                                                               \
    D(kPhaseCheckLinks, LINKINIT_ANY_CODE, kSubPortProbe, kDetailLinkDown, 0x10, "link down")                       \
    /* ---- 0xA5: frequency selection ---- */                                                                       \
    D(kPhaseSpeed, LINKINIT_ANY_CODE, LINKINIT_ANY_CODE, kDetailRatio, 1, "ratio written")                          \
    /* ---- 0xA7: electrical programming (the sub-step is the port's index) ---- */                                 \
    D(kPhaseElectricals, LINKINIT_ANY_CODE, LINKINIT_ANY_CODE, kDetailPortStart, 1, "port start")                   \
    D(kPhaseElectricals, LINKINIT_ANY_CODE, LINKINIT_ANY_CODE, kDetailSettings, 2, "settings")                      \
    D(kPhaseElectricals, LINKINIT_ANY_CODE, LINKINIT_ANY_CODE, kDetailWindow, 3, "window")                          \
    D(kPhaseElectricals, LINKINIT_ANY_CODE, LINKINIT_ANY_CODE, kDetailOverrides, 4, "overrides")                    \
    /* ---- 0xA8: socket link slots (the sub-step is the socket's index) ---- */                                    \
    D(kPhaseLinkSlots, LINKINIT_ANY_CODE, LINKINIT_ANY_CODE, kDetailSlot0Enabled, 3, "slot 0 enabled")              \
    D(kPhaseLinkSlots, LINKINIT_ANY_CODE, LINKINIT_ANY_CODE, kDetailSlot0Disabled, 4, "slot 0 disabled")            \
    D(kPhaseLinkSlots, LINKINIT_ANY_CODE, LINKINIT_ANY_CODE, kDetailSlot1Enabled, 1, "slot 1 enabled")              \
    D(kPhaseLinkSlots, LINKINIT_ANY_CODE, LINKINIT_ANY_CODE, kDetailSlot1Disabled, 2, "slot 1 disabled")            \
    /* ---- 0xAA: link layer, then the coherence mode ---- */                                                       \
    D(kPhaseLinkLayer, kStepPortParameters, LINKINIT_ANY_CODE, kDetailStandardParameters, 1, "standard parameters") \
    D(kPhaseLinkLayer, kStepPortParameters, LINKINIT_ANY_CODE, kDetailParametersWritten, 2, "parameters written")   \
    D(kPhaseLinkLayer, kStepLinkLayerDone, LINKINIT_ANY_CODE, kDetailCoherenceReservations, 1, "hub reservations")

namespace linkinit {

#define LINKINIT_CODE_P(name, value, meaning) constexpr uint8_t name = value;
#define LINKINIT_CODE_F(name, value) constexpr uint8_t name = value;
#define LINKINIT_CODE_M(major, name, value, meaning) constexpr uint8_t name = value;
#define LINKINIT_CODE_S(phase, name, value, meaning) constexpr uint8_t name = value;
#define LINKINIT_CODE_U(phase, step, name, value, meaning) constexpr uint8_t name = value;
#define LINKINIT_CODE_D(phase, step, sub, name, value, meaning) constexpr uint8_t name = value;
LINKINIT_PHASE_CODES(LINKINIT_CODE_P)
LINKINIT_FATAL_CODES(LINKINIT_CODE_F)
LINKINIT_FATAL_MINOR_CODES(LINKINIT_CODE_M)
LINKINIT_STEP_CODES(LINKINIT_CODE_S)
LINKINIT_SUB_STEP_CODES(LINKINIT_CODE_U)
LINKINIT_DETAIL_CODES(LINKINIT_CODE_D)
#undef LINKINIT_CODE_D
#undef LINKINIT_CODE_U
#undef LINKINIT_CODE_S
#undef LINKINIT_CODE_M
#undef LINKINIT_CODE_F
#undef LINKINIT_CODE_P

}  // namespace linkinit

#endif
