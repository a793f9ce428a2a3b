// The two programs' formatters. Both write at most size-1 characters and a terminator and
// return the number of characters written.
//
// DosFormat, the DOS manner: %s (char*), %c, %d (int), %ld (int32_t), a '-' flag and a width
// (%-ld, %-8ld), and %X/%x with a zero flag and a width (%04X). %% prints '%'.
//
// UefiFormat, the UEFI manner: %s (a char16_t* string), %c (a char16_t), %d (int), a zero flag
// and a width (%02d), %X and %x with zero flag and width (%04X, %02x), %%. Also, as the UEFI
// kits' print library has them: %a (an ASCII char* string), %u, an 'l' for 64-bit values
// (%ld, %lX take int64_t/uint64_t), a '-' flag; and every '\n' of the format (or "\n\r",
// "\r\n") is written as "\r\n", since the UEFI console does not return to column 0 on '\n'.
#pragma once
#include <stdarg.h>
#include "platform/types.h"

int DosFormat(char* out, uint16_t size, const char* format, va_list args);
int UefiFormat(char16_t* out, size_t size, const char16_t* format, va_list args);
