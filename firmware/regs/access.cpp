#include "regs/access.h"

namespace linkinit::regs {

bool SetIfClear(ConfigFunction f, Field field, uint32_t set) {
    const uint32_t value = Read32(f, field.offset);
    if ((value & field.Mask()) != 0) return false;
    Write32(f, field.offset, value | set);
    return true;
}

bool ClearIfSet(ConfigFunction f, Field field, uint32_t clear) {
    const uint32_t value = Read32(f, field.offset);
    if ((value & field.Mask()) == 0) return false;
    Write32(f, field.offset, value & ~clear);
    return true;
}

void Apply(ConfigFunction f, const Change* rows, unsigned count) {
    for (const Change* row = rows; row != rows + count; ++row) {
        const bool whole = row->clear == kWhole;
        switch (row->width) {
            case 8:
                if (whole)
                    Write8(f, row->offset, static_cast<uint8_t>(row->set));
                else
                    linkinit::Update8(f, row->offset, static_cast<uint8_t>(row->clear), static_cast<uint8_t>(row->set));
                break;
            case 16:
                if (whole)
                    Write16(f, row->offset, static_cast<uint16_t>(row->set));
                else
                    linkinit::Update16(f, row->offset, static_cast<uint16_t>(row->clear),
                                       static_cast<uint16_t>(row->set));
                break;
            default:
                if (whole)
                    Write32(f, row->offset, row->set);
                else
                    linkinit::Update32(f, row->offset, row->clear, row->set);
                break;
        }
    }
}

}  // namespace linkinit::regs
