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

}
