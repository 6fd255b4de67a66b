// The fixed configuration functions that several phases reach by number.
#ifndef LINKINIT_PLATFORM_FUNCTIONS_H
#define LINKINIT_PLATFORM_FUNCTIONS_H

#include <stdint.h>

namespace linkinit {

// The hub's device 20 on its bus: F0 identity, F1 scratch registers, F2 control and straps.
constexpr uint8_t kHubDevice = 20;
constexpr uint8_t kHubIdentityFunction = 0;
constexpr uint8_t kHubScratchFunction = 1;
constexpr uint8_t kHubControlFunction = 2;

// Each socket's D0:F0 on the socket's bus.
constexpr uint8_t kSocketDevice = 0;
constexpr uint8_t kSocketFunction = 0;

}  // namespace linkinit

#endif
