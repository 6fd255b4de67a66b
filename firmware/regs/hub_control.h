// The hub's control function, D20:F2 on the hub's bus: straps, the warm
// reset trigger, the hub's link enables and the per-port control and masks
// (port 0 at the offset, port 1 0x80 above it).
#ifndef LINKINIT_REGS_HUB_CONTROL_H
#define LINKINIT_REGS_HUB_CONTROL_H

#include "regs/register.h"

#define LINKINIT_REGS_HUB_CONTROL(R, I, F)                                                             \
    R(HubPortSharedControl, 32, 0x80, F(PortControl, 9, 8))                                            \
    R(HubResetControl, 32, 0xCC, F(WarmReset, 10, 10))                                                 \
    R(HubSpeedStraps, 32, 0xD0, F(LinkSpeed, 1, 0))                                                    \
    R(HubTopologyStraps, 32, 0xD4,                                                                     \
      F(KeepMaskSetup, 31, 31) F(ReducedTopology, 24, 24) F(Port0InUse, 11, 11) F(Port1InUse, 10, 10)) \
    R(HubEnable1C0, 32, 0x1C0, F(Enable, 1, 0))                                                        \
    R(HubEnable1EC, 32, 0x1EC, F(Enable, 1, 0))                                                        \
    I(HubPortControl, 32, 0x200, 0x80, F(Received5, 5, 5) F(Received4, 4, 4) F(Enable, 0, 0))          \
    I(HubPortMaskA, 32, 0x204, 0x80, F(Mask, 12, 0))                                                   \
    I(HubPortMaskB, 32, 0x234, 0x80, F(Mask19_17, 19, 17) F(Mask15_8, 15, 8) F(Mask4_0, 4, 0))

namespace linkinit::regs {
LINKINIT_REGS_DEFINE(LINKINIT_REGS_HUB_CONTROL, HubControlFunction)

// Bit 5 of a hub port's mask: clear while the link calibration sweeps run.
LINKINIT_REGS_PART(HubPortMaskA, Training, 5, 5);
}  // namespace linkinit::regs

#endif
