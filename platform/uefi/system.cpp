// Boot and runtime services: delays, the clock, pool memory and the shell's current directory.
#include "platform/uefi/firmware.h"
#include "platform/uefi_system.h"
#include "platform/delay.h"

static void (*gStallTick)(uint64_t microseconds);

void UefiSetStallTick(void (*tick)(uint64_t microseconds)) {
    gStallTick = tick;
}

static void Stall(uint64_t microseconds) {
    if (gStallTick == nullptr) {
        BootServices()->Stall(microseconds);
        return;
    }
    // The wait is the tick's time, a millisecond at a time, and not the firmware's.
    constexpr uint64_t kTickMicroseconds = 1000;
    while (microseconds > 0) {
        uint64_t slice = microseconds < kTickMicroseconds ? microseconds : kTickMicroseconds;
        microseconds -= slice;
        gStallTick(slice);
    }
}

void UefiStall(uint64_t microseconds) {
    Stall(microseconds);
}

void StallMicroseconds(uint32_t microseconds) {
    Stall(microseconds);
}

void DelayMilliseconds(uint32_t milliseconds) {
    // Widening comes before the multiplication, as 5,000,000 ms is 5,000,000,000 microseconds, too
    // large for 32 bits.
    Stall(static_cast<uint64_t>(milliseconds) * 1000);
}

UefiStatus UefiGetTime(UefiTime* now) {
    EFI_TIME time;
    EFI_STATUS status = gSystemTable->RuntimeServices->GetTime(&time, nullptr);
    // On failure the caller's record is left untouched.
    if (EFI_ERROR(status)) {
        return status;
    }
    now->year = time.Year;
    now->month = time.Month;
    now->day = time.Day;
    now->hour = time.Hour;
    now->minute = time.Minute;
    now->second = time.Second;
    return EFI_SUCCESS;
}

UefiStatus UefiAllocatePool(uint64_t size, void** buffer) {
    // The caller returns the block through UefiFreePool.
    return BootServices()->AllocatePool(EfiBootServicesData, size, buffer);
}

void UefiFreePool(void* buffer) {
    BootServices()->FreePool(buffer);
}

const char16_t* UefiShellGetCurDir() {
    // The UEFI Shell's protocol first, as a program started by it finds both when the shell
    // also offers the older interfaces for compatibility.
    void* interface = nullptr;
    if (!EFI_ERROR(BootServices()->LocateProtocol(&gShellProtocolGuid, nullptr, &interface)) &&
        interface != nullptr) {
        EFI_SHELL_PROTOCOL* shell = static_cast<EFI_SHELL_PROTOCOL*>(interface);
        return reinterpret_cast<const char16_t*>(shell->GetCurDir(nullptr));
    }
    interface = nullptr;
    if (!EFI_ERROR(BootServices()->LocateProtocol(&gShellEnvironmentGuid, nullptr, &interface)) &&
        interface != nullptr) {
        ShellEnvironment* environment = static_cast<ShellEnvironment*>(interface);
        return reinterpret_cast<const char16_t*>(environment->CurDir(nullptr));
    }
    // Callers must handle null, the result when neither shell interface is found.
    return nullptr;
}
