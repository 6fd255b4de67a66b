/*
 * Writes registers at a given width, or switches bits after a read and returns whether it wrote.
 */
#include "link_layer/register_access.h"

namespace linkinit {

void WriteSized(ConfigFunction f, const SizedWrite& w) {
    switch (w.width) {
        case 8: Write8(f, w.offset, static_cast<uint8_t>(w.value)); break;
        case 16: Write16(f, w.offset, static_cast<uint16_t>(w.value)); break;
        default: Write32(f, w.offset, w.value); break;
    }
}

bool SetIfClear(ConfigFunction f, uint32_t offset, uint32_t bit, uint32_t set) {
    const uint32_t value = Read32(f, offset);
    // Only bit decides: when it reads set, other bits of set that are missing stay missing.
    if ((value & bit) != 0) return false;
    Write32(f, offset, value | set);
    return true;
}

bool ClearIfSet(ConfigFunction f, uint32_t offset, uint32_t bit, uint32_t clear) {
    const uint32_t value = Read32(f, offset);
    if ((value & bit) == 0) return false;
    // bit itself goes off only if clear includes it.
    Write32(f, offset, value & ~clear);
    return true;
}

}  // namespace linkinit
