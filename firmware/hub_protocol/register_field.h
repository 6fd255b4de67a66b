// The single-field setters over the hub's protocol registers, by name.
#ifndef LINKINIT_HUB_PROTOCOL_REGISTER_FIELD_H
#define LINKINIT_HUB_PROTOCOL_REGISTER_FIELD_H

#include <stdint.h>

#include "common/host_block.h"
#include "platform/config_access.h"
#include "regs/access.h"
#include "regs/hub_protocol.h"
#include "regs/register.h"

namespace linkinit {

// What a setter does to its field.
enum class FieldOp : uint8_t {
    kAssign,          // field := value masked to the field (a one-bit field is set with 1, cleared with 0)
    kSetWhenClear,    // when the field reads 0, set all its bits; otherwise no write
    kMaskBit,         // 64-bit node mask: set bit number value
    kMaskBitNonZero,  // as kMaskBit, but a value of 0 makes no access at all
};

// Every setter the hub protocol setup uses, in the order of its rows: the
// name, the field (a node mask's setter names the whole 64-bit register) and
// the operation. The "clear, then write the value when non-zero" field
// HubMiscControl 3:1 ends exactly as an assignment.
#define LINKINIT_HUB_SETTERS(S)                                      \
    S(kNodeConfig31_30, HubNodeConfig::Bits31_30, kAssign)           \
    S(kNodeConfig29_28, HubNodeConfig::Bits29_28, kAssign)           \
    S(kNodeConfig24_22, HubNodeConfig::RouteTarget, kAssign)         \
    S(kNodeConfig14_13, HubNodeConfig::Bits14_13, kAssign)           \
    S(kNodeConfig12, HubNodeConfig::Bit12, kAssign)                  \
    S(kNodeConfig11_10, HubNodeConfig::Bits11_10, kAssign)           \
    S(kNodeConfig9, HubNodeConfig::Bit9, kAssign)                    \
    S(kNodeConfig8, HubNodeConfig::Bit8, kAssign)                    \
    S(kNodeConfig7_6, HubNodeConfig::Bits7_6, kSetWhenClear)         \
    S(kNodeConfig4, HubNodeConfig::Bit4, kAssign)                    \
    S(kNodeConfig3, HubNodeConfig::Bit3, kAssign)                    \
    S(kNodeConfig2, HubNodeConfig::Bit2, kAssign)                    \
    S(kNodeConfig1, HubNodeConfig::Bit1, kAssign)                    \
    S(kNodeConfig0, HubNodeConfig::Bit0, kAssign)                    \
    S(kProtocolControl19_16, HubProtocolControl::Bits19_16, kAssign) \
    S(kProtocolControl11_8, HubProtocolControl::Bits11_8, kAssign)   \
    S(kNodeMaskA, HubNodeMaskA::Whole, kMaskBit)                     \
    S(kNodeMaskB, HubNodeMaskB::Whole, kMaskBitNonZero)              \
    S(kNodeMaskC, HubNodeMaskC::Whole, kMaskBitNonZero)              \
    S(kNodeMaskD, HubNodeMaskD::Whole, kMaskBitNonZero)              \
    S(kReservation15_12, HubReservation::Reserve15_12, kAssign)      \
    S(kReservation11_8, HubReservation::Reserve11_8, kAssign)        \
    S(kReservation7_4, HubReservation::Reserve7_4, kAssign)          \
    S(kReservation3_0, HubReservation::Reserve3_0, kAssign)          \
    S(kReservation16, HubReservation::Enable, kAssign)               \
    S(kMiscControl3_1, HubMiscControl::Bits3_1, kAssign)             \
    S(kMiscControl0, HubMiscControl::Bit0, kAssign)

// Every setter; the index into kRows.
enum class Setter : uint8_t {
#define LINKINIT_SETTER_NAME(name, field, op) name,
    LINKINIT_HUB_SETTERS(LINKINIT_SETTER_NAME)
#undef LINKINIT_SETTER_NAME
        kCount,
};

// One setter: its register's offset, its operation and its field, in four bytes.
#pragma pack(push, 1)
struct RegisterField {
    uint16_t offset : 12;  // every register of the hub's protocol function is below 0x1000
    FieldOp op : 4;
    regs::PackedField field;  // none for a node mask's whole register

    template <class Reg, unsigned W, unsigned H, unsigned L>
    constexpr RegisterField(regs::FieldOf<Reg, W, H, L> f, FieldOp operation)
        : offset(regs::OffsetIn<Reg>().value), op(operation), field(PackedOf(f)) {
        static_assert(regs::kLivesIn<Reg, regs::HubProtocolFunction>, "a register of the hub's protocol function");
    }
    constexpr regs::Offset<regs::HubProtocolFunction> At() const { return {offset}; }

private:
    template <class Reg, unsigned W, unsigned H, unsigned L>
    static constexpr regs::PackedField PackedOf(regs::FieldOf<Reg, W, H, L> f) {
        if constexpr (W == 64) {
            return {0, 0};
        } else {
            return regs::PackedField::Of(f);
        }
    }
};
#pragma pack(pop)
static_assert(sizeof(RegisterField) == 4, "one setter row in four bytes");

namespace setter_rows {
using namespace regs;
constexpr RegisterField kRows[] = {
#define LINKINIT_SETTER_ROW(name, field, op) {field, FieldOp::op},
    LINKINIT_HUB_SETTERS(LINKINIT_SETTER_ROW)
#undef LINKINIT_SETTER_ROW
};
}  // namespace setter_rows
using setter_rows::kRows;

// One read and one write of the setter's register (none or only the read
// where the row's operation says so), through the function f.
LINKINIT_CALLEE_POPS void UpdateRegisterField(regs::Function<regs::HubProtocolFunction> f, Setter setter,
                                              uint32_t value = 0);

}  // namespace linkinit

#endif
