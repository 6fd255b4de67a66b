// The hub's identity function, D20:F0 on the hub's bus (with the identity
// registers of regs/pci_header.h).
#ifndef LINKINIT_REGS_HUB_IDENTITY_H
#define LINKINIT_REGS_HUB_IDENTITY_H

#include "regs/pci_header.h"
#include "regs/register.h"

#define LINKINIT_REGS_HUB_IDENTITY(R, I, F) R(HubPortRoles, 32, 0x9C, F(TowardHubPort, 28, 28))

namespace linkinit::regs {
LINKINIT_REGS_DEFINE(LINKINIT_REGS_HUB_IDENTITY, HubIdentityFunction)
}  // namespace linkinit::regs

#endif
