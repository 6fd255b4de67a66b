#include "regs/access.h"

namespace linkinit::regs {

bool SetIfClear(ConfigFunction f, uint32_t offset, uint32_t field, uint32_t set) {
    const uint32_t value = Read32(f, offset);
    if ((value & field) != 0) return false;
    Write32(f, offset, value | set);
    return true;
}

void Apply(ConfigFunction f, const Change* rows, unsigned count) {
    for (const Change* row = rows; row != rows + count; ++row) {
        // The row's register as one address; a whole row is written without a read.
        const ConfigFunction at{f.base + row->offset};
        const bool whole = row->clear == kWhole;
        const uint32_t clear = row->clear, set = row->set;
        switch (row->width) {
            case 8:
                if (whole) {
                    Write8(at, 0, static_cast<uint8_t>(set));
                } else {
                    UpdateAt8(at.base, static_cast<uint8_t>(clear), static_cast<uint8_t>(set));
                }
                break;
            case 16:
                if (whole) {
                    Write16(at, 0, static_cast<uint16_t>(set));
                } else {
                    UpdateAt16(at.base, static_cast<uint16_t>(clear), static_cast<uint16_t>(set));
                }
                break;
            default:
                if (whole) {
                    Write32(at, 0, set);
                } else {
                    UpdateAt32(at.base, clear, set);
                }
                break;
        }
    }
}

}  // namespace linkinit::regs
