// The entry point and the phase sequence.
#ifndef LINKINIT_BOOT_ENTRY_H
#define LINKINIT_BOOT_ENTRY_H

#include "common/codes.h"
#include "common/host_block.h"

namespace linkinit {

constexpr uint32_t kRevisionStamp = 0x01530000;

void InitContext(HostBlock* host, TopologyContext* ctx);

}  // namespace linkinit

#endif
