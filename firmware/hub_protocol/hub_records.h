// Record questions shared by the hub protocol operations.
#ifndef LINKINIT_HUB_PROTOCOL_HUB_RECORDS_H
#define LINKINIT_HUB_PROTOCOL_HUB_RECORDS_H

#include <stdint.h>

#include "common/host_block.h"
#include "common/records.h"

namespace linkinit {

// Socket device families.
constexpr uint16_t kFamilyBasic = 0x2C40;
constexpr uint16_t kFamilyExtended = 0x2C70;

// Some socket record, present or not, is of the 0x2C70 family (any revision).
inline bool ExtendedFamilySocket(TopologyContext* ctx) {
    return DeviceAtLeast(Socket(ctx, 0), kFamilyExtended, 0) || DeviceAtLeast(Socket(ctx, 1), kFamilyExtended, 0);
}

}  // namespace linkinit

#endif
