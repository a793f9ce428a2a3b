// The memory functions the compiler calls for copies and initialisations. All pointers are
// near (below 64 KB) with ES = DS, and the direction flag is clear between calls.
#include "platform/types.h"

extern "C" {

void* memcpy(void* to, const void* from, size_t count) {
    void* result = to;
    asm volatile("rep movsb" : "+D"(to), "+S"(from), "+c"(count) : : "memory");
    return result;
}

void* memmove(void* to, const void* from, size_t count) {
    void* result = to;
    if ((const uint8_t*)to <= (const uint8_t*)from ||
        (const uint8_t*)to >= (const uint8_t*)from + count) {
        asm volatile("rep movsb" : "+D"(to), "+S"(from), "+c"(count) : : "memory");
    } else if (count != 0) {
        // Overlapping with the destination above: copy from the last byte down.
        uint8_t* last = (uint8_t*)to + count - 1;
        const uint8_t* lastFrom = (const uint8_t*)from + count - 1;
        asm volatile("std\n\t"
                     "rep movsb\n\t"
                     "cld"
                     : "+D"(last), "+S"(lastFrom), "+c"(count)
                     :
                     : "memory");
    }
    return result;
}

void* memset(void* to, int value, size_t count) {
    void* result = to;
    asm volatile("rep stosb" : "+D"(to), "+c"(count) : "a"(value) : "memory");
    return result;
}

int memcmp(const void* a, const void* b, size_t count) {
    const uint8_t* p = (const uint8_t*)a;
    const uint8_t* q = (const uint8_t*)b;
    for (size_t i = 0; i < count; i++) {
        if (p[i] != q[i]) {
            return p[i] < q[i] ? -1 : 1;
        }
    }
    return 0;
}

} // extern "C"
