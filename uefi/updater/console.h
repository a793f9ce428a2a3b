// tarvik64's console lines: the text attributes it uses (EFI_TEXT_ATTR values, foreground in
// the low four bits, background in the high four) and printing at a cursor position.
#pragma once
#include "platform/types.h"

namespace tarvik64 {

enum : uint8_t {
    kAttrGreenOnBlack = 0x02,   // EFI_GREEN: the countdown line
    kAttrRedOnBlack = 0x04,     // EFI_RED
    kAttrBrownOnBlack = 0x06,   // EFI_BROWN
    kAttrYellowOnBlack = 0x0E,  // EFI_YELLOW
    kAttrWhiteOnBlack = 0x0F,   // EFI_WHITE, the program's normal colours
    kAttrWhiteOnCyan = 0x3F,    // EFI_WHITE | EFI_BACKGROUND_CYAN: project names
    kAttrWhiteOnRed = 0x4F,     // EFI_WHITE | EFI_BACKGROUND_RED: warnings
    kAttrWhiteOnMagenta = 0x5F, // EFI_WHITE | EFI_BACKGROUND_MAGENTA: versions
    kAttrWhiteOnBrown = 0x6F,   // EFI_WHITE | EFI_BACKGROUND_BROWN: the checksum
};

// Moves the cursor to (column, row), then prints the format in the UEFI manner.
void PrintAt(uint32_t column, uint32_t row, const char16_t* format, ...);

} // namespace tarvik64
