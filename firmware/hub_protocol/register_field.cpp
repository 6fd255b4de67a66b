#include "hub_protocol/register_field.h"

#include "common/records.h"
#include "platform/config_access.h"
#include "regs/access.h"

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
    if (row.op == FieldOp::kSetWhenClear) {
        regs::SetIfClear(f, field, bits);
        return;
    }
    // Every other operation clears the field and sets what it says, in one read and one write.
    uint32_t set = 0;  // kClear, and kFlag with a value of 0
    if (row.op == FieldOp::kAssign) set = field.Place(value);
    if (row.op == FieldOp::kSet || (row.op == FieldOp::kFlag && value != 0)) set = bits;
    Update32(f, field.offset, bits, set);
}

}  // namespace linkinit
