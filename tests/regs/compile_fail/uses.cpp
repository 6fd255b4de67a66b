// Uses of the register idiom that must not compile, one per CASE_ macro;
// with none defined, the same uses in their right form, which must compile.
#include "regs/access.h"
#include "regs/hub_control.h"
#include "regs/port_phy.h"

using namespace linkinit::regs;

void Uses(Function<PortPhyFunction> phy, Function<HubControlFunction> control, unsigned runtime) {
#if defined(CASE_WRONG_FUNCTION)
    Modify(control, false, PhyControl::Retrain(1));  // PhyControl lives in a port's physical layer
#elif defined(CASE_TOO_WIDE_CONSTANT)
    Modify(phy, false, PhyControl::Retrain(2));  // Retrain is one bit wide
#elif defined(CASE_NEGATIVE_CONSTANT)
    Modify(control, HubSpeedStraps::LinkSpeed(-1));
#elif defined(CASE_TWO_REGISTERS)
    Modify(phy, false, PhyControl::Retrain(1) + LinkStatus::Ready(1));
#elif defined(CASE_RUNTIME_VALUE_UNMASKED)
    Modify(control, HubSpeedStraps::LinkSpeed(runtime));  // a run-time value is placed by Masked
#elif defined(CASE_COPY_NOT_GIVEN)
    Modify(control, HubPortMaskA::Mask(1));  // a register with one copy per port
#elif defined(CASE_OFFSET_NOT_CHOSEN)
    Modify(phy, PhyControl::Retrain(1));  // a register at a socket and a hub offset
#else
    Modify(phy, false, PhyControl::Retrain(1) + PhyControl::Bit7(1));
    Modify(control, HubSpeedStraps::LinkSpeed(3));
    Modify(control, HubSpeedStraps::LinkSpeed.Masked(runtime));
    Modify(control, Copy{1}, HubPortMaskA::Mask(1));
#endif
}
