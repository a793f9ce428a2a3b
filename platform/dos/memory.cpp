// DOS memory blocks (INT 21h AH=48h/49h) and byte access to them.
#include "platform/dos/real_mode.h"
#include "platform/dos_memory.h"

namespace {

const uint8_t kDosAllocate = 0x48; // BX paragraphs; AX segment
const uint8_t kDosFree = 0x49;     // ES segment
const uint32_t kParagraphBytes = 16;
const uint32_t kLargestBlock = 0x10000; // what 16-bit offsets can reach

} // namespace

FarSegment DosAllocateBlock(uint32_t bytes) {
    if (bytes == 0 || bytes > kLargestBlock) {
        return 0;
    }
    uint16_t paragraphs = (uint16_t)((bytes + kParagraphBytes - 1) / kParagraphBytes);
    dos::ServiceRegs regs = {(uint16_t)(kDosAllocate << 8), paragraphs, 0, 0};
    if (dos::CallDos(&regs)) {
        return 0;
    }
    return regs.ax;
}

void DosFreeBlock(FarSegment segment) {
    if (segment == 0) {
        return;
    }
    uint32_t ax = (uint32_t)kDosFree << 8;
    asm volatile("pushl %%ebp\n\t"
                 "pushw %%es\n\t"
                 "movw %w[seg], %%es\n\t"
                 "int $0x21\n\t"
                 "popw %%es\n\t"
                 "popl %%ebp"
                 : "+a"(ax)
                 : [seg] "r"(segment)
                 : "ebx", "ecx", "edx", "esi", "edi", "memory", "cc");
}

uint8_t FarRead8(FarSegment segment, uint16_t offset) {
    return dos::FarLoad8(segment, offset);
}

void FarWrite8(FarSegment segment, uint16_t offset, uint8_t value) {
    dos::FarStore8(segment, offset, value);
}

void FarFill(FarSegment segment, uint16_t offset, uint8_t value, uint32_t count) {
    // Filling past offset 0xFFFF would fault on a real CPU: the fill ends at the segment's end.
    uint32_t room = kLargestBlock - offset;
    if (count > room) {
        count = room;
    }
    if (count != 0) {
        dos::FarFillBytes(segment, offset, value, count);
    }
}
