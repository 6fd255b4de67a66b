// The identity registers of the configuration header, in every function that
// the module identifies by them (socket D0:F0, hub D20:F0, the port physical
// layer functions).
#ifndef LINKINIT_REGS_PCI_HEADER_H
#define LINKINIT_REGS_PCI_HEADER_H

#include "regs/register.h"

#define LINKINIT_REGS_PCI_HEADER(R, I, F) \
    R(VendorId, 16, 0x00, )               \
    R(DeviceId, 16, 0x02, )               \
    R(RevisionId, 8, 0x08, )

namespace linkinit::regs {
LINKINIT_REGS_DEFINE(LINKINIT_REGS_PCI_HEADER, AnyFunction)

// A vendor identifier of 0xFFFF or 0: nothing answers at that function.
inline bool FunctionAbsent(uint16_t vendor) { return vendor == 0xFFFF || vendor == 0; }
}  // namespace linkinit::regs

#endif
