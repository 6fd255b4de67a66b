#include "hub_protocol/register_field.h"

#include "common/records.h"
#include "platform/config_access.h"
#include "regs/access.h"

namespace linkinit {
namespace {

constexpr uint8_t kNodeMaskBits = 64;

void SetNodeMaskBit(regs::Function<regs::HubProtocolFunction> f, const RegisterField& row, uint32_t bit) {
    if (row.op == FieldOp::kMaskBitNonZero && bit == 0) return;
    if (bit >= kNodeMaskBits) return;  // a node id above 63 has no bit in the mask: the register is not touched
    // The bit within its dword, then the dword: 32-bit shifts only.
    const uint64_t inDword = 1u << (bit % 32);
    regs::ModifyNamed64(f, row.At(), 0, bit < 32 ? inDword : inDword << 32);
}

}  // namespace

void UpdateRegisterField(regs::Function<regs::HubProtocolFunction> f, Setter setter, uint32_t value) {
    const RegisterField& row = kRows[static_cast<unsigned>(setter)];
    if (row.op == FieldOp::kMaskBit || row.op == FieldOp::kMaskBitNonZero) {
        SetNodeMaskBit(f, row, value);
        return;
    }
    if (row.op == FieldOp::kSetWhenClear) {
        regs::SetNamedIfClear(f, row.At(), row.field);
        return;
    }
    // An assignment clears the field and sets the value's bits, in one read and one write.
    regs::ModifyNamed32(f, row.At(), row.field, value);
}

}  // namespace linkinit
