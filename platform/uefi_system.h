// UEFI boot and runtime services other than the console and files.
#pragma once
#include "platform/types.h"
#include "platform/uefi_status.h"

void UefiStall(uint64_t microseconds); // Boot Services Stall
// Has every wait (UefiStall, StallMicroseconds, DelayMilliseconds) hand its length to `tick`, a
// millisecond (or the shorter rest) at a time, instead of spending it in the firmware's Stall;
// null: the firmware waits. The simulated-EC build's EC model keeps the time of the program's
// waits with it, as the simulated notebook's clock does: the EC works on through each wait, as
// a real EC works on while the host waits, and a wait that cannot end early costs no time.
void UefiSetStallTick(void (*tick)(uint64_t microseconds));

struct UefiTime {
    uint16_t year;
    uint8_t month;
    uint8_t day;
    uint8_t hour;
    uint8_t minute;
    uint8_t second;
};
UefiStatus UefiGetTime(UefiTime* now); // Runtime Services GetTime

// AllocatePool (EfiBootServicesData) and FreePool.
UefiStatus UefiAllocatePool(uint64_t size, void** buffer);
void UefiFreePool(void* buffer);

// The shell's current directory, such as FS0:\EFI\TOOLS (shell protocol GetCurDir, or the
// older shell environment); null when the shell reports none.
const char16_t* UefiShellGetCurDir();
