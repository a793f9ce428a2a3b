/*
 * Builds the simulated notebook a tarvik15 test runs on, and the 25-row screens its result is
 * compared with. The bench gives its temporary directory to the machine as a volume, so a file
 * must be written before the run that reads it. Expected screens are made in Unicode, one char32_t
 * per cell: FrameLine lays whole rows, Put writes text over them, and ExpectScreen turns them into
 * UTF-8 to compare with the machine's rows. Callers count columns and rows from 1, while the
 * vectors behind them start at 0.
 */
#include "support/dos_bench.h"

#include <gtest/gtest.h>

#include <cstdio>

DosBench::DosBench() {
    // The body runs after both members are built, so directory.path is already set although m is
    // declared first.
    m.config.volumes.push_back({directory.path, {}});
    m.config.dosStdoutRedirected = true;
}

DosBench::~DosBench() {}

int DosBench::Run(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"tarvik15"};
    all.insert(all.end(), args.begin(), args.end());
    return RunDos(m, all);
}

void DosBench::WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    directory.Write(name, bytes);
}

std::string DosBench::TextAt(int column, int row) const {
    std::string text;
    // Column 80 holds the right edge of the frame; reading it would leave a ║ at the end and keep
    // the blanks before it from being trimmed.
    for (int c = column; c <= 79; c++) {
        text += SimCp437ToUtf8(SimDosCharAt(m, c, row));
    }
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

std::string DosBench::Message() const {
    return TextAt(4, 13);
}

std::vector<uint8_t> BlankImage(size_t size) {
    return std::vector<uint8_t>(size, 0xFF);
}

// Overwrites bytes in place and never grows the image, so offset + text.size() must not exceed its
// size. No terminating NUL is written.
void PutText(std::vector<uint8_t>* image, size_t offset, const std::string& text) {
    for (size_t i = 0; i < text.size(); i++) {
        (*image)[offset + i] = (uint8_t)text[i];
    }
}

// The last marker ends at 0x306, so size must be at least 774 bytes.
std::vector<uint8_t> MatchingImage(size_t size) {
    std::vector<uint8_t> image = BlankImage(size);
    PutText(&image, 0x100, "PRJ:NB15A$");
    PutText(&image, 0x200, "VER:1.07.01$");
    PutText(&image, 0x300, "IT8587");
    return image;
}

// ---- Screens --------------------------------------------------------------------------------

std::u32string Utf32(const std::string& utf8) {
    // The lead byte gives the length and the top bits, and each following byte adds six more. "═"
    // is E2 95 90: 0x02, then 0x95, then 0x2550.
    std::u32string out;
    for (size_t i = 0; i < utf8.size();) {
        uint8_t b = (uint8_t)utf8[i];
        char32_t c;
        size_t n;
        if (b < 0x80) {
            c = b;
            n = 1;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F;
            n = 2;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F;
            n = 3;
        } else {
            c = b & 0x07;
            n = 4;
        }
        // The second bound keeps a sequence cut off at the end of the string from being read past
        // it; i then passes the size and the outer loop ends.
        for (size_t k = 1; k < n && i + k < utf8.size(); k++) {
            c = (c << 6) | ((uint8_t)utf8[i + k] & 0x3F);
        }
        out += c;
        i += n;
    }
    return out;
}

std::string Utf8(const std::u32string& text) {
    std::string out;
    for (char32_t c : text) {
        if (c < 0x80) {
            out += (char)c;
        } else if (c < 0x800) {
            out += (char)(0xC0 | (c >> 6));
            out += (char)(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += (char)(0xE0 | (c >> 12));
            out += (char)(0x80 | ((c >> 6) & 0x3F));
            out += (char)(0x80 | (c & 0x3F));
        } else {
            out += (char)(0xF0 | (c >> 18));
            out += (char)(0x80 | ((c >> 12) & 0x3F));
            out += (char)(0x80 | ((c >> 6) & 0x3F));
            out += (char)(0x80 | (c & 0x3F));
        }
    }
    return out;
}

ScreenRow FrameLine(char32_t left, char32_t fill, char32_t right, uint8_t attribute) {
    ScreenRow row;
    // 1 + 78 + 1 cells match the 80 attributes below; Put and ExpectScreen rely on both having
    // that length.
    row.cells = left + std::u32string(78, fill) + right;
    row.attributes.assign(80, attribute);
    return row;
}

ScreenRow FramedRow(uint8_t attribute) {
    return FrameLine(U'║', U' ', U'║', attribute);
}

ScreenRow BlankRow(uint8_t attribute) {
    return FrameLine(U' ', U' ', U' ', attribute);
}

void Put(ScreenRow* row, int column, const std::string& text, uint8_t attribute) {
    // Decoding first gives a box-drawing character one cell, not the three bytes it has in UTF-8.
    // Text that would run past column 80 is dropped.
    std::u32string cells = Utf32(text);
    for (size_t i = 0; i < cells.size() && column - 1 + i < 80; i++) {
        row->cells[column - 1 + i] = cells[i];
        if (attribute != 0) {
            row->attributes[column - 1 + i] = attribute;
        }
    }
}

std::string RepeatText(const std::string& text, int n) {
    std::string out;
    for (int i = 0; i < n; i++) {
        out += text;
    }
    return out;
}

namespace {

const uint8_t kFrame = 0x1F;   // white on blue
const uint8_t kTitle = 0x1B;   // light cyan on blue
const uint8_t kValue = 0x1E;   // yellow on blue
const uint8_t kCleared = 0x07; // light grey on black

} // namespace

// Three rows come before the variant and five after it, so variantRows must have six rows for the
// message line to be row 13: 3 + 6 + 3 bar rows + 1. The bottom edge is then row 14, and eleven
// blank rows fill up to 25.
std::vector<ScreenRow> DosFramedScreen(const std::vector<ScreenRow>& variantRows) {
    std::vector<ScreenRow> s;
    s.push_back(FrameLine(U'╔', U'═', U'╗', kFrame));
    s.push_back(FramedRow(kFrame));
    Put(&s.back(), 4, "Flash Memory Download Utility for EC ITE8587    Revision : 2.5   2015/04/28",
        kTitle);
    s.push_back(FrameLine(U'╠', U'═', U'╣', kFrame));
    s.insert(s.end(), variantRows.begin(), variantRows.end());
    s.push_back(FramedRow(kFrame));
    // 74 cells and two corners fill columns 3 to 78, leaving a blank on each side inside the
    // frame.
    Put(&s.back(), 3, "┌" + RepeatText("─", 74) + "┐");
    s.push_back(FramedRow(kFrame));
    Put(&s.back(), 3, "│" + RepeatText("░", 74) + "│");
    s.push_back(FramedRow(kFrame));
    Put(&s.back(), 3, "└" + RepeatText("─", 74) + "┘");
    s.push_back(FramedRow(kFrame));
    s.push_back(FrameLine(U'╚', U'═', U'╝', kFrame));
    while (s.size() < 25) {
        s.push_back(BlankRow(kCleared));
    }
    return s;
}

std::vector<ScreenRow> DosFieldsRows(const DosFieldValues& v) {
    std::vector<ScreenRow> rows(6, FramedRow(kFrame));
    const std::string dots = RepeatText("∙", 16);
    Put(&rows[0], 4, "File Name :");
    Put(&rows[0], 16, v.fileName, kValue);
    Put(&rows[0], 42, "Project Name :");
    Put(&rows[0], 57, v.ecProject, kValue);
    Put(&rows[1], 4, "Check Sum :");
    Put(&rows[1], 16, v.checksum, kValue);
    Put(&rows[1], 42, "Old ITE Ver  :");
    Put(&rows[1], 57, v.ecVersion, kValue);
    Put(&rows[2], 42, "Update Ver   :");
    // Starts at column 56, one to the left of the two values above it; the cell-by-cell comparison
    // depends on this.
    Put(&rows[2], 56, v.imageVersion, kValue);
    Put(&rows[3], 4, "Erase Blocks");
    Put(&rows[3], 17, dots);
    Put(&rows[4], 4, "Program Data");
    Put(&rows[4], 17, dots);
    Put(&rows[5], 4, "Verify  Data");
    Put(&rows[5], 17, dots);
    Put(&rows[5], 42, "Flash Bytes  :");
    return rows;
}

namespace {

std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string out;
    char two[3];
    for (uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%02x", b);
        out += two;
    }
    return out;
}

} // namespace

// A wrong row count returns here, before expected is indexed. The row checks are EXPECTs, so one
// differing row does not hide the next. Attributes are compared as hex text, two digits a column,
// which makes a failure readable: column 3 is digits 5 and 6.
void ExpectScreen(const SimMachine& m, const std::vector<ScreenRow>& expected) {
    ASSERT_EQ(expected.size(), 25u);
    for (int row = 1; row <= 25; row++) {
        const ScreenRow& want = expected[row - 1];
        EXPECT_EQ(Utf8(want.cells), SimDosRowText(m, row)) << "characters of row " << row;
        EXPECT_EQ(Hex(want.attributes), Hex(SimDosRowAttributes(m, row)))
            << "attributes of row " << row;
    }
}
