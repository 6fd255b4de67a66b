// The configuration functions the module reaches: device and function
// numbers as they reach the hardware. The socket functions are on the
// socket's bus, the hub's on the hub's bus (0).
//
// Each kind of function is also a type (a tag): every register names the tag
// of the function it lives in, and a function reached through a FunctionId
// or a port's slot carries its tag, so that a register used on a function of
// another kind does not compile.
#ifndef LINKINIT_REGS_FUNCTIONS_H
#define LINKINIT_REGS_FUNCTIONS_H

#include <stdint.h>

#include "platform/config_access.h"

namespace linkinit::regs {

// The kinds of function.
struct AnyFunction {};  // the identity registers of the configuration header, in every function
struct SocketGlobalFunction {};
struct SocketCoherenceFunction {};
struct PortLinkFunction {};  // a port's link slot (linkDev/linkFunc), on a socket or the hub
struct PortPhyFunction {};   // a port's physical-layer slot (phyDev/phyFunc)
struct HubIdentityFunction {};
struct HubScratchFunction {};
struct HubControlFunction {};
struct HubProtocolFunction {};  // also both hub ports' base slot (baseDev/baseFunc)
struct HubAuxFunction {};
struct HubEntryLimitFunction {};
struct HubTuningFunction {};
struct HubFunction13_3 {};
struct HubFunction14_0 {};
struct WholeBus {};  // a bus's device 0 function 0 as the base of any register on it (regs::BusRegister)

struct FunctionNumber {
    uint8_t device;
    uint8_t function;
};
// A function number of the kind Tag.
template <class Tag>
struct FunctionId : FunctionNumber {};

// One configuration function of the kind Tag: its register 0's address.
// One word and nothing else, as ConfigFunction: a call passes it as cheaply
// (a member function or a base class would make the 32-bit target pass it
// through memory).
template <class Tag>
struct Function {
    uint32_t base;
};
template <class Tag>
constexpr Function<Tag> FunctionFrom(ConfigFunction f) {
    return Function<Tag>{f.base};
}
template <class Tag>
constexpr ConfigFunction Untyped(Function<Tag> f) {
    return {f.base};
}

// Each socket.
constexpr FunctionId<SocketGlobalFunction> kSocketGlobal = {{0, 0}};
constexpr FunctionId<SocketCoherenceFunction> kSocketCoherence = {{3, 0}};
constexpr FunctionId<PortLinkFunction> kSocketPortLink[2] = {{{2, 0}}, {{2, 4}}};
constexpr FunctionId<PortPhyFunction> kSocketPortPhy[2] = {{{2, 1}}, {{2, 5}}};

// The hub.
constexpr FunctionId<HubIdentityFunction> kHubIdentity = {{20, 0}};
constexpr FunctionId<HubScratchFunction> kHubScratch = {{20, 1}};
constexpr FunctionId<HubControlFunction> kHubControl = {{20, 2}};
constexpr FunctionId<PortPhyFunction> kHubPortPhy[2] = {{{13, 0}}, {{13, 1}}};
constexpr FunctionId<PortLinkFunction> kHubPortLink[2] = {{{16, 0}}, {{17, 0}}};
constexpr FunctionId<HubProtocolFunction> kHubProtocol = {{16, 1}};  // both hub ports' protocol and base slots
constexpr FunctionId<HubAuxFunction> kHubAux = {{17, 1}};            // both hub ports' auxiliary slots
constexpr FunctionId<HubEntryLimitFunction> kHubEntryLimit = {{22, 0}};
constexpr FunctionId<HubTuningFunction> kHubTuning = {{13, 7}};
constexpr FunctionId<HubFunction13_3> kHubFunction13_3 = {{13, 3}};
constexpr FunctionId<HubFunction14_0> kHubFunction14_0 = {{14, 0}};

// Any bus.
constexpr FunctionId<WholeBus> kBusBase = {{0, 0}};

}  // namespace linkinit::regs

#endif
