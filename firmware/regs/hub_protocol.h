// The hub's protocol function, D16:F1 on the hub's bus: the node masks, node
// configuration, route table and the per-port entry control (port 0 at the
// offset, port 1 4 above it). Both hub ports' protocol and base slots name it.
#ifndef LINKINIT_REGS_HUB_PROTOCOL_H
#define LINKINIT_REGS_HUB_PROTOCOL_H

#include "regs/register.h"

#define LINKINIT_REGS_HUB_PROTOCOL(R, I, F)                                                                       \
    R(HubNodeMaskControl, 32, 0x40, F(Valid, 0, 0))                                                               \
    R(HubNodeMask, 64, 0x44, )                                                                                    \
    R(HubNodeConfig, 32, 0x4C,                                                                                    \
      F(Bits31_30, 31, 30) F(Bits29_28, 29, 28) F(RouteTarget, 24, 22) F(NodeId, 21, 16) F(Bits14_13, 14, 13)     \
          F(Bit12, 12, 12) F(Bits11_10, 11, 10) F(Bit9, 9, 9) F(Bit8, 8, 8) F(Bits7_6, 7, 6) F(Bit4, 4, 4)        \
              F(Bit3, 3, 3) F(Bit2, 2, 2) F(Bit1, 1, 1) F(Bit0, 0, 0))                                            \
    R(HubProtocolControl, 32, 0x50, F(Bits19_16, 19, 16) F(Bits11_8, 11, 8))                                      \
    R(HubNodeMaskA, 64, 0x58, )                                                                                   \
    R(HubProtocolAt64, 32, 0x64, F(Bits19_0, 19, 0))                                                              \
    R(HubRouteTable, 64, 0x80,                                                                                    \
      F(Target7, 63, 58) F(Target6, 57, 52) F(Target5, 51, 46) F(Target4, 45, 40) F(Target3, 39, 34)              \
          F(Target2, 33, 28) F(Target1, 27, 22) F(Target0, 21, 16) F(Bit6, 6, 6) F(Bit5, 5, 5) F(Bit4, 4, 4)      \
              F(Bit2, 2, 2) F(Enable, 0, 0))                                                                      \
    R(HubProtocolAt8C, 32, 0x8C, )                                                                                \
    I(HubPortEntryControl, 32, 0xB0, 4,                                                                           \
      F(Extension, 16, 16) F(Bits15_12, 15, 12) F(Entry3, 11, 9) F(Entry2, 8, 6) F(Entry1, 5, 3) F(Entry0, 2, 0)) \
    R(HubReservation, 32, 0xB8,                                                                                   \
      F(Enable, 16, 16) F(Reserve15_12, 15, 12) F(Reserve11_8, 11, 8) F(Reserve7_4, 7, 4) F(Reserve3_0, 3, 0))    \
    R(HubMiscControl, 32, 0xC0, F(Bits3_1, 3, 1) F(Bit0, 0, 0))                                                   \
    R(HubNodeMaskB, 64, 0xC4, )                                                                                   \
    R(HubNodeMaskC, 64, 0xD0, )                                                                                   \
    R(HubNodeMaskD, 64, 0xD8, )

namespace linkinit::regs {
LINKINIT_REGS_DEFINE(LINKINIT_REGS_HUB_PROTOCOL, HubProtocolFunction)

// Bit 1 of a hub port's entry control, set with the extension beyond 32 entries.
LINKINIT_REGS_PART(HubPortEntryControl, ExtensionBit1, 1, 1);
}  // namespace linkinit::regs

#endif
