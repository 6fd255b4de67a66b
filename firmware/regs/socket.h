// The socket's fixed functions on the socket's bus: the global function
// D0:F0 (with the identity registers of regs/pci_header.h; the slot
// registers one per slot, slot 1 0x10 above slot 0) and the coherence
// function D3:F0.
#ifndef LINKINIT_REGS_SOCKET_H
#define LINKINIT_REGS_SOCKET_H

#include "regs/register.h"

#define LINKINIT_REGS_SOCKET_GLOBAL(R, I, F)                                                                 \
    R(SocketLowerEntries, 32, 0x40, F(Entries, 5, 0))                                                        \
    R(SocketMiddleEntries, 32, 0x44, F(Entries, 5, 0))                                                       \
    R(SocketUpperEntries, 32, 0x48, F(Entries, 5, 0))                                                        \
    R(SocketEntrySplit, 32, 0x60, F(Upper, 21, 16) F(Middle, 13, 8) F(Lower, 5, 0))                          \
    R(SocketConfig, 32, 0xC0, F(Done, 15, 15) F(Configured, 14, 8) F(Seed, 7, 0))                            \
    R(SlotSelect, 32, 0xD0, F(Slot1Port, 3, 3) F(Slot0Port, 2, 2) F(Slot1Enable, 1, 1) F(Slot0Enable, 0, 0)) \
    I(SlotControl, 32, 0xE0, 0x10, F(FeatureEnable, 22, 22) F(Bit7, 7, 7))                                   \
    I(SlotTiming, 32, 0xE4, 0x10, F(Timing, 21, 16) F(PeerField, 13, 10) F(Bits7_0, 7, 0))

#define LINKINIT_REGS_SOCKET_COHERENCE(R, I, F)                                             \
    R(SocketCoherenceA, 32, 0x70, F(Bits20_16, 20, 16) F(Bits12_8, 12, 8) F(Bits4_0, 4, 0)) \
    R(SocketCoherenceB, 32, 0x74, F(Bits12_8, 12, 8) F(Bits4_0, 4, 0))

namespace linkinit::regs {
LINKINIT_REGS_DEFINE(LINKINIT_REGS_SOCKET_GLOBAL, SocketGlobalFunction)
LINKINIT_REGS_DEFINE(LINKINIT_REGS_SOCKET_COHERENCE, SocketCoherenceFunction)
}  // namespace linkinit::regs

#endif
