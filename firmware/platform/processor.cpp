/*
 * Finds which of two sockets the running processor sits in from its local APIC ID, and passes port
 * writes and fills to the back end.
 */
#include "platform/processor.h"

#include "platform/backend.h"

namespace linkinit {
namespace {

constexpr uint32_t kApicBaseMsr = 0x1B;
constexpr uint32_t kApicGlobalEnable = 1u << 11;
constexpr uint32_t kApicBaseMask = 0xFFFFF000;
constexpr uint32_t kApicIdOffset = 0x20;
constexpr uint32_t kTopologyLeaf = 0xB;
constexpr uint32_t kCoreLevel = 1;

}  // namespace

uint32_t LocalApicIdRegister() {
    const uint64_t msr = backend::ReadMsr(kApicBaseMsr);
    const uint32_t low = static_cast<uint32_t>(msr);
    if ((low & kApicGlobalEnable) == 0) {
        backend::WriteMsr(kApicBaseMsr, (msr & 0xFFFFFFFF00000000ull) | (low | kApicGlobalEnable));
    }
    // low may predate the enable write, but the mask drops bit 11 along with the other low bits.
    return backend::MmioRead32((low & kApicBaseMask) + kApicIdOffset);
}

uint8_t BootSocketIndex() {
    const uint32_t id = LocalApicIdRegister();
    const uint32_t shift = backend::Cpuid(kTopologyLeaf, kCoreLevel).eax & 0x1F;
    // The APIC ID is in bits 31:24; the shift removes the bits below the package number. ID 0x20
    // with shift 5 gives socket 1.
    return static_cast<uint8_t>(((id >> 24) >> shift) & 1);
}

void PortWrite8(uint16_t port, uint8_t value) { backend::PortOut8(port, value); }

void Fill(void* destination, uint32_t value, uint32_t count, uint8_t unit) {
    backend::StringFill(destination, value, count, unit);
}

}  // namespace linkinit
