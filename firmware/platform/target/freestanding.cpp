// The few helpers a freestanding compiler may call on its own.
#include <stddef.h>
#include <stdint.h>

extern "C" {

void* memset(void* destination, int value, size_t count) {
    void* d = destination;
    __asm__ volatile("pushfl\n\tcld\n\trep stosb\n\tpopfl" : "+D"(d), "+c"(count) : "a"(value) : "memory", "cc");
    return destination;
}

void* memcpy(void* destination, const void* source, size_t count) {
    void* d = destination;
    const void* s = source;
    __asm__ volatile("pushfl\n\tcld\n\trep movsb\n\tpopfl" : "+D"(d), "+S"(s), "+c"(count) : : "memory", "cc");
    return destination;
}

// 64-bit left shift by 0 to 63, which the compiler calls instead of
// inlining the shift when it optimises for size.
uint64_t __ashldi3(uint64_t value, int shift) {
    const uint32_t low = static_cast<uint32_t>(value);
    const uint32_t high = static_cast<uint32_t>(value >> 32);
    if (shift == 0) return value;
    if (shift >= 32) return static_cast<uint64_t>(low << (shift - 32)) << 32;
    return static_cast<uint64_t>(high << shift | low >> (32 - shift)) << 32 | (low << shift);
}
}
