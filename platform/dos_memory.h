// Memory outside the program's own 64 KB segment: DOS memory blocks (INT 21h AH=48h/49h),
// reached by segment. Offsets are 16-bit; a block is at most 64 KB.
#pragma once
#include "platform/types.h"

typedef uint16_t FarSegment; // 0 = none

// Allocates a block of `bytes` (at most 65,536); returns its segment, or 0 when DOS refuses.
FarSegment DosAllocateBlock(uint32_t bytes);
void DosFreeBlock(FarSegment segment);

uint8_t FarRead8(FarSegment segment, uint16_t offset);
void FarWrite8(FarSegment segment, uint16_t offset, uint8_t value);
void FarFill(FarSegment segment, uint16_t offset, uint8_t value, uint32_t count);
