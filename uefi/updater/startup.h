// The start-up every run of tarvik64 goes through: prepare the EC, detect the flash size, read
// the options, check the AC adapter, build the image path and show the board's identity. It then
// hands over to the update sequence.
#pragma once
#include "platform/types.h"

namespace tarvik64 {

// The image path: at most this many UTF-16 characters, the terminator included.
constexpr uint32_t kImagePathChars = 512;

// Builds the path of the image from the shell's current directory (null when the shell has
// none) and the file name, dropping the volume name: FS0:\EFI\TOOLS and X.BIN give
// \EFI\TOOLS\X.BIN, FS0:\ gives \X.BIN. Without a current directory the volume root stands for
// it. False when the path does not fit.
bool BuildImagePath(char16_t (&path)[kImagePathChars], const char16_t* currentDirectory,
                    const char16_t* fileName);

// The whole run from the shell's command line to the exit code.
int RunTarvik64(uint64_t argc, char16_t** argv);

} // namespace tarvik64
