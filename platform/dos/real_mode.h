// Real-mode building blocks of the DOS platform: BIOS and DOS service calls, and byte and word
// access to memory outside the program's segment.
//
// The compiler treats memory as flat: DS, ES and SS always equal CS, and string instructions
// use ES. Far memory is therefore reached through FS, or through ES/DS swapped inside one asm
// statement and restored before it ends. Offsets stay 16-bit: a real CPU faults on an offset
// past 0xFFFF where an emulator would not.
#pragma once
#include "platform/types.h"

namespace dos {

// The general registers of a service call, in and out. Only the low 16 bits reach the service.
struct ServiceRegs {
    uint16_t ax;
    uint16_t bx;
    uint16_t cx;
    uint16_t dx;
};

// INT kVector with the registers of `regs`; returns the carry flag (the DOS error flag).
// Some BIOSes clobber BP, SI and DI, so EBP is saved and ESI/EDI are given up.
template <uint8_t kVector> inline bool CallService(ServiceRegs* regs) {
    uint32_t ax = regs->ax, bx = regs->bx, cx = regs->cx, dx = regs->dx;
    bool carry;
    asm volatile("pushl %%ebp\n\t"
                 "int %[vector]\n\t"
                 "popl %%ebp"
                 : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx), "=@ccc"(carry)
                 : [vector] "i"(kVector)
                 : "esi", "edi", "memory");
    regs->ax = (uint16_t)ax;
    regs->bx = (uint16_t)bx;
    regs->cx = (uint16_t)cx;
    regs->dx = (uint16_t)dx;
    return carry;
}

inline bool CallDos(ServiceRegs* regs) {
    return CallService<0x21>(regs);
}

inline uint16_t DataSegment() {
    uint16_t segment;
    asm("movw %%ds, %0" : "=r"(segment));
    return segment;
}

inline uint8_t FarLoad8(uint16_t segment, uint16_t offset) {
    uint8_t value;
    asm volatile("movw %w[seg], %%fs\n\t"
                 "movb %%fs:(%[off]), %[val]"
                 : [val] "=q"(value)
                 : [seg] "r"(segment), [off] "r"((uint32_t)offset)
                 : "memory");
    return value;
}

inline void FarStore8(uint16_t segment, uint16_t offset, uint8_t value) {
    asm volatile("movw %w[seg], %%fs\n\t"
                 "movb %[val], %%fs:(%[off])"
                 :
                 : [seg] "r"(segment), [off] "r"((uint32_t)offset), [val] "q"(value)
                 : "memory");
}

inline void FarStore16(uint16_t segment, uint16_t offset, uint16_t value) {
    asm volatile("movw %w[seg], %%fs\n\t"
                 "movw %[val], %%fs:(%[off])"
                 :
                 : [seg] "r"(segment), [off] "r"((uint32_t)offset), [val] "r"(value)
                 : "memory");
}

// `count` bytes from segment:offset on; the caller keeps offset + count <= 0x10000, so a whole
// 64 KB block (count 65,536) is one call.
inline void FarFillBytes(uint16_t segment, uint16_t offset, uint8_t value, uint32_t count) {
    uint32_t di = offset;
    asm volatile("pushw %%es\n\t"
                 "movw %w[seg], %%es\n\t"
                 "rep stosb %%al, %%es:(%%edi)\n\t"
                 "popw %%es"
                 : "+D"(di), "+c"(count)
                 : [seg] "r"(segment), "a"(value)
                 : "memory");
}

inline void FarFillWords(uint16_t segment, uint16_t offset, uint16_t value, uint16_t count) {
    uint32_t di = offset, cx = count;
    asm volatile("pushw %%es\n\t"
                 "movw %w[seg], %%es\n\t"
                 "rep stosw %%ax, %%es:(%%edi)\n\t"
                 "popw %%es"
                 : "+D"(di), "+c"(cx)
                 : [seg] "r"(segment), "a"(value)
                 : "memory");
}

// Copies words upwards within one segment (destination below source, or apart).
inline void FarMoveWordsDown(uint16_t segment, uint16_t to, uint16_t from, uint16_t count) {
    uint32_t di = to, si = from, cx = count;
    asm volatile("pushw %%ds\n\t"
                 "pushw %%es\n\t"
                 "movw %w[seg], %%ds\n\t"
                 "movw %w[seg], %%es\n\t"
                 "rep movsw %%ds:(%%esi), %%es:(%%edi)\n\t"
                 "popw %%es\n\t"
                 "popw %%ds"
                 : "+D"(di), "+S"(si), "+c"(cx)
                 : [seg] "r"(segment)
                 : "memory");
}

} // namespace dos
