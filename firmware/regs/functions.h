// The configuration functions the module reaches: device and function
// numbers as they reach the hardware. The socket functions are on the
// socket's bus, the hub's on the hub's bus (0).
#ifndef LINKINIT_REGS_FUNCTIONS_H
#define LINKINIT_REGS_FUNCTIONS_H

#include <stdint.h>

namespace linkinit::regs {

struct FunctionNumber {
    uint8_t device;
    uint8_t function;
};

// Each socket.
constexpr FunctionNumber kSocketGlobal = {0, 0};
constexpr FunctionNumber kSocketCoherence = {3, 0};
constexpr FunctionNumber kSocketPortLink[2] = {{2, 0}, {2, 4}};
constexpr FunctionNumber kSocketPortPhy[2] = {{2, 1}, {2, 5}};

// The hub.
constexpr FunctionNumber kHubIdentity = {20, 0};
constexpr FunctionNumber kHubScratch = {20, 1};
constexpr FunctionNumber kHubControl = {20, 2};
constexpr FunctionNumber kHubPortPhy[2] = {{13, 0}, {13, 1}};
constexpr FunctionNumber kHubPortLink[2] = {{16, 0}, {17, 0}};
constexpr FunctionNumber kHubProtocol = {16, 1};  // both hub ports' protocol and base slots
constexpr FunctionNumber kHubAux = {17, 1};       // both hub ports' auxiliary slots
constexpr FunctionNumber kHubEntryLimit = {22, 0};
constexpr FunctionNumber kHubTuning = {13, 7};
constexpr FunctionNumber kHubFunction13_3 = {13, 3};
constexpr FunctionNumber kHubFunction14_0 = {14, 0};

}  // namespace linkinit::regs

#endif
