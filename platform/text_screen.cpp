// The DOS console's cursor and colour rules over a text-cell backend.
#include "platform/dos_console.h"
#include "platform/format.h"
#include "platform/text_cells.h"

namespace {

// Keeps a copy of the cursor and colours, turns output into cell writes and scrolls, and then
// moves the BIOS cursor to match. The position is loaded from the BIOS once, by the first call
// that needs it; a restart makes the next such call load it again. The colour setters touch no
// cells and affect only later output.
struct ConsoleState {
    bool started;
    uint8_t column; // 1-80
    uint8_t row;    // 1-25
    uint8_t textColor;
    uint8_t background;
};

ConsoleState console = {false, 1, 1, 7, 0};

void StartConsole() {
    if (console.started) {
        return;
    }
    console.started = true;
    TextCursorRead(&console.column, &console.row);
    // PutOne computes the cell index from these values, so a position outside the 80 x 25 grid
    // must not get through.
    if (console.column < 1 || console.column > kScreenColumns) {
        console.column = 1;
    }
    if (console.row < 1 || console.row > kScreenRows) {
        console.row = 1;
    }
}

uint8_t Attribute() {
    // Background 1 with text colour 7 gives 0x17.
    return (uint8_t)((console.background << 4) | console.textColor);
}

void NextRow() {
    if (console.row < kScreenRows) {
        console.row++;
    } else {
        TextCellsScrollUp(Attribute());
    }
}

void PutOne(char c) {
    // A line feed only moves down; the column stays.
    if (c == '\n') {
        NextRow();
        return;
    }
    // Row 2, column 1 gives 80; row 25, column 80 gives 1999, the last cell.
    uint16_t index = (uint16_t)((console.row - 1) * kScreenColumns + (console.column - 1));
    TextCellWrite(index, (uint8_t)c, Attribute());
    if (console.column < kScreenColumns) {
        console.column++;
    } else {
        // The wrap is immediate: filling the last cell of row 25 scrolls at once.
        console.column = 1;
        NextRow();
    }
}

} // namespace

void TextConsoleRestart() {
    console = {false, 1, 1, 7, 0};
}

void DosConsoleSetTextColor(uint8_t color) {
    console.textColor = (uint8_t)(color & 0x0F);
}

void DosConsoleSetBackground(uint8_t color) {
    console.background = (uint8_t)(color & 0x0F);
}

void DosConsoleGotoXY(uint8_t column, uint8_t row) {
    StartConsole();
    if (column >= 1 && column <= kScreenColumns && row >= 1 && row <= kScreenRows) {
        console.column = column;
        console.row = row;
        TextCursorMove(column, row);
    }
}

void DosConsolePutChar(char c) {
    StartConsole();
    PutOne(c);
    TextCursorMove(console.column, console.row);
}

void DosConsoleWrite(const char* text) {
    StartConsole();
    while (*text != '\0') {
        PutOne(*text++);
    }
    // One cursor move serves the whole string.
    TextCursorMove(console.column, console.row);
}

void DosConsolePrintf(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    DosFormat(text, sizeof text, format, args);
    va_end(args);
    DosConsoleWrite(text);
}

uint8_t DosConsoleColumn() {
    StartConsole();
    return console.column;
}

uint8_t DosConsoleRow() {
    StartConsole();
    return console.row;
}
