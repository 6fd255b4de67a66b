// The single-field setters over the hub's protocol registers, by name.
#ifndef LINKINIT_HUB_PROTOCOL_REGISTER_FIELD_H
#define LINKINIT_HUB_PROTOCOL_REGISTER_FIELD_H

#include <stdint.h>

#include "common/host_block.h"
#include "platform/config_access.h"
#include "regs/hub_protocol.h"
#include "regs/register.h"

namespace linkinit {

// What a setter does to its field.
enum class FieldOp : uint8_t {
    kAssign,          // field := value masked to the field
    kClear,           // field := 0; no value
    kSet,             // every bit of the field := 1; no value
    kFlag,            // field all ones when value is non-zero, else 0
    kSetWhenClear,    // when the field reads 0, set all its bits; otherwise no write
    kMaskBit,         // 64-bit node mask: set bit number value
    kMaskBitNonZero,  // as kMaskBit, but a value of 0 makes no access at all
};

// One setter: its field's offset and bits, and its operation, in four bytes.
#pragma pack(push, 1)
struct RegisterField {
    uint16_t offset : 12;  // every register of the hub's protocol function is below 0x1000
    FieldOp op : 4;
    uint8_t high;
    uint8_t low;

    constexpr RegisterField(regs::Field field, FieldOp operation)
        : offset(field.offset), op(operation), high(field.high), low(field.low) {}
};
#pragma pack(pop)
static_assert(sizeof(RegisterField) == 4, "one setter row in four bytes");

// Every setter the hub protocol setup uses; the index into kRegisterFields.
enum class Setter : uint8_t {
    kNodeConfig31_30,
    kNodeConfig29_28,
    kNodeConfig24_22,
    kNodeConfig14_13,
    kNodeConfig12,
    kNodeConfig11_10,
    kNodeConfig9,
    kNodeConfig8,
    kNodeConfig7_6,
    kNodeConfig4,
    kNodeConfig3,
    kNodeConfig2,
    kNodeConfig1,
    kNodeConfig0,
    kProtocolControl19_16,
    kProtocolControl11_8,
    kNodeMaskA,
    kNodeMaskB,
    kNodeMaskC,
    kNodeMaskD,
    kReservation15_12,
    kReservation11_8,
    kReservation7_4,
    kReservation3_0,
    kReservation16,
    kMiscControl3_1,
    kMiscControl0,
    kCount,
};

// Rows in the order of Setter. The "clear, then write the value when non-zero"
// field HubMiscControl 3:1 ends exactly as an assignment.
namespace setter_rows {
using namespace regs;
// A node mask's setter names the whole 64-bit register.
constexpr Field kWholeMask(uint16_t offset) { return Field{offset, 0, 63, 0}; }
constexpr RegisterField kRows[] = {
    {HubNodeConfig::Bits31_30, FieldOp::kAssign},
    {HubNodeConfig::Bits29_28, FieldOp::kAssign},
    {HubNodeConfig::RouteTarget, FieldOp::kAssign},
    {HubNodeConfig::Bits14_13, FieldOp::kAssign},
    {HubNodeConfig::Bit12, FieldOp::kClear},
    {HubNodeConfig::Bits11_10, FieldOp::kAssign},
    {HubNodeConfig::Bit9, FieldOp::kSet},
    {HubNodeConfig::Bit8, FieldOp::kClear},
    {HubNodeConfig::Bits7_6, FieldOp::kSetWhenClear},
    {HubNodeConfig::Bit4, FieldOp::kClear},
    {HubNodeConfig::Bit3, FieldOp::kClear},
    {HubNodeConfig::Bit2, FieldOp::kFlag},
    {HubNodeConfig::Bit1, FieldOp::kAssign},
    {HubNodeConfig::Bit0, FieldOp::kAssign},
    {HubProtocolControl::Bits19_16, FieldOp::kAssign},
    {HubProtocolControl::Bits11_8, FieldOp::kAssign},
    {kWholeMask(HubNodeMaskA::kOffset), FieldOp::kMaskBit},
    {kWholeMask(HubNodeMaskB::kOffset), FieldOp::kMaskBitNonZero},
    {kWholeMask(HubNodeMaskC::kOffset), FieldOp::kMaskBitNonZero},
    {kWholeMask(HubNodeMaskD::kOffset), FieldOp::kMaskBitNonZero},
    {HubReservation::Reserve15_12, FieldOp::kAssign},
    {HubReservation::Reserve11_8, FieldOp::kAssign},
    {HubReservation::Reserve7_4, FieldOp::kAssign},
    {HubReservation::Reserve3_0, FieldOp::kAssign},
    {HubReservation::Enable, FieldOp::kSet},
    {HubMiscControl::Bits3_1, FieldOp::kAssign},
    {HubMiscControl::Bit0, FieldOp::kClear},
};
}  // namespace setter_rows
using setter_rows::kRows;
static_assert(sizeof(kRows) / sizeof(kRows[0]) == static_cast<unsigned>(Setter::kCount), "one setter row per field");

// One read and one write of the setter's register (none or only the read
// where the row's operation says so), through the function f.
LINKINIT_CALLEE_POPS void UpdateRegisterField(ConfigFunction f, Setter setter, uint32_t value = 0);

}  // namespace linkinit

#endif
