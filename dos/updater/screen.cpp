// The screen layouts are written row by row, 80 cells at a time, from column 1 of row 1: the
// console's wrap after column 80 puts each on its row.
#include "dos/updater/screen.h"

#include <stdarg.h>

#include "platform/dos_console.h"
#include "platform/format.h"

namespace tarvik15 {

namespace {

// Code page 437.
const char kDoubleTopLeft = '\xC9';
const char kDoubleTopRight = '\xBB';
const char kDoubleBottomLeft = '\xC8';
const char kDoubleBottomRight = '\xBC';
const char kDoubleHorizontal = '\xCD';
const char kDoubleVertical = '\xBA';
const char kDoubleTeeLeft = '\xCC';
const char kDoubleTeeRight = '\xB9';
const char kSingleTeeLeft = '\xC7'; // single line joined to the double frame
const char kSingleTeeRight = '\xB6';
const char kSingleHorizontal = '\xC4';
const char kSingleTopLeft = '\xDA';
const char kSingleTopRight = '\xBF';
const char kSingleBottomLeft = '\xC0';
const char kSingleBottomRight = '\xD9';
const char kSingleVertical = '\xB3';
const char kLightShade = '\xB0';
const char kMediumShade = '\xB1';
const char kFullBlock = '\xDB';
const char kSmallDot = '\xF9';

enum { kColumns = 80 };

// One screen row under construction; column n is cells[n - 1].
struct Row {
    // The extra cell holds the terminating zero, because WriteRow passes the array on as a string.
    char cells[kColumns + 1];
};

// Sets all 81 bytes, which a fresh Row needs because its cells start out indeterminate. The other
// helpers overwrite single cells afterwards and rely on the terminating zero placed here.
void FillRow(Row* row, char left, char fill, char right) {
    row->cells[0] = left;
    for (int i = 1; i < kColumns - 1; i++) {
        row->cells[i] = fill;
    }
    row->cells[kColumns - 1] = right;
    row->cells[kColumns] = '\0';
}

// Columns `first` to `last` set to `c`.
void FillColumns(Row* row, uint8_t first, uint8_t last, char c) {
    // Both ends are included: 17 to 32 sets cells[16] to cells[31], sixteen in all. Nothing is
    // clipped here, so callers keep `first` at 1 or more and `last` at 80 or less.
    for (uint8_t column = first; column <= last; column++) {
        row->cells[column - 1] = c;
    }
}

// Copies the text without its zero byte, so the rest of the row stays as it was. Text past column
// 80 is dropped, but column 80 itself can be overwritten: "abcd" at column 78 puts 'c' over the
// right frame and loses 'd'. `column` must be at least 1, as 0 would index before the array.
void PlaceText(Row* row, uint8_t column, const char* text) {
    for (uint8_t i = 0; text[i] != '\0' && column + i <= kColumns; i++) {
        row->cells[column - 1 + i] = text[i];
    }
}

void StartFramedRow(Row* row) {
    FillRow(row, kDoubleVertical, ' ', kDoubleVertical);
}

// Writes at the cursor in the current colours, so callers set both before the first row.
void WriteRow(const Row& row) {
    DosConsoleWrite(row.cells);
}

void WriteLine(char left, char fill, char right) {
    Row row;
    FillRow(&row, left, fill, right);
    WriteRow(row);
}

void WriteFramedText(uint8_t column, const char* text) {
    Row row;
    StartFramedRow(&row);
    PlaceText(&row, column, text);
    WriteRow(row);
}

void WriteFramedBlank() {
    // The empty text places nothing, so column 1 keeps its frame character.
    WriteFramedText(1, "");
}

// ---- The framed screen ----------------------------------------------------------------------

const char kTitle[] = "Flash Memory Download Utility for EC ITE8587    Revision : 2.5   2015/04/28";

// Columns 2-79 of rows 4-8: '#' a full block, '%' the medium shade at the right of a stroke.
const char* const kBannerRows[5] = {
    "    ##%   ##%   ########%   #######%        ##%       ########%   ########%   ",
    "    ##%   ##%   ##%   ##%   ##%   ##%      ####%         ##%      #%          ",
    "    ##%   ##%   ########%   ##%   ##%     ##% ##%        ##%      #######%    ",
    "    ##%   ##%   ##%         ##%   ##%    ########%       ##%      #%          ",
    "    ########%   ##%         #######%    ##%     ##%      ##%      ########%   ",
};

// Five pattern rows and a blank one fill rows 4 to 9, the same six that WriteFieldsRows fills.
void WriteBannerRows() {
    for (const char* pattern : kBannerRows) {
        Row row;
        StartFramedRow(&row);
        // Pattern index 0 lands in column 2, and the 78 characters end at column 79. There is no
        // clipping: a 79th character would replace the right frame and an 80th the terminating
        // zero.
        for (uint8_t i = 0; pattern[i] != '\0'; i++) {
            char c = pattern[i] == '#' ? kFullBlock : pattern[i] == '%' ? kMediumShade : ' ';
            row.cells[1 + i] = c;
        }
        WriteRow(row);
    }
    WriteFramedBlank(); // row 9
}

// A row of the fields variant: a left label at column 4, the dotted progress marks of a
// flash phase, and a right label at column 42.
void WriteFieldsRow(const char* left, bool dots, const char* right) {
    Row row;
    StartFramedRow(&row);
    PlaceText(&row, 4, left);
    if (dots) {
        // The labels are twelve characters from column 4, so they end at column 15 and leave one
        // blank before the sixteen marks.
        FillColumns(&row, 17, 32, kSmallDot);
    }
    PlaceText(&row, 42, right);
    WriteRow(row);
}

// The order fixes screen positions used elsewhere: the third row, row 6, has no left label, and
// ApplyAutoload prints its notice there from column 16.
void WriteFieldsRows() {
    WriteFieldsRow("File Name :", false, "Project Name :");
    WriteFieldsRow("Check Sum :", false, "Old ITE Ver  :");
    WriteFieldsRow("", false, "Update Ver   :");
    WriteFieldsRow("Erase Blocks", true, "");
    WriteFieldsRow("Program Data", true, "");
    WriteFieldsRow("Verify  Data", true, "Flash Bytes  :");
}

// Rows 10-12: the single-line box around the 74 cells of the progress bar.
void WriteProgressBox() {
    Row row;
    StartFramedRow(&row);
    // Indexes are one less than columns: cells[2] is column 3 and cells[77] is column 78, just
    // outside columns 4 to 77.
    row.cells[2] = kSingleTopLeft;
    FillColumns(&row, 4, 77, kSingleHorizontal);
    row.cells[77] = kSingleTopRight;
    WriteRow(row);

    // Starting again wipes the previous border from the reused row. This one is row 11,
    // kProgressRow, and its bar begins as light shade throughout.
    StartFramedRow(&row);
    row.cells[2] = kSingleVertical;
    FillColumns(&row, 4, 77, kLightShade);
    row.cells[77] = kSingleVertical;
    WriteRow(row);

    StartFramedRow(&row);
    row.cells[2] = kSingleBottomLeft;
    FillColumns(&row, 4, 77, kSingleHorizontal);
    row.cells[77] = kSingleBottomRight;
    WriteRow(row);
}

// ---- The about box --------------------------------------------------------------------------

void WriteAboutRow(uint8_t column, const char* text, uint8_t rightColumn, const char* right) {
    Row row;
    StartFramedRow(&row);
    PlaceText(&row, column, text);
    // Placed second, so the right text would win where the two overlap.
    PlaceText(&row, rightColumn, right);
    WriteRow(row);
}

} // namespace

void ClearScreen() {
    DosConsoleSetTextColor(ColorLightGrey);
    DosConsoleSetBackground(ColorBlack);
    Row row;
    FillRow(&row, ' ', ' ', ' ');
    for (uint8_t line = 1; line <= 24; line++) {
        // Each row is positioned explicitly, so clearing does not depend on the wrap after column
        // 80.
        DosConsoleGotoXY(1, line);
        WriteRow(row);
    }
}

// Draws ten rows from the top left without clearing those below; light grey on blue stays in
// force.
void DrawAboutBox() {
    DosConsoleSetBackground(ColorBlue);
    DosConsoleSetTextColor(ColorLightGrey);
    DosConsoleGotoXY(1, 1);
    WriteLine(kDoubleTopLeft, kDoubleHorizontal, kDoubleTopRight);
    WriteAboutRow(4, "EC Flash Memory Download Utility", 69, "Rev : 2.5");
    WriteAboutRow(4, "Programs and verifies the EC flash through the EC host ports", 69,
                  "2015/04/28");
    WriteLine(kSingleTeeLeft, kSingleHorizontal, kSingleTeeRight);
    WriteFramedBlank();
    WriteFramedText(4, "USAGE : tarvik15 romfile /x");
    WriteFramedBlank();
    WriteFramedText(10, "romfile - Specify the file to flash");
    WriteFramedText(10, "x - Specify the parameter for flash used");
    WriteLine(kDoubleBottomLeft, kDoubleHorizontal, kDoubleBottomRight);
    DosConsoleWrite("\n");
}

void DrawScreen(ScreenVariant variant) {
    DosConsoleSetBackground(ColorBlue);
    DosConsoleSetTextColor(ColorWhite);
    DosConsoleGotoXY(1, 1);
    WriteLine(kDoubleTopLeft, kDoubleHorizontal, kDoubleTopRight);
    WriteFramedBlank(); // the title follows in its own colour
    WriteLine(kDoubleTeeLeft, kDoubleHorizontal, kDoubleTeeRight);
    // Both branches must write exactly six rows, or the progress box and the message line would
    // miss kProgressRow and kMessageRow.
    if (variant == Banner) {
        WriteBannerRows();
    } else {
        WriteFieldsRows();
    }
    WriteProgressBox();
    WriteFramedBlank(); // row 13, the message line
    WriteLine(kDoubleBottomLeft, kDoubleHorizontal, kDoubleBottomRight);
    DosConsoleSetTextColor(ColorLightCyan);
    // The cursor is past the bottom frame by now, so it goes back to the blank row 2. The title's
    // 75 characters run from column 4 to 78 and leave the frame intact.
    DosConsoleGotoXY(4, 2);
    DosConsoleWrite(kTitle);
}

// Text is not clipped to the frame: from column 4, a 77th character would fall on the right edge
// at column 80.
void PrintAt(uint8_t column, uint8_t row, const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    DosFormat(text, sizeof text, format, args);
    va_end(args);
    DosConsoleGotoXY(column, row);
    DosConsoleWrite(text);
}

void PrintMessageBlanks(uint8_t count) {
    char blanks[kMessageLineBlanks + 1];
    // The limit has to come before the fill, as it keeps the terminating zero inside the array: a
    // count of 200 becomes 71, and the zero goes to the last element.
    if (count > kMessageLineBlanks) {
        count = kMessageLineBlanks;
    }
    for (uint8_t i = 0; i < count; i++) {
        blanks[i] = ' ';
    }
    blanks[count] = '\0';
    PrintAt(kMessageColumn, kMessageRow, "%s", blanks);
}

void BlankMessageLine() {
    PrintMessageBlanks(kMessageLineBlanks);
}

void SetCursorShape(CursorShape shape) {
    // Start line 0x2B has bit 5 set, which switches the cursor off; 0x0B-0x0C is an underline.
    if (shape == Hidden) {
        DosSetCursorType(0x2B, 0x0C);
    } else {
        DosSetCursorType(0x0B, 0x0C);
    }
}

uint8_t ReadKeyScanCode() {
    // The high byte is the scan code and the low byte the character. Dropping the character lets
    // one code match both cases: 0x1579 for 'y' and 0x1559 for 'Y' both give 0x15, kScanCodeY.
    return (uint8_t)(DosReadKey() >> 8);
}

} // namespace tarvik15
