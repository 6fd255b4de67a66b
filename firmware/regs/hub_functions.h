// The hub's other fixed functions on the hub's bus: auxiliary control
// (D17:F1), the entry limit (D22:F0), the physical-layer tuning function
// (D13:F7), and D13:F3 and D14:F0, which the revision 0x10 fixes write.
#ifndef LINKINIT_REGS_HUB_FUNCTIONS_H
#define LINKINIT_REGS_HUB_FUNCTIONS_H

#include "regs/register.h"

#define LINKINIT_REGS_HUB_AUX(R, I, F) \
    R(HubAuxControl, 64, 0xE0, F(Bits13_7, 13, 7) F(OptionB5, 5, 5) F(OptionB1, 1, 1) F(Enable, 0, 0))

#define LINKINIT_REGS_HUB_ENTRY_LIMIT(R, I, F) R(HubEntryLimit, 32, 0x60, F(Limit, 3, 0))

#define LINKINIT_REGS_HUB_TUNING(R, I, F)              \
    R(HubTuningAt110, 32, 0x110, )                     \
    R(HubTuningAt118, 32, 0x118, )                     \
    R(HubTuningAt128, 32, 0x128, )                     \
    R(HubTuningAt130, 32, 0x130, )                     \
    R(HubTuningAt134, 32, 0x134, )                     \
    R(HubTuningAt140, 32, 0x140, )                     \
    R(HubTuningAt144, 32, 0x144, )                     \
    R(HubTuningAt194, 32, 0x194, )                     \
    R(HubTuningAt19C, 32, 0x19C, )                     \
    R(HubTuningAt1D4, 32, 0x1D4, )                     \
    R(HubNodeMaskGate, 32, 0x30C, F(Gate, 20, 20))     \
    R(HubTuningAt408, 32, 0x408, F(Bits23_16, 23, 16)) \
    R(HubTuningAt454, 32, 0x454, F(Bit30, 30, 30) F(Bit21, 21, 21))

#define LINKINIT_REGS_HUB_FUNCTION13_3(R, I, F) R(Hub13F3At280, 32, 0x280, )
#define LINKINIT_REGS_HUB_FUNCTION14_0(R, I, F) R(Hub14F0At280, 32, 0x280, )

namespace linkinit::regs {
LINKINIT_REGS_DEFINE(LINKINIT_REGS_HUB_AUX, HubAuxFunction)
LINKINIT_REGS_DEFINE(LINKINIT_REGS_HUB_ENTRY_LIMIT, HubEntryLimitFunction)
LINKINIT_REGS_DEFINE(LINKINIT_REGS_HUB_TUNING, HubTuningFunction)
LINKINIT_REGS_DEFINE(LINKINIT_REGS_HUB_FUNCTION13_3, HubFunction13_3)
LINKINIT_REGS_DEFINE(LINKINIT_REGS_HUB_FUNCTION14_0, HubFunction14_0)
}  // namespace linkinit::regs

#endif
