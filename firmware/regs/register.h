// How a register of the map is described: its offset(s), width and fields,
// each field as high:low. Every register is written once, as one row of an
// X-macro list in the header of its configuration function; the firmware's
// constants below and the host-walkable catalogue (regs/catalog.h) are both
// expanded from that one row.
//
// A list's rows are
//   R(Name, width, offset, fields)                       one register of the function
//   I(Name, width, offset, stride, fields)               two copies, one per port, stride bytes apart
//   D(Name, width, socketOffset, hubOffset, choice, fields)
//                                                        a port register at one offset on a socket
//                                                        port and another on a hub port
// and fields are F(Name, high, low), listed from high bits to low.
#ifndef LINKINIT_REGS_REGISTER_H
#define LINKINIT_REGS_REGISTER_H

#include <stdint.h>

namespace linkinit::regs {

// The bits high:low of the register at offset; for a register with copies
// (one per port), [i] is the field of the copy at offset + i * stride.
struct Field {
    uint16_t offset;
    uint16_t stride;
    uint8_t high;
    uint8_t low;

    constexpr uint64_t Mask64() const { return (~0ull >> (63 - (high - low))) << low; }
    // The field's bits in a 32-bit register (32-bit arithmetic: no 64-bit helper in the image).
    constexpr uint32_t Mask() const { return (~0u >> (31 - (high - low))) << low; }
    // value placed in the field (bits beyond its width dropped).
    constexpr uint32_t Place(uint32_t value) const { return (value << low) & Mask(); }
    // The field of a register value.
    constexpr uint32_t Of(uint32_t registerValue) const { return (registerValue & Mask()) >> low; }
    constexpr Field operator[](unsigned i) const {
        return Field{static_cast<uint16_t>(offset + i * stride), 0, high, low};
    }
    // The field as the byte holding it sees it (a field within one byte).
    constexpr Field InByte() const {
        return Field{static_cast<uint16_t>(offset + low / 8), 0, static_cast<uint8_t>(high - low / 8 * 8),
                     static_cast<uint8_t>(low % 8)};
    }
};

// Bits of a register that form no one field: a mask over the register at offset.
struct Bits {
    uint16_t offset;
    uint32_t mask;
};

// How the module picks the offset of a register that sits at one offset on a
// socket port and at another on a hub port.
enum class Choice : uint8_t {
    kByBus,    // the hub's offset when the port is on the hub's bus
    kByOwner,  // the hub's offset when the port belongs to the hub record
};

// A field of such a register, at either offset.
struct PortField {
    uint16_t socketOffset;
    uint16_t hubOffset;
    Choice choice;
    uint8_t high;
    uint8_t low;

    constexpr Field AtSocket() const { return Field{socketOffset, 0, high, low}; }
    constexpr Field AtHub() const { return Field{hubOffset, 0, high, low}; }
    constexpr Field At(bool hub) const { return hub ? AtHub() : AtSocket(); }
};

}  // namespace linkinit::regs

// ---- The firmware's view of a list: one struct per register ----

#define LINKINIT_REGS_FIELD(name, high_, low_) \
    static constexpr ::linkinit::regs::Field name{kOffset, kStride, high_, low_};
#define LINKINIT_REGS_REGISTER(name, width, offset, fields) \
    struct name {                                           \
        static constexpr uint16_t kOffset = offset;         \
        static constexpr uint16_t kStride = 0;              \
        static constexpr uint8_t kWidth = width;            \
        fields                                              \
    };
#define LINKINIT_REGS_INDEXED(name, width, offset, stride, fields)                                            \
    struct name {                                                                                             \
        static constexpr uint16_t kOffset = offset;                                                           \
        static constexpr uint16_t kStride = stride;                                                           \
        static constexpr uint8_t kWidth = width;                                                              \
        static constexpr uint16_t Offset(unsigned i) { return static_cast<uint16_t>(kOffset + i * kStride); } \
        fields                                                                                                \
    };

#define LINKINIT_REGS_PORT_FIELD(name, high_, low_) \
    static constexpr ::linkinit::regs::PortField name{kSocketOffset, kHubOffset, kChoice, high_, low_};
#define LINKINIT_REGS_PORT(name, width, socketOffset, hubOffset, choice, fields) \
    struct name {                                                                \
        static constexpr uint16_t kSocketOffset = socketOffset;                  \
        static constexpr uint16_t kHubOffset = hubOffset;                        \
        static constexpr ::linkinit::regs::Choice kChoice = choice;              \
        static constexpr uint8_t kWidth = width;                                 \
        fields                                                                   \
    };

// Defines the structs of a list of R and I rows, and of one of D rows.
#define LINKINIT_REGS_DEFINE(list) list(LINKINIT_REGS_REGISTER, LINKINIT_REGS_INDEXED, LINKINIT_REGS_FIELD)
#define LINKINIT_REGS_DEFINE_PORT(list) list(LINKINIT_REGS_PORT, LINKINIT_REGS_PORT_FIELD)

#endif
