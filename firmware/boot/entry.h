// The entry point and the phase sequence.
#ifndef LINKINIT_BOOT_ENTRY_H
#define LINKINIT_BOOT_ENTRY_H

#include "boot/host_block.h"

namespace linkinit {

constexpr uint32_t kRevisionStamp = 0x01530000;

// Phase and exit codes of the sequence.
constexpr uint8_t kPhaseNumberSockets = 0xA0;
constexpr uint8_t kPhasePublishContext = 0xA1;
constexpr uint8_t kPhaseDetectNodes = 0xA2;
constexpr uint8_t kPhasePortTables = 0xA3;
constexpr uint8_t kPhaseCheckLinks = 0xA4;
constexpr uint8_t kPhaseLinkLayer = 0xAA;
constexpr uint8_t kPhaseHubNodeMask = 0xAB;
constexpr uint8_t kPhaseRouteTable = 0xAC;
constexpr uint8_t kPhaseHubProtocol = 0xAD;
constexpr uint8_t kPhaseAuxControl = 0xAE;
constexpr uint8_t kPhaseCompletion = 0xAF;
constexpr uint8_t kStepSpeedChangeExit = 0xE8;
constexpr uint8_t kPhaseResetPendingExit = 0xE9;
constexpr uint8_t kPhaseComplete = 0xEA;
constexpr uint8_t kStepStopAfterSpeed = 0xEB;
constexpr uint8_t kPhaseStopAfterLinkLayer = 0xEC;

void InitContext(HostBlock* host, TopologyContext* ctx);

}  // namespace linkinit

#endif
