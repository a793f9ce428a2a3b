// tarvik64's read-out of the whole EC flash (/r) into a file named by the date and time.
#pragma once
#include "platform/types.h"
#include "platform/uefi_system.h"
#include "uefi/updater/startup.h"

namespace tarvik64 {

// The read-out's file name from the shell's current directory and the clock, relative to the
// volume root: "\EFI\BOOT" on 21 May 14:30 gives \EFI\BOOT\ECRom05211430.bin, a volume root
// \ECRom05211430.bin. Without a current directory, or one without a backslash, the volume root
// stands for it. False when the name does not fit.
bool BuildRomDumpName(char16_t (&name)[kImagePathChars], const char16_t* currentDirectory,
                      const UefiTime& now);

// Reads gOptions.romSizeCode blocks of 64 KB through the EC into one pool buffer and writes
// them to a new file on the first volume under the dated name. Prints its progress and every
// failure itself, including the blocks the EC did not answer for.
void DumpRomToFile();

} // namespace tarvik64
