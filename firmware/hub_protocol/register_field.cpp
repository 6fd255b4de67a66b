#include "hub_protocol/register_field.h"

#include "common/records.h"
#include "platform/config_access.h"

namespace linkinit {
namespace {

constexpr uint8_t kNodeMaskBits = 64;

void SetNodeMaskBit(ConfigFunction f, const RegisterField& row, uint32_t bit) {
    if (row.op == FieldOp::kMaskBitNonZero && bit == 0) return;
    if (bit >= kNodeMaskBits) return;  // a node id above 63 has no bit in the mask: the register is not touched
    // The bit within its dword, then the dword: 32-bit shifts only.
    const uint64_t inDword = 1u << (bit % 32);
    Update64(f, row.offset, 0, bit < 32 ? inDword : inDword << 32);
}

}  // namespace

void UpdateRegisterField(ConfigFunction f, Setter setter, uint32_t value) {
    const RegisterField& row = kRows[static_cast<unsigned>(setter)];
    if (row.op == FieldOp::kMaskBit || row.op == FieldOp::kMaskBitNonZero) {
        SetNodeMaskBit(f, row, value);
        return;
    }
    const regs::Field field{row.offset, 0, row.high, row.low};
    const uint32_t bits = field.Mask();
    uint32_t reg = Read32(f, field.offset);
    switch (row.op) {
        case FieldOp::kAssign: reg = (reg & ~bits) | field.Place(value); break;
        case FieldOp::kClear: reg &= ~bits; break;
        case FieldOp::kSet: reg |= bits; break;
        case FieldOp::kFlag: reg = value != 0 ? reg | bits : reg & ~bits; break;
        case FieldOp::kSetWhenClear:
            if ((reg & bits) != 0) return;
            reg |= bits;
            break;
        default: break;
    }
    Write32(f, field.offset, reg);
}

}  // namespace linkinit
