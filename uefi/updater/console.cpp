#include "uefi/updater/console.h"

#include <stdarg.h>

#include "platform/format.h"
#include "platform/uefi_console.h"
#include "uefi/ecflash/ec_commands.h"

namespace tarvik64 {

// Longer than any line the program prints at a position; UefiFormat cuts anything beyond.
constexpr uint32_t kPrintAtChars = 256;

void PrintAt(uint32_t column, uint32_t row, const char16_t* format, ...) {
    char16_t line[kPrintAtChars];
    va_list args;
    va_start(args, format);
    UefiFormat(line, kPrintAtChars, format, args);
    va_end(args);
    UefiConSetCursorPosition(column, row);
    UefiConOutputString(line);
}

void PrintDollarText(const uint8_t* text, uint32_t count) {
    for (uint32_t i = 0; i < count && text[i] != kEcTextEnd; ++i) {
        UefiPrint(u"%c", (char16_t)text[i]);
    }
}

} // namespace tarvik64
