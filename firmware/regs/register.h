// How a register of the map is described: its offset(s), width and fields,
// each field as high:low. Every register is written once, as one row of an
// X-macro list in the header of its configuration function; the firmware's
// types below and the host-walkable catalogue (regs/catalog.h) are both
// expanded from that one row.
//
// A list's rows are
//   R(Name, width, offset, fields)                       one register of the function
//   I(Name, width, offset, stride, fields)               two copies, one per port, stride bytes apart
//   D(Name, width, socketOffset, hubOffset, choice, fields)
//                                                        a port register at one offset on a socket
//                                                        port and another on a hub port
// and fields are F(Name, high, low), listed from high bits to low.
//
// Each register becomes a struct that names the function it lives in; each
// field a constant whose call makes a value of that register's fields:
//   regs::Modify(phy, PhyControl::Retrain(1) + PhyControl::Bit7(1));
// Values of two registers do not add up, a constant too wide for its field
// does not compile, and regs/access.h refuses a register on a function of
// another kind.
#ifndef LINKINIT_REGS_REGISTER_H
#define LINKINIT_REGS_REGISTER_H

#include <stdint.h>

#include "regs/functions.h"

namespace linkinit::regs {

// The word a register of the width is handled in: 64-bit registers in a
// 64-bit word, every other one in 32 bits.
template <unsigned Width>
struct WordFor {
    using Type = uint32_t;
};
template <>
struct WordFor<64> {
    using Type = uint64_t;
};

// How the module picks the offset of a register that sits at one offset on a
// socket port and at another on a hub port.
enum class Choice : uint8_t {
    kByBus,    // the hub's offset when the port is on the hub's bus
    kByOwner,  // the hub's offset when the port belongs to the hub record
};

// Values of fields of the register Reg: the bits they cover (clear) and the
// bits they set there (set). Made by the register's fields; added only to a
// value of the same register.
template <class Reg>
struct Value {
    using Word = typename Reg::Word;
    Word clear;
    Word set;

    // These fields' change when on, no change otherwise.
    constexpr Value If(bool on) const { return {on ? clear : Word{0}, on ? set : Word{0}}; }
    // The value moved n bits up: for fields that repeat at a fixed distance
    // in one register (the caller asserts the distance).
    constexpr Value Shifted(unsigned n) const { return {static_cast<Word>(clear << n), static_cast<Word>(set << n)}; }
    // These fields, each taking what word holds in its bits.
    constexpr Value WithBitsOf(Word word) const { return {clear, static_cast<Word>(word & clear)}; }
    // The register value holds these fields' values.
    constexpr bool IsIn(Word registerValue) const { return (registerValue & clear) == set; }
    // A value of the whole register with these fields changed.
    constexpr Word In(Word registerValue) const { return static_cast<Word>((registerValue & ~clear) | set); }
};
template <class Reg>
constexpr Value<Reg> operator+(Value<Reg> a, Value<Reg> b) {
    return {static_cast<typename Reg::Word>(a.clear | b.clear), static_cast<typename Reg::Word>(a.set | b.set)};
}

// Named in the compiler's message when a constant does not fit its field.
void ConstantTooWideForItsField();

// A constant of at most Bits bits, checked while compiling: a wider one (or a
// negative one) makes the constant's use no constant expression, which fails
// the build naming ConstantTooWideForItsField.
template <unsigned Bits>
struct Fits {
    uint64_t value;
    consteval Fits(uint64_t v) : value(v) {  // NOLINT(google-explicit-constructor): a constant, as written
        if (Bits < 64 && (v >> (Bits % 64)) != 0) ConstantTooWideForItsField();
    }
};

// The bits High:Low of the register Reg (of Width bits).
template <class Reg, unsigned Width, unsigned High, unsigned Low>
struct FieldOf {
    static_assert(High >= Low && High < Width, "a field lies within its register");
    using Word = typename WordFor<Width>::Type;
    static constexpr unsigned kHigh = High;
    static constexpr unsigned kLow = Low;
    static constexpr unsigned kBits = High - Low + 1;
    static constexpr Word kMask = static_cast<Word>((~Word{0} >> (sizeof(Word) * 8 - kBits)) << Low);
    // The largest value the field holds.
    static constexpr Word kOnes = static_cast<Word>(kMask >> Low);

