// A port's link-layer function (the PortRecord's linkDev/linkFunc): D2:F0 and
// D2:F4 on a socket, D16:F0 and D17:F0 on the hub.
#ifndef LINKINIT_REGS_PORT_LINK_H
#define LINKINIT_REGS_PORT_LINK_H

#include "regs/register.h"

#define LINKINIT_REGS_PORT_LINK(D, F) \
    D(LinkLayerControl, 32, 0x48, 0xC4, Choice::kByOwner, F(Cap2Starter, 21, 21) F(Cap2On, 20, 20) F(Cap0On, 18, 18))

// Only on a socket port.
#define LINKINIT_REGS_SOCKET_LINK(R, I, F)                                     \
    R(SocketLinkControl, 32, 0x50, F(TowardHub, 31, 31) F(Calibrated, 20, 19)) \
    R(ContextPointer, 32, 0x80, F(Address, 31, 0))

// Only on a hub port: the link parameter bytes, what the link received from
// the socket, the port tuning and the port parameter register.
#define LINKINIT_REGS_HUB_LINK(R, I, F)                                                               \
    R(PortLinkControl, 32, 0x5C, F(Bit1, 1, 1) F(Bit0, 0, 0))                                         \
    R(LinkParam80, 8, 0x80, )                                                                         \
    R(LinkParam81, 8, 0x81, F(Value, 3, 0))                                                           \
    R(LinkParam82, 16, 0x82, )                                                                        \
    R(LinkParamMode, 8, 0x84, F(Mode, 4, 0))                                                          \
    R(LinkParam85, 8, 0x85, )                                                                         \
    R(LinkParam8E, 16, 0x8E, )                                                                        \
    R(RxParam0, 32, 0xCC, F(NodeIdHigh, 14, 8))                                                       \
    R(RxParam1, 32, 0xD0, )                                                                           \
    I(RxParamBytes, 32, 0xD4, 4, )                                                                    \
    R(PortParameterRegister, 32, 0xF8,                                                                \
      F(P5, 30, 28) F(P1, 26, 24) F(P2, 22, 20) F(P3, 18, 16) F(P4, 14, 12) F(P6, 10, 8) F(P7, 6, 0)) \
    R(HubPortTune, 32, 0xD54, F(High, 8, 6) F(Low, 5, 3) F(Update, 1, 1))

namespace linkinit::regs {
LINKINIT_REGS_DEFINE_PORT(LINKINIT_REGS_PORT_LINK, PortLinkFunction)
LINKINIT_REGS_DEFINE(LINKINIT_REGS_SOCKET_LINK, PortLinkFunction)
LINKINIT_REGS_DEFINE(LINKINIT_REGS_HUB_LINK, PortLinkFunction)

// Bit 3 of a hub port's link parameter mode: the parameters' bypass.
LINKINIT_REGS_PART(LinkParamMode, Bypass, 3, 3);
}  // namespace linkinit::regs

#endif
