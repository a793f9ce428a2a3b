// Busy waits. DOS: BIOS INT 15h AH=86h. UEFI: Boot Services Stall. Hosted: the virtual clock.
#pragma once
#include "platform/types.h"

void DelayMilliseconds(uint32_t milliseconds);
void StallMicroseconds(uint32_t microseconds);
