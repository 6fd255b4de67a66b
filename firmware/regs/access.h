// Register accesses by register and field, through the configuration
// accessors: the one way a phase reads, writes or changes a register.
//
//   regs::Read(f, Reg::Field)             the field's value (one read)
//   regs::Read(f, Reg::Whole)             the whole register
//   regs::Write(f, Reg::A(1) + Reg::B(2)) one write: the fields' values, every other bit 0
//   regs::Modify(f, Reg::A(1) + Reg::B(x)) one read and one write: the fields changed, the rest kept
//
// f is a Function of the kind the register lives in (regs/functions.h); a
// register with two copies takes the copy, regs::Copy{i}, and a register at
// one offset on socket ports and another on hub ports takes which, as a bool
// (true: the hub's offset), before the value. Each lowers to the width's one
// access or to the one out-of-line update helper of the width.
#ifndef LINKINIT_REGS_ACCESS_H
#define LINKINIT_REGS_ACCESS_H

#include <stdint.h>

#include "platform/config_access.h"
#include "regs/functions.h"
#include "regs/register.h"

namespace linkinit::regs {

template <class A, class B>
struct SameType {
    static constexpr bool kValue = false;
};
template <class A>
struct SameType<A, A> {
    static constexpr bool kValue = true;
};

// A register of Reg can be reached on a function of the kind Tag.
template <class Reg, class Tag>
constexpr bool kLivesIn =
    SameType<typename Reg::Function, Tag>::kValue || SameType<typename Reg::Function, AnyFunction>::kValue;

// The copy of a register with one copy per port (an I row).
struct Copy {
    unsigned index;
};

namespace detail {

template <class Reg>
constexpr uint32_t OffsetOf() {
    static_assert(!Reg::kPortOffsets, "a register with a socket and a hub offset needs the choice of offset");
    static_assert(Reg::kStride == 0, "a register with copies needs the copy (regs::Copy)");
    return Reg::kOffset;
}
template <class Reg>
constexpr uint32_t OffsetOf(Copy copy) {
    static_assert(Reg::kStride != 0, "only a register with copies takes a copy");
    return Reg::kOffset + copy.index * Reg::kStride;
}
template <class Reg>
constexpr uint32_t OffsetOf(bool hubOffsets) {
    static_assert(Reg::kPortOffsets, "only a register with a socket and a hub offset takes the choice");
    return hubOffsets ? Reg::kHubOffset : Reg::kSocketOffset;
}

template <class Reg, class Tag>
[[gnu::always_inline]] inline typename Reg::Word ReadAt(Function<Tag> f, uint32_t offset) {
    static_assert(kLivesIn<Reg, Tag>, "the register lives in a function of another kind");
    if constexpr (Reg::kWidth == 64) {
        return Read64(Untyped(f), offset);
    } else if constexpr (Reg::kWidth == 16) {
        return Read16(Untyped(f), offset);
    } else if constexpr (Reg::kWidth == 8) {
        return Read8(Untyped(f), offset);
    } else {
        return Read32(Untyped(f), offset);
    }
}

template <class Reg, class Tag>
[[gnu::always_inline]] inline void WriteAt(Function<Tag> f, uint32_t offset, typename Reg::Word value) {
    static_assert(kLivesIn<Reg, Tag>, "the register lives in a function of another kind");
    if constexpr (Reg::kWidth == 64) {
        Write64(Untyped(f), offset, static_cast<uint32_t>(value), static_cast<uint32_t>(value >> 32));
    } else if constexpr (Reg::kWidth == 16) {
        Write16(Untyped(f), offset, static_cast<uint16_t>(value));
    } else if constexpr (Reg::kWidth == 8) {
        Write8(Untyped(f), offset, static_cast<uint8_t>(value));
    } else {
        Write32(Untyped(f), offset, value);
    }
}

template <class Reg, class Tag>
[[gnu::always_inline]] inline typename Reg::Word ModifyAt(Function<Tag> f, uint32_t offset, Value<Reg> v) {
    static_assert(kLivesIn<Reg, Tag>, "the register lives in a function of another kind");
    if constexpr (Reg::kWidth == 64) {
        return Update64(Untyped(f), offset, v.clear, v.set);
    } else if constexpr (Reg::kWidth == 16) {
        return UpdateAt16(f.base + offset, static_cast<uint16_t>(v.clear), static_cast<uint16_t>(v.set));
    } else if constexpr (Reg::kWidth == 8) {
        return UpdateAt8(f.base + offset, static_cast<uint8_t>(v.clear), static_cast<uint8_t>(v.set));
    } else {
        return UpdateAt32(f.base + offset, v.clear, v.set);
    }
}

}  // namespace detail

// ---- Reads: the field's value, or the whole register by Reg::Whole ----
template <class Tag, class Reg, unsigned W, unsigned H, unsigned L>
[[gnu::always_inline]] inline typename Reg::Word Read(Function<Tag> f, FieldOf<Reg, W, H, L> field) {
    return field.Of(detail::ReadAt<Reg>(f, detail::OffsetOf<Reg>()));
}
template <class Tag, class Reg, unsigned W, unsigned H, unsigned L>
[[gnu::always_inline]] inline typename Reg::Word Read(Function<Tag> f, Copy copy, FieldOf<Reg, W, H, L> field) {
    return field.Of(detail::ReadAt<Reg>(f, detail::OffsetOf<Reg>(copy)));
}
template <class Tag, class Reg, unsigned W, unsigned H, unsigned L>
[[gnu::always_inline]] inline typename Reg::Word Read(Function<Tag> f, bool hubOffsets, FieldOf<Reg, W, H, L> field) {
    return field.Of(detail::ReadAt<Reg>(f, detail::OffsetOf<Reg>(hubOffsets)));
}

// The register's value with only the bits of the given fields kept (each
// field where the register holds it): reads several fields at once.
template <class Tag, class Reg>
[[gnu::always_inline]] inline typename Reg::Word ReadFields(Function<Tag> f, Value<Reg> fields) {
    return static_cast<typename Reg::Word>(detail::ReadAt<Reg>(f, detail::OffsetOf<Reg>()) & fields.clear);
}

// Dword i of a run of 32-bit registers that follow each other from First on
// (the caller asserts the run): for a loop over registers that a record
// stores in the same order.
template <class First, class Tag>
[[gnu::always_inline]] inline uint32_t ReadDwordOfRun(Function<Tag> f, unsigned i) {
    static_assert(kLivesIn<First, Tag> && First::kWidth == 32, "a run of 32-bit registers of f");
    return Read32(Untyped(f), detail::OffsetOf<First>() + i * 4);
}

// ---- Writes: the value's fields, every other bit of the register 0 ----
template <class Tag, class Reg>
[[gnu::always_inline]] inline void Write(Function<Tag> f, Value<Reg> v) {
    detail::WriteAt<Reg>(f, detail::OffsetOf<Reg>(), v.set);
}
template <class Tag, class Reg>
[[gnu::always_inline]] inline void Write(Function<Tag> f, Copy copy, Value<Reg> v) {
    detail::WriteAt<Reg>(f, detail::OffsetOf<Reg>(copy), v.set);
}
template <class Tag, class Reg>
[[gnu::always_inline]] inline void Write(Function<Tag> f, bool hubOffsets, Value<Reg> v) {
    detail::WriteAt<Reg>(f, detail::OffsetOf<Reg>(hubOffsets), v.set);
}

// The register value old, as the caller read it, written back with the
// value's fields changed: a change whose read is already made.
template <class Tag, class Reg>
[[gnu::always_inline]] inline void WriteOver(Function<Tag> f, typename Reg::Word old, Value<Reg> v) {
    detail::WriteAt<Reg>(f, detail::OffsetOf<Reg>(), v.In(old));
}
template <class Tag, class Reg>
[[gnu::always_inline]] inline void WriteOver(Function<Tag> f, bool hubOffsets, typename Reg::Word old, Value<Reg> v) {
    detail::WriteAt<Reg>(f, detail::OffsetOf<Reg>(hubOffsets), v.In(old));
}

// The register value old, as the caller read it, written back with the
// field's bits inverted.
template <class Tag, class Reg, unsigned W, unsigned H, unsigned L>
[[gnu::always_inline]] inline void WriteFlipped(Function<Tag> f, typename Reg::Word old, FieldOf<Reg, W, H, L> field) {
    detail::WriteAt<Reg>(f, detail::OffsetOf<Reg>(), static_cast<typename Reg::Word>(old ^ field.kMask));
}
template <class Tag, class Reg, unsigned W, unsigned H, unsigned L>
[[gnu::always_inline]] inline void WriteFlipped(Function<Tag> f, bool hubOffsets, typename Reg::Word old,
                                                FieldOf<Reg, W, H, L> field) {
    detail::WriteAt<Reg>(f, detail::OffsetOf<Reg>(hubOffsets), static_cast<typename Reg::Word>(old ^ field.kMask));
}

// ---- Changes: one read and one write; returns the value written ----
template <class Tag, class Reg>
[[gnu::always_inline]] inline typename Reg::Word Modify(Function<Tag> f, Value<Reg> v) {
    return detail::ModifyAt<Reg>(f, detail::OffsetOf<Reg>(), v);
}
template <class Tag, class Reg>
[[gnu::always_inline]] inline typename Reg::Word Modify(Function<Tag> f, Copy copy, Value<Reg> v) {
    return detail::ModifyAt<Reg>(f, detail::OffsetOf<Reg>(copy), v);
}
template <class Tag, class Reg>
[[gnu::always_inline]] inline typename Reg::Word Modify(Function<Tag> f, bool hubOffsets, Value<Reg> v) {
    return detail::ModifyAt<Reg>(f, detail::OffsetOf<Reg>(hubOffsets), v);
}

// As Modify, with the read and the write in the caller rather than in the
// update helper: for a register changed from very few sites that run very
// often (the progress report), where the call costs more than it saves.
template <class Tag, class Reg>
[[gnu::always_inline]] inline typename Reg::Word ModifyInline(Function<Tag> f, Value<Reg> v) {
    const uint32_t offset = detail::OffsetOf<Reg>();
    const typename Reg::Word value = v.In(detail::ReadAt<Reg>(f, offset));
    detail::WriteAt<Reg>(f, offset, value);
    return value;
}

// The value with the bits of set added, written back only when the field
// read all clear; true when it wrote. One read, at most one write.
bool SetIfClear(ConfigFunction f, uint32_t offset, uint32_t field, uint32_t set);
template <class Tag, class Reg, unsigned W, unsigned H, unsigned L>
[[gnu::always_inline]] inline bool SetIfClear(Function<Tag> f, FieldOf<Reg, W, H, L> field, Value<Reg> v) {
    static_assert(kLivesIn<Reg, Tag> && Reg::kWidth == 32, "a 32-bit register of the function");
    return SetIfClear(Untyped(f), detail::OffsetOf<Reg>(), field.kMask, v.set);
}

// ---- A register named in a table row: its offset in a function of the kind ----

template <class Tag>
struct Offset {
    uint16_t value;
};
template <class Reg>
constexpr Offset<typename Reg::Function> OffsetIn(bool hubOffsets) {
    return {static_cast<uint16_t>(detail::OffsetOf<Reg>(hubOffsets))};
}
template <class Reg>
constexpr Offset<typename Reg::Function> OffsetIn() {
    return {static_cast<uint16_t>(detail::OffsetOf<Reg>())};
}
// The 32-bit register the row names.
template <class Tag>
[[gnu::always_inline]] inline uint32_t ReadNamed(Function<Tag> f, Offset<Tag> at) {
    return linkinit::Read32(Untyped(f), at.value);
}
template <class Tag>
[[gnu::always_inline]] inline void WriteNamed(Function<Tag> f, Offset<Tag> at, uint32_t value) {
    linkinit::Write32(Untyped(f), at.value, value);
}

// A register a table row names by its offset in the function (a byte or word
// register of the kind Tag; the row's maker takes the offset from the
// register), changed by the width's one update.
template <class Tag>
[[gnu::always_inline]] inline uint8_t ModifyNamed8(Function<Tag> f, uint32_t offset, uint8_t clear, uint8_t set) {
    return UpdateAt8(f.base + offset, clear, set);
}
template <class Tag>
[[gnu::always_inline]] inline uint16_t ModifyNamed16(Function<Tag> f, uint32_t offset, uint16_t clear, uint16_t set) {
    return UpdateAt16(f.base + offset, clear, set);
}

// ---- A register of a fixed function, named among a bus's registers ----

// The register of the function as ConfigAddress places device, function and
// offset (24 bits): added to a bus's base (kBusBase) it gives the register's address.
template <class Reg, class Tag>
constexpr uint32_t BusRegister(FunctionId<Tag> f) {
    static_assert(kLivesIn<Reg, Tag>, "the register lives in a function of another kind");
    return ConfigAddress(0, 0, f.device, f.function, detail::OffsetOf<Reg>());
}
[[gnu::always_inline]] inline void WriteOnBus(Function<WholeBus> bus, uint32_t busRegister, uint32_t value) {
    linkinit::Write32(ConfigFunction{bus.base + busRegister}, 0, value);
}

// A field a table row names (its register's offset and a PackedField) of a
// 32-bit register, assigned the low bits of value in one update; and a
// 64-bit register a row names, changed in one update of both halves.
template <class Tag>
[[gnu::always_inline]] inline uint32_t ModifyNamed32(Function<Tag> f, Offset<Tag> at, PackedField field,
                                                     uint32_t value) {
    return UpdateAt32(f.base + at.value, field.Mask(), field.Assign(0, value));
}
template <class Tag>
[[gnu::always_inline]] inline uint64_t ModifyNamed64(Function<Tag> f, Offset<Tag> at, uint64_t clear, uint64_t set) {
    return Update64(Untyped(f), at.value, clear, set);
}
// SetIfClear of a field a table row names: all its bits set when it reads clear.
template <class Tag>
[[gnu::always_inline]] inline bool SetNamedIfClear(Function<Tag> f, Offset<Tag> at, PackedField field) {
    return SetIfClear(Untyped(f), at.value, field.Mask(), field.Mask());
}

// ---- One byte of a register: the byte that holds the field ----

// The change of the value's bits, made by an access of the field's byte alone.
template <class Tag, class Reg, unsigned W, unsigned H, unsigned L>
[[gnu::always_inline]] inline uint8_t ModifyByte(Function<Tag> f, FieldOf<Reg, W, H, L>, Value<Reg> v) {
    static_assert(kLivesIn<Reg, Tag> && H / 8 == L / 8, "a field within one byte of a register of the function");
    constexpr unsigned kShift = L / 8 * 8;
    return UpdateAt8(f.base + detail::OffsetOf<Reg>() + L / 8, static_cast<uint8_t>(v.clear >> kShift),
                     static_cast<uint8_t>(v.set >> kShift));
}

// ---- One register of one function, its address formed once ----

// For a loop that changes the same register of a few functions again and
// again: the address is formed once per function, each change is one call.
template <class Reg>
struct Located {
    uint32_t address;
};
template <class Reg, class Tag>
[[gnu::always_inline]] inline Located<Reg> Locate(Function<Tag> f, bool hubOffsets) {
    static_assert(kLivesIn<Reg, Tag>, "the register lives in a function of another kind");
    return {f.base + detail::OffsetOf<Reg>(hubOffsets)};
}
template <class Reg, class Tag>
[[gnu::always_inline]] inline Located<Reg> Locate(Function<Tag> f, Copy copy) {
    static_assert(kLivesIn<Reg, Tag>, "the register lives in a function of another kind");
    return {f.base + detail::OffsetOf<Reg>(copy)};
}
template <class Reg>
[[gnu::always_inline]] inline uint32_t Modify(Located<Reg> at, Value<Reg> v) {
    static_assert(Reg::kWidth == 32, "a 32-bit register");
    return UpdateAt32(at.address, v.clear, v.set);
}

// ---- Registers named in one byte: their dword above a base register ----

// The 32-bit registers from Base on, up to 256 dwords above it, each named in
// a table row by one byte: its dword. A register out of reach does not compile.
template <class Base>
struct DwordsFrom {
    using Tag = typename Base::Function;
    template <class Reg>
    static constexpr uint8_t Index() {
        static_assert(kLivesIn<Reg, Tag> && Reg::kWidth == 32, "a 32-bit register of Base's function");
        static_assert(detail::OffsetOf<Reg>() >= detail::OffsetOf<Base>() &&
                          detail::OffsetOf<Reg>() < detail::OffsetOf<Base>() + 256 * 4 &&
                          (detail::OffsetOf<Reg>() - detail::OffsetOf<Base>()) % 4 == 0,
                      "a dword a byte names above Base");
        return static_cast<uint8_t>((detail::OffsetOf<Reg>() - detail::OffsetOf<Base>()) / 4);
    }
    [[gnu::always_inline]] static uint32_t Offset(uint8_t dword) { return detail::OffsetOf<Base>() + dword * 4u; }
    [[gnu::always_inline]] static uint32_t Read(Function<Tag> f, uint8_t dword) {
        return Read32(Untyped(f), Offset(dword));
    }
    [[gnu::always_inline]] static void Write(Function<Tag> f, uint8_t dword, uint32_t value) {
        Write32(Untyped(f), Offset(dword), value);
    }
};

// ---- Fixed sequences without decisions ----

// One row: at offset, a register of width bits gets the bits of clear
// cleared and those of set set, in one read and one write; a row that
// clears every bit (kWhole) is a plain write of set, without the read.
// Made only by Row and WholeRow from a register's values.
#pragma pack(push, 1)
struct Change {
    uint16_t offset;
    uint8_t width;
    uint32_t clear;
    uint32_t set;
};
#pragma pack(pop)
constexpr uint32_t kWhole = 0xFFFFFFFF;

// The value as one read-modify-write row (a register of at most 32 bits).
template <class Reg>
constexpr Change Row(Value<Reg> v) {
    static_assert(Reg::kWidth <= 32, "a row holds a register of at most 32 bits");
    return {static_cast<uint16_t>(detail::OffsetOf<Reg>()), Reg::kWidth, v.clear, v.set};
}
// The row at the register's hub or socket offset.
template <class Reg>
constexpr Change Row(bool hubOffsets, Value<Reg> v) {
    static_assert(Reg::kWidth <= 32, "a row holds a register of at most 32 bits");
    return {static_cast<uint16_t>(detail::OffsetOf<Reg>(hubOffsets)), Reg::kWidth, v.clear, v.set};
}
// The row at copy 0 of a register with copies: rows applied to a copy (CopyOf).
template <class Reg>
constexpr Change Row(Copy copy, Value<Reg> v) {
    static_assert(Reg::kWidth <= 32, "a row holds a register of at most 32 bits");
    return {static_cast<uint16_t>(detail::OffsetOf<Reg>(copy)), Reg::kWidth, v.clear, v.set};
}
// The row changing the value's bits by an access of the field's byte alone,
// at the register's hub or socket offset.
template <class Reg, unsigned W, unsigned H, unsigned L>
constexpr Change ByteRow(bool hubOffsets, FieldOf<Reg, W, H, L>, Value<Reg> v) {
    static_assert(H / 8 == L / 8, "a field within one byte");
    constexpr unsigned kShift = L / 8 * 8;
    return {static_cast<uint16_t>(detail::OffsetOf<Reg>(hubOffsets) + L / 8), 8,
            static_cast<uint8_t>(v.clear >> kShift), static_cast<uint8_t>(v.set >> kShift)};
}

// The whole register written with the value, without a read.
template <class Reg>
constexpr Change WholeRow(Value<Reg> v) {
    Change row = Row(v);
    row.clear = kWhole;
    return row;
}
template <class Reg>
constexpr Change WholeRow(Copy copy, Value<Reg> v) {
    Change row = Row(copy, v);
    row.clear = kWhole;
    return row;
}

// The rows in order.
LINKINIT_CALLEE_POPS void Apply(ConfigFunction f, const Change* rows, unsigned count);
template <class Tag, unsigned N>
void Apply(Function<Tag> f, const Change (&rows)[N]) {
    Apply(Untyped(f), rows, N);
}

// The function as the registers of copy `copy` see it, for rows written at
// copy 0 of registers with copies (every register of the rows has Reg's
// stride: the caller asserts it).
template <class Reg, class Tag>
[[gnu::always_inline]] inline Function<Tag> CopyOf(Function<Tag> f, unsigned copy) {
    static_assert(kLivesIn<Reg, Tag> && Reg::kStride != 0, "a register with copies in the function");
    return Function<Tag>{f.base + copy * Reg::kStride};
}

}  // namespace linkinit::regs

#endif