    // The field set to a constant that fits it.
    constexpr Value<Reg> operator()(Fits<kBits> v) const { return {kMask, static_cast<Word>(v.value << Low)}; }
    // The field set to the low bits of a value known only at run time (the
    // bits beyond the field are dropped, by name).
    constexpr Value<Reg> Masked(Word v) const { return {kMask, static_cast<Word>((v << Low) & kMask)}; }
    // The low bits of value ORed into the field, its other bits kept.
    constexpr Value<Reg> OrMasked(Word v) const { return {0, static_cast<Word>((v << Low) & kMask)}; }
    // The field with every bit set, or cleared.
    constexpr Value<Reg> Ones() const { return {kMask, kMask}; }
    constexpr Value<Reg> Zero() const { return {kMask, 0}; }
    // A one-bit field set when on, cleared otherwise.
    constexpr Value<Reg> When(bool on) const {
        static_assert(kBits == 1, "When names a one-bit field");
        return {kMask, on ? kMask : Word{0}};
    }
    // The field's value in a value of the whole register.
    constexpr Word Of(Word registerValue) const { return static_cast<Word>((registerValue & kMask) >> Low); }
};

// A field of at most eight bits named in a table row, to be used at run time:
// its low bit and its all-ones value, two bytes.
struct PackedField {
    uint8_t low;
    uint8_t ones;

    template <class Reg, unsigned W, unsigned H, unsigned L>
    static constexpr PackedField Of(FieldOf<Reg, W, H, L>) {
        static_assert(H - L < 8 && W <= 32, "a field of at most eight bits of a register of at most 32");
        return {static_cast<uint8_t>(L), static_cast<uint8_t>(FieldOf<Reg, W, H, L>::kOnes)};
    }
    constexpr uint32_t Mask() const { return static_cast<uint32_t>(ones) << low; }
    // The field's value in a value of the whole register.
    constexpr uint32_t Of(uint32_t registerValue) const { return (registerValue >> low) & ones; }
    // The register value with the field assigned the low bits of value.
    constexpr uint32_t Assign(uint32_t registerValue, uint32_t value) const {
        return (registerValue & ~Mask()) | (value & ones) << low;
    }
};

// Bits of a register without fields that a fixed sequence changes as the
// platform's tables give them, as a mask over the register: the masks are
// data of the sequence there, not fields.
template <class Reg>
constexpr Value<Reg> TableBits(typename Reg::Word clear, typename Reg::Word set) {
    return {clear, set};
}

// A part of a register the phases change that the map's fields do not name
// on their own (the trace names the field around it). Only in regs/.
#define LINKINIT_REGS_PART(reg, name, high, low) \
    inline constexpr ::linkinit::regs::FieldOf<reg, reg::kWidth, high, low> reg##name {}

}  // namespace linkinit::regs

// ---- The firmware's view of a list: one struct per register ----

#define LINKINIT_REGS_FIELD(name, high_, low_) \
    static constexpr ::linkinit::regs::FieldOf<Self, kWidth, high_, low_> name{};
// What every register's struct holds: its function's tag, its word, its
// width, where it sits (offset, stride between copies, or its socket and hub
// offsets) and the whole register as one field; then its fields (last: once
// expanded, they hold commas).
#define LINKINIT_REGS_STRUCT(name_, width, portOffsets, where, ...)                            \
    struct name_ {                                                                             \
        using Self = name_;                                                                    \
        using Function = FunctionTag;                                                          \
        using Word = ::linkinit::regs::WordFor<width>::Type;                                   \
        static constexpr uint8_t kWidth = width;                                               \
        static constexpr bool kPortOffsets = portOffsets;                                      \
        where static constexpr ::linkinit::regs::FieldOf<Self, kWidth, kWidth - 1, 0> Whole{}; \
        __VA_ARGS__                                                                            \
    };
#define LINKINIT_REGS_REGISTER(name_, width, offset, fields)                              \
    LINKINIT_REGS_STRUCT(name_, width, false, static constexpr uint16_t kOffset = offset; \
                         static constexpr uint16_t kStride = 0;, fields)
#define LINKINIT_REGS_INDEXED(name_, width, offset, stride, fields)                       \
    LINKINIT_REGS_STRUCT(name_, width, false, static constexpr uint16_t kOffset = offset; \
                         static constexpr uint16_t kStride = stride;, fields)
#define LINKINIT_REGS_PORT(name_, width, socketOffset, hubOffset, choice, fields)                      \
    LINKINIT_REGS_STRUCT(name_, width, true, static constexpr uint16_t kSocketOffset = socketOffset;   \
                         static constexpr uint16_t kHubOffset = hubOffset;                             \
                         static constexpr ::linkinit::regs::Choice kChoice = ::linkinit::regs::choice; \
                         static constexpr uint16_t kStride = 0;, fields)

// Defines the structs of a list of R and I rows, and of one of D rows, as
// registers of the function whose tag is given (regs/functions.h).
#define LINKINIT_REGS_DEFINE(list, tag)                                          \
    inline namespace list##_registers {                                          \
        using FunctionTag = tag;                                                 \
        list(LINKINIT_REGS_REGISTER, LINKINIT_REGS_INDEXED, LINKINIT_REGS_FIELD) \
    }
#define LINKINIT_REGS_DEFINE_PORT(list, tag)          \
    inline namespace list##_registers {               \
        using FunctionTag = tag;                      \
        list(LINKINIT_REGS_PORT, LINKINIT_REGS_FIELD) \
    }

#endif
