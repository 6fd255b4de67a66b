// A port's physical-layer function (the PortRecord's phyDev/phyFunc): D2:F1
// and D2:F5 on a socket, D13:F0 and D13:F1 on the hub (with VendorId of
// regs/pci_header.h). Registers both kinds of port have sit at one offset on a
// socket port and another on a hub port; each says how the module picks.
#ifndef LINKINIT_REGS_PORT_PHY_H
#define LINKINIT_REGS_PORT_PHY_H

#include "regs/register.h"

#define LINKINIT_REGS_PORT_PHY(D, F)                                                                    \
    D(LinkCapabilities, 32, 0x68, 0x828, Choice::kByBus, F(Capabilities, 14, 12) F(LinkState, 10, 8))   \
    D(PhyControl, 32, 0x6C, 0x82C, Choice::kByBus,                                                      \
      F(HighSpeed, 23, 23) F(FeatureEnable, 22, 22) F(Bit13, 13, 13) F(Bit7, 7, 7) F(SweepEnable, 3, 3) \
          F(Retrain, 0, 0))                                                                             \
    D(LinkStatus, 32, 0x80, 0x840, Choice::kByBus, F(Ready, 26, 26) F(Bit1, 1, 1) F(LinkUp, 0, 0))      \
    D(ElectricalB, 32, 0x94, 0x854, Choice::kByBus, F(Pair0, 19, 16) F(Pair1, 11, 8) F(Pair2, 3, 0))    \
    D(ElectricalA, 32, 0xA4, 0x864, Choice::kByBus, F(Pair0, 21, 14) F(Pair1, 13, 10) F(Pair2, 7, 0))   \
    D(Cap0PhyRegister, 32, 0xD0, 0x890, Choice::kByOwner, F(High, 11, 10) F(Low, 5, 0))                 \
    D(WindowSelect, 32, 0xE0, 0x8A0, Choice::kByOwner, F(Selector, 23, 16))

// Only on a socket port.
#define LINKINIT_REGS_SOCKET_PHY(R, I, F)                                                                    \
    R(FrequencyRatios, 32, 0x50, F(MaxRatio, 30, 24) F(MinRatio, 22, 16) F(Ratio1, 14, 8) F(CurRatio, 6, 0)) \
    R(FrequencyRatio, 32, 0x54, F(Ratio, 6, 0))                                                              \
    R(SocketElectricalC, 32, 0x9C, F(Pair0, 23, 16) F(Pair1, 11, 8) F(Pair2, 3, 0))                          \
    R(SocketWindowData, 32, 0xF4, F(Value, 7, 3) F(ValueEnable, 2, 2))

// Only on a hub port.
#define LINKINIT_REGS_HUB_PHY(R, I, F)                                                          \
    R(HubPhyAt280, 32, 0x280, )                                                                 \
    R(HubPhyErrors, 32, 0x820, F(Errors, 15, 0))                                                \
    R(HubElectricalC, 32, 0x85C, F(Pair0, 23, 16) F(Pair1, 13, 8) F(Pair2, 5, 0))               \
    R(TrainingStatus, 32, 0x860, F(Status, 31, 24))                                             \
    R(HubWindowData, 32, 0x8B4, F(Bit20, 20, 20) F(Bit16, 16, 16) F(Bit6, 6, 6) F(Value, 4, 0)) \
    R(HubPhyAt900, 32, 0x900, F(Bits25_24, 25, 24))                                             \
    R(HubPhyAt984, 32, 0x984, F(Bits17_16, 17, 16))                                             \
    R(HubPhyAt998, 32, 0x998, )                                                                 \
    R(HubPhyAtA00, 32, 0xA00, )                                                                 \
    R(HubPhyAtA08, 32, 0xA08, F(Bits7_4, 7, 4))                                                 \
    R(TrainingErrorsA, 32, 0xA10, )                                                             \
    R(TrainingErrorsB, 32, 0xA14, )                                                             \
    R(HubPhyAtA40, 32, 0xA40, )                                                                 \
    R(HubPhyAtA44, 32, 0xA44, )                                                                 \
    R(HubPhyAtB00, 32, 0xB00, )                                                                 \
    R(HubPhyAtB08, 32, 0xB08, )                                                                 \
    R(HubPhyAtB0C, 32, 0xB0C, )                                                                 \
    R(HubPhyAtB30, 32, 0xB30, )                                                                 \
    R(HubPhyAtB34, 32, 0xB34, )                                                                 \
    R(HubPhyAtB3C, 32, 0xB3C, )                                                                 \
    R(HubPhyAtB40, 32, 0xB40, )                                                                 \
    R(HubPhyAtB48, 32, 0xB48, )                                                                 \
    R(HubPhyAtB8C, 32, 0xB8C, )                                                                 \
    R(HubPhyAtBE0, 32, 0xBE0, )                                                                 \
    R(HubPhyAtBE4, 32, 0xBE4, )                                                                 \
    R(HubPortTuneState, 32, 0xD54, F(High, 8, 6) F(Low, 5, 3) F(Update, 1, 1))                  \
    R(HubPhyAtD58, 32, 0xD58, F(Bits15_14, 15, 14) F(Bits13_8, 13, 8))                          \
    R(HubPhyAtF00, 32, 0xF00, )                                                                 \
    R(HubPhyFixes, 32, 0xF8C, F(Bit21, 21, 21) F(Bit19, 19, 19) F(Bit14, 14, 14))               \
    R(HubPhyAltControl, 32, 0xF9C, F(AltEnable, 18, 18))                                        \
    R(HubPhyMode, 32, 0xFE4, F(Standard, 23, 23) F(MaskFix, 22, 22))                            \
    R(HubPhyAtFF4, 32, 0xFF4, F(Bit3, 3, 3))

namespace linkinit::regs {
LINKINIT_REGS_DEFINE_PORT(LINKINIT_REGS_PORT_PHY, PortPhyFunction)
LINKINIT_REGS_DEFINE(LINKINIT_REGS_SOCKET_PHY, PortPhyFunction)
LINKINIT_REGS_DEFINE(LINKINIT_REGS_HUB_PHY, PortPhyFunction)
}  // namespace linkinit::regs

#endif
