// Reset requests and the whole-topology checks.
#ifndef LINKINIT_BOOT_RESET_REQUESTS_H
#define LINKINIT_BOOT_RESET_REQUESTS_H

#include <stdint.h>

#include "boot/host_block.h"

namespace linkinit {

// Request kinds.
constexpr uint8_t kRequestSpeedChange = 1;
// Kinds are plain numbers, not masks or bit positions: this one is 2, while kResetElectrical is
// bit 7 (0x080).
constexpr uint8_t kRequestElectrical = 2;
constexpr uint8_t kRequestComplete = 3;
constexpr uint8_t kRequestPortParameters = 4;
constexpr uint8_t kRequestLinkFeatures = 5;
constexpr uint8_t kRequestFeatureEnables = 6;

// ResetRequest bits.
constexpr uint32_t kResetComplete = 1u << 0;
// Two bits, 0x006: a nonzero AND proves only one of them set, so compare with the whole mask to
// require both.
constexpr uint32_t kResetRequired = (1u << 1) | (1u << 2);
// Bit 3 has no name; these values must stay equal to the LINKINIT_RESET_ masks the caller uses.
constexpr uint32_t kResetTopologyComplete = 1u << 4;
constexpr uint32_t kResetPortParameters = 1u << 5;
constexpr uint32_t kResetLinkFeatures = 1u << 6;
constexpr uint32_t kResetElectrical = 1u << 7;
constexpr uint32_t kResetSpeedChange = 1u << 8;
constexpr uint32_t kResetFeatureEnables = 1u << 9;

void RecordRequest(uint8_t kind, TopologyContext* ctx, HostBlock* host);
bool ResetPending(const HostBlock* host);
bool TopologyComplete(const TopologyContext* ctx);
uint8_t CurrentLinkSpeed(const TopologyContext* ctx);

// LinkSpeed <-> frequency ratio: 1, 2, 3 <-> 18, 22, 24.
uint8_t SpeedFromRatio(uint8_t ratio);
// The mapping gives no ratio for LINKINIT_SPEED_NONE (0xFF).
uint8_t RatioFromSpeed(uint8_t speed);

}  // namespace linkinit

#endif
