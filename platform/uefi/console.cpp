// The console through the system table's Simple Text Output (ConOut) and Simple Text Input
// (ConIn) protocols.
#include "platform/uefi/firmware.h"
#include "platform/uefi_console.h"
#include "platform/format.h"

namespace {

SIMPLE_TEXT_OUTPUT_INTERFACE* ConOut() {
    return gSystemTable->ConOut;
}

// One formatted print is built in full before it is written. Longer results are cut at this
// length; the program's longest line (a message with a path) is far below it.
constexpr int kPrintBufferCharacters = 1024;

} // namespace

void UefiConClearScreen() {
    ConOut()->ClearScreen(ConOut());
}

void UefiConSetAttribute(uint8_t attribute) {
    ConOut()->SetAttribute(ConOut(), attribute);
}

void UefiConSetCursorPosition(uint32_t column, uint32_t row) {
    ConOut()->SetCursorPosition(ConOut(), column, row);
}

void UefiConEnableCursor(bool visible) {
    ConOut()->EnableCursor(ConOut(), visible);
}

void UefiConOutputString(const char16_t* text) {
    ConOut()->OutputString(ConOut(), FirmwareString(text));
}

void UefiPrint(const char16_t* format, ...) {
    char16_t buffer[kPrintBufferCharacters];
    va_list args;
    va_start(args, format);
    UefiFormat(buffer, kPrintBufferCharacters, format, args);
    va_end(args);
    UefiConOutputString(buffer);
}

void UefiConReadKey(char16_t* unicodeChar, uint16_t* scanCode) {
    SIMPLE_INPUT_INTERFACE* conIn = gSystemTable->ConIn;
    for (;;) {
        UINTN index = 0;
        BootServices()->WaitForEvent(1, &conIn->WaitForKey, &index);
        EFI_INPUT_KEY key;
        // The key event can be signalled without a key left to read (another reader took it).
        if (!EFI_ERROR(conIn->ReadKeyStroke(conIn, &key))) {
            *unicodeChar = key.UnicodeChar;
            *scanCode = key.ScanCode;
            return;
        }
    }
}
