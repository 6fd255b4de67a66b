// The hub's scratch function, D20:F1 on bus 0: progress, errors and the
// revision stamp.
#ifndef LINKINIT_REGS_HUB_SCRATCH_H
#define LINKINIT_REGS_HUB_SCRATCH_H

#include "regs/register.h"

#define LINKINIT_REGS_HUB_SCRATCH(R, I, F)                                                          \
    R(StatusRegister, 32, 0x9C, F(Phase, 31, 24) F(Step, 23, 16) F(SubStep, 15, 8) F(Detail, 7, 0)) \
    R(ErrorRegister, 32, 0xA0, F(Major, 31, 24) F(Minor, 23, 16) F(PreviousError, 15, 0))           \
    R(RevisionStamp, 32, 0xA8, F(Stamp, 31, 0))

namespace linkinit::regs {
LINKINIT_REGS_DEFINE(LINKINIT_REGS_HUB_SCRATCH, HubScratchFunction)
}  // namespace linkinit::regs

#endif
