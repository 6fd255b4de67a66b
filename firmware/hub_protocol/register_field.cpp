#include "hub_protocol/register_field.h"

#include "platform/config_access.h"

namespace linkinit {
namespace {

constexpr uint8_t kNodeMaskBits = 64;

void SetNodeMaskBit(const TopologyContext* ctx, const RegisterField& row, uint8_t bus, uint8_t device,
                    uint8_t function, uint32_t bit) {
    if (row.op == FieldOp::kMaskBitNonZero && bit == 0) return;
    if (bit >= kNodeMaskBits) return;  // a node id above 63 has no bit in the mask: the register is not touched
    const uint64_t mask = ConfigRead64(ctx, bus, device, function, row.offset);
    uint32_t low = static_cast<uint32_t>(mask);
    uint32_t high = static_cast<uint32_t>(mask >> 32);
    if (bit < 32)
        low |= 1u << bit;
    else
        high |= 1u << (bit - 32);
    ConfigWrite64(ctx, bus, device, function, row.offset, low, high);
}

}  // namespace

void UpdateRegisterField(const TopologyContext* ctx, Field field, uint8_t bus, uint8_t device, uint8_t function,
                         uint32_t value, uint8_t portIndex) {
    const RegisterField& row = kRegisterFields[static_cast<unsigned>(field)];
    if (row.op == FieldOp::kMaskBit || row.op == FieldOp::kMaskBitNonZero) {
        SetNodeMaskBit(ctx, row, bus, device, function, value);
        return;
    }
    const uint32_t offset = row.offset + (row.byPort && portIndex != 0 ? 4u : 0u);
    const uint32_t bits = row.mask << row.low;
    uint32_t reg = ConfigRead32(ctx, bus, device, function, offset);
    switch (row.op) {
        case FieldOp::kAssign: reg = (reg & ~bits) | ((value & row.mask) << row.low); break;
        case FieldOp::kClear: reg &= ~bits; break;
        case FieldOp::kSet: reg |= bits; break;
        case FieldOp::kFlag: reg = value != 0 ? reg | bits : reg & ~bits; break;
        case FieldOp::kSetWhenClear:
            if ((reg & bits) != 0) return;
            reg |= bits;
            break;
        default: break;
    }
    ConfigWrite32(ctx, bus, device, function, offset, reg);
}

void UpdateHubField(const TopologyContext* ctx, Field field, uint32_t value) {
    UpdateRegisterField(ctx, field, ctx->nodes[LINKINIT_HUB].bus, kHubProtoDevice, kHubProtoFunction, value);
}

}  // namespace linkinit
