// tarvik15's screen: 80 x 25 text cells, positions (column, row) from 1. One framed screen of
// 14 rows shows first a block-letter banner, then the fields of the run; an about box stands in
// for it when the program is started without arguments.
#pragma once
#include "platform/types.h"

namespace tarvik15 {

// The standard text-mode colours this program uses.
constexpr uint8_t ColorBlack = 0;
constexpr uint8_t ColorBlue = 1;
constexpr uint8_t ColorRed = 4;
constexpr uint8_t ColorLightGrey = 7;
constexpr uint8_t ColorLightCyan = 11;
constexpr uint8_t ColorLightRed = 12;
constexpr uint8_t ColorYellow = 14;
constexpr uint8_t ColorWhite = 15;

enum ScreenVariant { Banner, Fields };
enum CursorShape { Hidden, Visible };

// Where the framed screen's texts go.
constexpr uint8_t kMessageColumn = 4;
constexpr uint8_t kMessageRow = 13;
constexpr uint8_t kMessageLineBlanks = 71; // columns 4 to 74
constexpr uint8_t kProgressRow = 11;

// The Y key, small or capital, with or without Ctrl.
constexpr uint8_t kScanCodeY = 0x15;

// Rows 1-24 blank in light grey on black; those colours stay in force.
void ClearScreen();
void DrawAboutBox();
// All 14 rows of the framed screen; light cyan on blue stays in force.
void DrawScreen(ScreenVariant variant);
// Row 11 as a program pass starts, in the current colours: the frame, the bar's sides and its
// 74 cells in the light shade.
void DrawProgressBar();
// One progress cell, the full block, at `column` of row 11 in the current colours.
void DrawProgressCell(uint16_t column);
// DosFormat conversions (%s %c %d %ld %-ld %-8ld %04X) in the current colours.
void PrintAt(uint8_t column, uint8_t row, const char* format, ...);
// `count` blanks (at most kMessageLineBlanks) from the start of the message line, and the
// whole message line blanked.
void PrintMessageBlanks(uint8_t count);
// `text` from the start of the message line in `color`, which stays in force.
void ShowMessage(uint8_t color, const char* text);
void BlankMessageLine();
void SetCursorShape(CursorShape shape);
// Waits for a key and returns its scan code.
uint8_t ReadKeyScanCode();

} // namespace tarvik15
