// The DOS program's text screen: 80 x 25 cells of code page 437 characters with attributes.
// Positions are (column, row), both from 1. Writing a character puts it at the cursor in the
// current colours and moves one column right; after column 80 the cursor goes to column 1 of
// the next row. '\n' moves one row down and keeps the column. Below row 25 the screen scrolls
// up by one row. On real DOS the cells are text video memory at B800h.
#pragma once
#include "platform/types.h"

void DosConsoleSetTextColor(uint8_t color);  // 0-15
void DosConsoleSetBackground(uint8_t color); // 0-15
void DosConsoleGotoXY(uint8_t column, uint8_t row);
void DosConsolePutChar(char c);
void DosConsoleWrite(const char* text);
// Formatted output: %s %d %ld %-ld %-8ld %04X %c (DosFormat).
void DosConsolePrintf(const char* format, ...);
uint8_t DosConsoleColumn();
uint8_t DosConsoleRow();

// BIOS video service 10h, function 01h: cursor start and end scan lines.
void DosSetCursorType(uint8_t startLine, uint8_t endLine);
// BIOS keyboard service 16h, function 00h: waits for a key; scan code in the high byte,
// character in the low byte.
uint16_t DosReadKey();
// Standard output (INT 21h AH=40h, handle 1), which the user may redirect.
void DosStdoutWrite(const char* text);
