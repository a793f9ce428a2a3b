// A simulated notebook for tarvik15 runs: a temporary directory as the DOS current directory,
// image files made to measure, and the screen compared cell by cell.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sim/board/machine.h"
#include "support/run_program.h"

struct DosBench {
    DosBench();
    ~DosBench();
    DosBench(const DosBench&) = delete;
    DosBench& operator=(const DosBench&) = delete;

    // Runs "tarvik15 ARGS..." and answers its exit status.
    int Run(const std::vector<std::string>& args);
    void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes);

    // The message line from column 4, blanks at its end removed.
    std::string Message() const;
    // Columns `column` to 79 of a row (inside the frame), blanks at its end removed.
    std::string TextAt(int column, int row) const;

    SimMachine m;
    TempDir directory; // the DOS current directory
};

// An image of `size` bytes of 0xFF.
std::vector<uint8_t> BlankImage(size_t size);
void PutText(std::vector<uint8_t>* image, size_t offset, const std::string& text);
// An image that the default notebook (EC "NB15A", chip 0x87) accepts without a question:
// "PRJ:NB15A$", "VER:1.07.01$" and "IT8587".
std::vector<uint8_t> MatchingImage(size_t size = 65536);

// ---- Screens ------------------------------------------------------------------------------

// One screen row of 80 cells in Unicode (code page 437 shown as its Unicode characters) and
// its attributes.
struct ScreenRow {
    std::u32string cells;
    std::vector<uint8_t> attributes;
};

// ╔═...═╗ style rows: left, 78 times fill, right.
ScreenRow FrameLine(char32_t left, char32_t fill, char32_t right, uint8_t attribute);
// ║ at 1 and 80, blanks between.
ScreenRow FramedRow(uint8_t attribute);
// `text` (UTF-8) from `column` on, in `attribute` (0: keep the row's).
void Put(ScreenRow* row, int column, const std::string& text, uint8_t attribute = 0);
ScreenRow BlankRow(uint8_t attribute);

// `text` `n` times.
std::string RepeatText(const std::string& text, int n);

// The framed screen (white on blue, title in light cyan) with rows 4-9 of a variant, an empty
// progress bar and a blank message line (row 13, index 12); rows 15-25 blank in light grey on
// black.
std::vector<ScreenRow> DosFramedScreen(const std::vector<ScreenRow>& variantRows);

// The fields variant of rows 4-9 with its values in yellow; empty values are left blank.
struct DosFieldValues {
    std::string fileName;
    std::string ecProject;
    std::string ecVersion; // as shown
    std::string imageVersion;
    std::string checksum;
};
std::vector<ScreenRow> DosFieldsRows(const DosFieldValues& v);

// Compares all 25 rows, characters and attributes; lists every differing row.
void ExpectScreen(const SimMachine& m, const std::vector<ScreenRow>& expected);

std::u32string Utf32(const std::string& utf8);
std::string Utf8(const std::u32string& text);
