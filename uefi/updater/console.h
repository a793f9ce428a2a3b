// tarvik64's console lines: the text attributes it uses (EFI_TEXT_ATTR values, foreground in
// the low four bits, background in the high four) and printing at a cursor position.
#pragma once
#include "platform/types.h"

namespace tarvik64 {

constexpr uint8_t kAttrGreenOnBlack = 0x02;   // EFI_GREEN: the countdown line
constexpr uint8_t kAttrRedOnBlack = 0x04;     // EFI_RED
constexpr uint8_t kAttrBrownOnBlack = 0x06;   // EFI_BROWN
constexpr uint8_t kAttrYellowOnBlack = 0x0E;  // EFI_YELLOW
constexpr uint8_t kAttrWhiteOnBlack = 0x0F;   // EFI_WHITE, the program's normal colours
constexpr uint8_t kAttrWhiteOnCyan = 0x3F;    // EFI_WHITE | EFI_BACKGROUND_CYAN: project names
constexpr uint8_t kAttrWhiteOnRed = 0x4F;     // EFI_WHITE | EFI_BACKGROUND_RED: warnings
constexpr uint8_t kAttrWhiteOnMagenta = 0x5F; // EFI_WHITE | EFI_BACKGROUND_MAGENTA: versions
constexpr uint8_t kAttrWhiteOnBrown = 0x6F;   // EFI_WHITE | EFI_BACKGROUND_BROWN: the checksum

// Moves the cursor to (column, row), then prints the format in the UEFI manner.
void PrintAt(uint32_t column, uint32_t row, const char16_t* format, ...);

// Prints a text as the EC sends it and the image stores it: its bytes before the first '$', at
// most `count`, each as one character.
void PrintDollarText(const uint8_t* text, uint32_t count);

} // namespace tarvik64
