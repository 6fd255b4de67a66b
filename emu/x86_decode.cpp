#include "emu/x86_decode.h"

#include <algorithm>

namespace emu {
namespace {

constexpr int kEsp = 4;  // register number of ESP (and of SP, AH)

class Reader {
public:
    Reader(const std::uint8_t* bytes, std::size_t available)
        : bytes_(bytes), size_(std::min<std::size_t>(available, 15)) {}
    std::uint8_t Byte() {
        if (at_ >= size_) {
            ok_ = false;
            return 0;
        }
        return bytes_[at_++];
    }
    // A little-endian immediate of 1, 2 or 4 bytes, sign-extended.
    std::int32_t Imm(std::size_t n) {
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < n; ++i) v |= static_cast<std::uint32_t>(Byte()) << (8 * i);
        if (n == 1) return static_cast<std::int8_t>(v);
        if (n == 2) return static_cast<std::int16_t>(v);
        return static_cast<std::int32_t>(v);
    }
    std::size_t At() const { return at_; }
    bool Ok() const { return ok_; }

private:
    const std::uint8_t* bytes_;
    std::size_t size_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

struct ModRM {
    int mod = 0, reg = 0, rm = 0;
    // With mod below 3 the operand is in memory and rm 4 announces a SIB byte, so both fields must
    // be tested.
    bool EspRegister() const { return mod == 3 && rm == kEsp; }
};

// The ModRM byte with its SIB byte and displacement, 32-bit addressing.
ModRM ReadModRM(Reader& r) {
    const std::uint8_t b = r.Byte();
    ModRM m{b >> 6, (b >> 3) & 7, b & 7};
    if (m.mod == 3) return m;
    if (m.rm == 4) {
        const std::uint8_t sib = r.Byte();
        // SIB base 5 under mod 0 means a 32-bit displacement instead of a base register. For 8D 44
        // 24 08, ModRM 44 has mod 1 and rm 4, so the SIB byte 24 and one displacement byte follow:
        // four bytes in all.
        if ((sib & 7) == 5 && m.mod == 0) r.Imm(4);
    } else if (m.mod == 0 && m.rm == 5) {
        r.Imm(4);
    }
    if (m.mod == 1) r.Imm(1);
    if (m.mod == 2) r.Imm(4);
    return m;
}

}  // namespace

DecodedInsn DecodeInsn(const std::uint8_t* bytes, std::size_t available) {
    Reader r(bytes, available);
    bool op16 = false, rep = false;
    std::uint8_t b = 0;
    for (;;) {
        b = r.Byte();
        if (b == 0x66)
            op16 = true;
        else if (b == 0xF2 || b == 0xF3)
            rep = true;
        else
            break;
    }
    const bool prefixed = r.At() > 1;
    const std::size_t immz = op16 ? 2 : 4;
    const std::int32_t word = op16 ? 2 : 4;  // what push and pop move

    DecodedInsn d;
    d.kind = InsnKind::kPlain;
    bool ok = true;
    const auto unsupported = [&] { ok = false; };
    const auto esp_unknown = [&] { d.esp_known = false; };
    const auto esp_adds = [&](std::int32_t delta) { d.esp_delta = delta; };
    // A write of a 16- or 32-bit register: to SP or ESP, a change known only when it runs.
    const auto writes = [&](int reg) {
        if (reg == kEsp) esp_unknown();
    };
    const auto special = [&](InsnKind kind) {
        if (prefixed) unsupported();
        d.kind = kind;
    };

    if (b < 0x40 && b != 0x0F) {
        const int form = b & 7, op = b >> 3;  // op 7 is cmp, which writes nothing
        switch (form) {
            case 0:
            case 2:
                ReadModRM(r);
                break;
            case 1:
                if (ReadModRM(r).EspRegister() && op != 7) esp_unknown();
                break;
            case 3:
                if (const ModRM m = ReadModRM(r); op != 7) writes(m.reg);
                break;
            case 4:
                r.Imm(1);
                break;
            case 5:
                r.Imm(immz);
                break;
            default:
                unsupported();
                break;  // segment pushes and prefixes, decimal adjustments
        }
    } else if (b >= 0x40 && b <= 0x4F) {  // inc, dec
        if ((b & 7) == kEsp) {
            if (op16)
                esp_unknown();
            else
                esp_adds(b < 0x48 ? 1 : -1);
        }
    } else if (b >= 0x50 && b <= 0x57) {
        esp_adds(-word);
    } else if (b >= 0x58 && b <= 0x5F) {
        if (b == 0x5C)
            esp_unknown();
        else
            esp_adds(word);
    } else if (b >= 0x70 && b <= 0x7F) {
        if (op16) unsupported();
        r.Imm(1);
    } else if (b >= 0x91 && b <= 0x97) {  // xchg eax, reg
        if (b == 0x94) esp_unknown();
    } else if (IsMemoryStringOpcode(b)) {
        d.kind = InsnKind::kString;
    } else if (b >= 0xB0 && b <= 0xB7) {
        r.Imm(1);
    } else if (b >= 0xB8 && b <= 0xBF) {
        r.Imm(immz);
        if (b == 0xBC) esp_unknown();
    } else if (b == 0x0F) {
        const std::uint8_t b2 = r.Byte();
        if (b2 == 0x1F) {
            if (ReadModRM(r).reg != 0) unsupported();
        } else if (b2 == 0x30) {
            special(InsnKind::kWrmsr);
        } else if (b2 == 0x32) {
            special(InsnKind::kRdmsr);
        } else if (b2 == 0xA2) {
            special(InsnKind::kCpuid);
        } else if ((b2 >= 0x40 && b2 <= 0x4F) || b2 == 0xAF || b2 == 0xB6 || b2 == 0xB7 || b2 == 0xBC || b2 == 0xBD ||
                   b2 == 0xBE || b2 == 0xBF) {  // cmov, imul, movzx, bsf, bsr, movsx
            writes(ReadModRM(r).reg);
        } else if (b2 >= 0x80 && b2 <= 0x8F) {
            if (op16) unsupported();
            r.Imm(4);
        } else if (b2 >= 0x90 && b2 <= 0x9F) {  // setcc
            ReadModRM(r);
        } else if (b2 == 0xA3) {  // bt
            ReadModRM(r);
        } else if (b2 == 0xAB || b2 == 0xB3 || b2 == 0xBB || b2 == 0xA5 || b2 == 0xAD) {  // bts btr btc shld shrd
            if (ReadModRM(r).EspRegister()) esp_unknown();
        } else if (b2 == 0xA4 || b2 == 0xAC) {  // shld, shrd with a count
            if (ReadModRM(r).EspRegister()) esp_unknown();
            r.Imm(1);
        } else if (b2 == 0xBA) {  // bt bts btr btc with a bit number
            const ModRM m = ReadModRM(r);
            r.Imm(1);
            if (m.reg < 4) unsupported();
            if (m.reg > 4 && m.EspRegister()) esp_unknown();
        } else if (b2 >= 0xC8 && b2 <= 0xCF) {  // bswap
            if (b2 == 0xCC) esp_unknown();
        } else {
            unsupported();
        }
    } else {
        switch (b) {
            case 0x68:
                r.Imm(immz);
                esp_adds(-word);
                break;
            case 0x6A:
                r.Imm(1);
                esp_adds(-word);
                break;
            case 0x69:
                writes(ReadModRM(r).reg);
                r.Imm(immz);
                break;
            case 0x6B:
                writes(ReadModRM(r).reg);
                r.Imm(1);
                break;
            case 0x80:
                ReadModRM(r);
                r.Imm(1);
                break;
            case 0x81:
            case 0x83: {
                const ModRM m = ReadModRM(r);
                const std::int32_t imm = r.Imm(b == 0x81 ? immz : 1);
                if (!m.EspRegister() || m.reg == 7) break;
                if (!op16 && m.reg == 0)
                    esp_adds(imm);  // add esp, imm
                else if (!op16 && m.reg == 5)
                    esp_adds(static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(imm)));  // sub esp, imm
                else
                    esp_unknown();
                break;
            }
            case 0x84:
            case 0x85:
            case 0x88:
            case 0x8A:
                ReadModRM(r);
                break;
            case 0x86:
            case 0x87: {  // xchg with memory is atomic: only the register form
                const ModRM m = ReadModRM(r);
                if (m.mod != 3) unsupported();
                if (b == 0x87 && (m.reg == kEsp || m.rm == kEsp)) esp_unknown();
                break;
            }
            case 0x89:
                if (ReadModRM(r).EspRegister()) esp_unknown();
                break;
            case 0x8B:
                writes(ReadModRM(r).reg);
                break;
            case 0x8D: {
                const ModRM m = ReadModRM(r);
                if (m.mod == 3) unsupported();
                writes(m.reg);
                break;
            }
            case 0x8F: {
                const ModRM m = ReadModRM(r);
                if (m.reg != 0) unsupported();
                if (m.EspRegister())
                    esp_unknown();
                else
                    esp_adds(word);
                break;
            }
            case 0x90:
            case 0x98:
            case 0x99:
            case 0x9E:
            case 0x9F:
                break;
            case 0x9C:
                esp_adds(-word);
                break;
            case 0x9D:
                d.kind = InsnKind::kPopf;
                esp_adds(word);
                break;
            case 0xA0:
            case 0xA1:
            case 0xA2:
            case 0xA3:
                r.Imm(4);
                break;
            case 0xA8:
                r.Imm(1);
                break;
            case 0xA9:
                r.Imm(immz);
                break;
            case 0xC0:
            case 0xC1: {
                const ModRM m = ReadModRM(r);
                r.Imm(1);
                if (m.reg == 6) unsupported();
                if (b == 0xC1 && m.EspRegister()) esp_unknown();
                break;
            }
            case 0xC2:
                if (op16) unsupported();
                esp_adds(4 + (r.Imm(2) & 0xFFFF));
                break;
            case 0xC3:
                if (op16) unsupported();
                esp_adds(4);
                break;
            case 0xC6:
            case 0xC7: {
                const ModRM m = ReadModRM(r);
                r.Imm(b == 0xC6 ? 1 : immz);
                if (m.reg != 0) unsupported();
                if (b == 0xC7 && m.EspRegister()) esp_unknown();
                break;
            }
            case 0xC9:
                esp_unknown();
                break;  // leave
            case 0xD0:
            case 0xD1:
            case 0xD2:
            case 0xD3: {
                const ModRM m = ReadModRM(r);
                if (m.reg == 6) unsupported();
                if ((b & 1) && m.EspRegister()) esp_unknown();
                break;
            }
            case 0xE0:
            case 0xE1:
            case 0xE2:
            case 0xE3:
                if (op16) unsupported();
                r.Imm(1);
                break;
            case 0xE4:
            case 0xE5:
            case 0xE7:
                r.Imm(1);
                special(InsnKind::kRefusedPort);
                break;
            case 0xE6:
                r.Imm(1);
                special(InsnKind::kOut);
                break;
            case 0xEC:
            case 0xED:
            case 0xEF:
                special(InsnKind::kRefusedPort);
                break;
            case 0xEE:
                special(InsnKind::kOut);
                break;
            case 0xE8:
                if (op16) unsupported();
                r.Imm(4);
                esp_adds(-4);
                break;
            case 0xE9:
                if (op16) unsupported();
                r.Imm(4);
                break;
            case 0xEB:
                if (op16) unsupported();
                if (r.Imm(1) == -2 && !prefixed) d.kind = InsnKind::kJmpSelf;
                break;
            case 0xF4:
                special(InsnKind::kHlt);
                break;
            case 0xF5:
            case 0xF8:
            case 0xF9:
            case 0xFC:
            case 0xFD:
                break;
            case 0xF6:
            case 0xF7: {
                const ModRM m = ReadModRM(r);
                if (m.reg == 0) r.Imm(b == 0xF6 ? 1 : immz);
                if (m.reg == 1) unsupported();
                if (b == 0xF7 && (m.reg == 2 || m.reg == 3) && m.EspRegister()) esp_unknown();  // not, neg
                break;
            }
            case 0xFE:
                if (ReadModRM(r).reg > 1) unsupported();
                break;
            case 0xFF: {
                const ModRM m = ReadModRM(r);
                switch (m.reg) {
                    case 0:
                    case 1:  // inc, dec
                        if (!m.EspRegister()) break;
                        if (op16)
                            esp_unknown();
                        else
                            esp_adds(m.reg == 0 ? 1 : -1);
                        break;
                    case 2:
                        if (op16) unsupported();
                        esp_adds(-4);
                        break;  // call
                    case 4:
                        if (op16) unsupported();
                        break;  // jmp
                    case 6:
                        esp_adds(-word);
                        break;  // push
                    default:
                        unsupported();
                        break;
                }
                break;
            }
            default:
                unsupported();
                break;
        }
    }
    if (rep && d.kind != InsnKind::kString) unsupported();
    if (!ok || !r.Ok()) return {};
    d.length = static_cast<std::uint8_t>(r.At());
    return d;
}

}  // namespace emu
