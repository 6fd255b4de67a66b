// Reset requests and the whole-topology checks.
#ifndef LINKINIT_COMMON_RESET_REQUESTS_H
#define LINKINIT_COMMON_RESET_REQUESTS_H

#include <stdint.h>

#include "common/host_block.h"

namespace linkinit {

// Request kinds.
constexpr uint8_t kRequestSpeedChange = 1;
constexpr uint8_t kRequestElectrical = 2;
// The one kind that sets neither kResetRequired nor a reset kind; it also refreshes currentSpeed.
constexpr uint8_t kRequestComplete = 3;
constexpr uint8_t kRequestPortParameters = 4;
constexpr uint8_t kRequestLinkFeatures = 5;
constexpr uint8_t kRequestFeatureEnables = 6;

// ResetRequest bits (common/host_block.h gives them to C callers).
constexpr uint32_t kResetComplete = LINKINIT_RESET_COMPLETE;
constexpr uint32_t kResetRequired = LINKINIT_RESET_REQUIRED;
// Added by RecordRequest from the port records, not tied to one request kind.
constexpr uint32_t kResetTopologyComplete = LINKINIT_RESET_TOPOLOGY_COMPLETE;
constexpr uint32_t kResetPortParameters = LINKINIT_RESET_PORT_PARAMETERS;
constexpr uint32_t kResetLinkFeatures = LINKINIT_RESET_LINK_FEATURES;
// Makes a reset pending only while linkSetupEnable is nonzero.
constexpr uint32_t kResetElectrical = LINKINIT_RESET_ELECTRICAL;
constexpr uint32_t kResetSpeedChange = LINKINIT_RESET_SPEED_CHANGE;
constexpr uint32_t kResetFeatureEnables = LINKINIT_RESET_FEATURE_ENABLES;

// exitControl bits.
constexpr uint8_t kStopAfterLinkLayer = LINKINIT_EXIT_STOP_AFTER_LINK_LAYER;
constexpr uint8_t kStopAfterSpeed = LINKINIT_EXIT_STOP_AFTER_SPEED;

// Out of line: a run under emulation hears each request at its first instruction.
[[gnu::noinline]] void RecordRequest(uint8_t kind, TopologyContext* ctx, HostBlock* host);
bool ResetPending(const HostBlock* host);
bool TopologyComplete(const TopologyContext* ctx);
uint8_t CurrentLinkSpeed(const TopologyContext* ctx);

// LinkSpeed <-> frequency ratio: 1, 2, 3 <-> 18, 22, 24.
uint8_t SpeedFromRatio(uint8_t ratio);
// Returns 0 for a speed outside 1 to 3.
uint8_t RatioFromSpeed(uint8_t speed);

}  // namespace linkinit

#endif
