// Field updates: each one read of the field's register and one write, through
// the configuration accessors. A field update assigns the field; a Bits
// update clears the mask and sets the given bits.
#ifndef LINKINIT_REGS_ACCESS_H
#define LINKINIT_REGS_ACCESS_H

#include <stdint.h>

#include "platform/config_access.h"
#include "regs/register.h"

namespace linkinit::regs {

// The field's value in its register.
[[gnu::always_inline]] inline uint32_t Read(ConfigFunction f, Field field) { return field.Of(Read32(f, field.offset)); }

[[gnu::always_inline]] inline uint32_t Update32(ConfigFunction f, Field field, uint32_t value) {
    return linkinit::Update32(f, field.offset, field.Mask(), field.Place(value));
}
[[gnu::always_inline]] inline uint32_t Update32(ConfigFunction f, Bits bits, uint32_t set) {
    return linkinit::Update32(f, bits.offset, bits.mask, set);
}
[[gnu::always_inline]] inline uint16_t Update16(ConfigFunction f, Field field, uint32_t value) {
    return linkinit::Update16(f, field.offset, static_cast<uint16_t>(field.Mask()),
                              static_cast<uint16_t>(field.Place(value)));
}
[[gnu::always_inline]] inline uint8_t Update8(ConfigFunction f, Field field, uint32_t value) {
    return linkinit::Update8(f, field.offset, static_cast<uint8_t>(field.Mask()),
                             static_cast<uint8_t>(field.Place(value)));
}
// Reads the register; when the field reads all clear, writes it back with set
// added. True when it wrote.
bool SetIfClear(ConfigFunction f, Field field, uint32_t set);
// Reads the register; when the field reads not all clear, writes it back with
// the bits of clear removed. True when it wrote.
bool ClearIfSet(ConfigFunction f, Field field, uint32_t clear);

// One row of a fixed sequence without decisions: at offset, a register of
// width bits gets the bits of clear cleared and those of set set, in one read
// and one write; a row that clears every bit (kWhole) is a plain write of set,
// without the read.
#pragma pack(push, 1)
struct Change {
    uint16_t offset;
    uint8_t width;
    uint32_t clear;
    uint32_t set;
};
#pragma pack(pop)
constexpr uint32_t kWhole = 0xFFFFFFFF;
// The rows in order.
LINKINIT_CALLEE_POPS void Apply(ConfigFunction f, const Change* rows, unsigned count);
template <unsigned N>
void Apply(ConfigFunction f, const Change (&rows)[N]) {
    Apply(f, rows, N);
}

// Every bit of the field set, or cleared.
[[gnu::always_inline]] inline uint32_t Set32(ConfigFunction f, Field field) {
    return linkinit::Update32(f, field.offset, 0, field.Mask());
}
[[gnu::always_inline]] inline uint32_t Clear32(ConfigFunction f, Field field) {
    return linkinit::Update32(f, field.offset, field.Mask(), 0);
}

}  // namespace linkinit::regs

#endif
