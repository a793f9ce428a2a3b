// What a text-cell backend provides to the DOS console (text_screen.cpp): the 80 x 25 cells
// themselves and the BIOS cursor. Real DOS: video memory at B800h and INT 10h. Hosted: the
// simulated screen. Index = (row - 1) * 80 + (column - 1).
#pragma once
#include "platform/types.h"

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;

void TextCellWrite(uint16_t index, uint8_t character, uint8_t attribute);
// Rows 2-25 move up one row; row 25 is filled with blanks in `attribute`.
void TextCellsScrollUp(uint8_t attribute);
// INT 10h AH=03h / AH=02h on page 0, 1-based.
void TextCursorRead(uint8_t* column, uint8_t* row);
void TextCursorMove(uint8_t column, uint8_t row);

// Forget the console's cursor and colours so that the next output reads the BIOS cursor again
// (the hosted platform calls it when a new program run starts).
void TextConsoleRestart();
