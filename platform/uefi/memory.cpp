// The C memory functions. clang emits calls to them for structure copies and clears even in
// freestanding code, and nothing else provides them here. String instructions rather than loops,
// so that the compiler cannot turn a loop back into a call of the function itself. UEFI runs
// with the direction flag clear; memmove sets it only around its backward copy.
#include "platform/types.h"

extern "C" {

void* memcpy(void* destination, const void* source, size_t count) {
    void* d = destination;
    asm volatile("rep movsb" : "+D"(d), "+S"(source), "+c"(count) : : "memory");
    return destination;
}

void* memmove(void* destination, const void* source, size_t count) {
    uint8_t* d = static_cast<uint8_t*>(destination);
    const uint8_t* s = static_cast<const uint8_t*>(source);
    if (d <= s || d >= s + count) {
        asm volatile("rep movsb" : "+D"(d), "+S"(s), "+c"(count) : : "memory");
    } else if (count != 0) {
        // Overlap with the destination above the source: copy from the last byte down.
        d += count - 1;
        s += count - 1;
        asm volatile("std\n\trep movsb\n\tcld" : "+D"(d), "+S"(s), "+c"(count) : : "memory");
    }
    return destination;
}

void* memset(void* destination, int value, size_t count) {
    void* d = destination;
    asm volatile("rep stosb" : "+D"(d), "+c"(count) : "a"(value) : "memory");
    return destination;
}

int memcmp(const void* left, const void* right, size_t count) {
    const uint8_t* a = static_cast<const uint8_t*>(left);
    const uint8_t* b = static_cast<const uint8_t*>(right);
    if (count == 0) {
        return 0;
    }
    // repe cmpsb stops after the first differing pair, both pointers one past it.
    asm volatile("repe cmpsb" : "+D"(b), "+S"(a), "+c"(count) : : "memory", "cc");
    return a[-1] - b[-1];
}

} // extern "C"
