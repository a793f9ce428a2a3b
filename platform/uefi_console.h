// The UEFI console: Simple Text Output (attributes, cursor, strings) and Simple Text Input.
#pragma once
#include "platform/types.h"

void UefiConClearScreen();
void UefiConSetAttribute(uint8_t attribute); // foreground low nibble, background high
void UefiConSetCursorPosition(uint32_t column, uint32_t row);
void UefiConEnableCursor(bool visible);
void UefiConOutputString(const char16_t* text);
// Formatted print in the UEFI manner (UefiFormat), written with OutputString.
void UefiPrint(const char16_t* format, ...);
// Waits on the input's key event (WaitForEvent), then ReadKeyStroke.
void UefiConReadKey(char16_t* unicodeChar, uint16_t* scanCode);
