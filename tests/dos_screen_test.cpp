// tarvik15's three screens, compared cell by cell with the layouts they must show, and the
// console rules the other routines rely on.
#include <gtest/gtest.h>

#include "dos/updater/screen.h"
#include "platform/dos_console.h"
#include "platform/text_cells.h"
#include "support/dos_bench.h"

namespace {

// Builds expected screens as vectors of rows and holds them against the simulated display after a
// whole tarvik15 run. Vector rows count from 0, while Put's columns and the Sim lookups count from
// 1, so expected[12] is screen row 13. The fixture tests at the end skip the command line and call
// single console routines, which take no machine argument and therefore need one made current
// first.
const uint8_t kAbout = 0x17;   // light grey on blue
// The high hex digit of an attribute is the background and the low one the foreground: 0x1E is 1
// (blue) behind 0xE (yellow).
const uint8_t kFrame = 0x1F;   // white on blue
const uint8_t kTitle = 0x1B;   // light cyan on blue
const uint8_t kValue = 0x1E;   // yellow on blue
const uint8_t kError = 0x1C;   // light red on blue
const uint8_t kCleared = 0x07; // light grey on black

std::vector<ScreenRow> AboutBoxScreen() {
    std::vector<ScreenRow> s;
    s.push_back(FrameLine(U'╔', U'═', U'╗', kAbout));
    s.push_back(FramedRow(kAbout));
    Put(&s.back(), 4, "EC Flash Memory Download Utility");
    Put(&s.back(), 69, "Rev : 2.5");
    s.push_back(FramedRow(kAbout));
    Put(&s.back(), 4, "Programs and verifies the EC flash through the EC host ports");
    Put(&s.back(), 69, "2015/04/28");
    s.push_back(FrameLine(U'╟', U'─', U'╢', kAbout));
    s.push_back(FramedRow(kAbout));
    s.push_back(FramedRow(kAbout));
    Put(&s.back(), 4, "USAGE : tarvik15 romfile /x");
    s.push_back(FramedRow(kAbout));
    s.push_back(FramedRow(kAbout));
    Put(&s.back(), 10, "romfile - Specify the file to flash");
    s.push_back(FramedRow(kAbout));
    Put(&s.back(), 10, "x - Specify the parameter for flash used");
    s.push_back(FrameLine(U'╚', U'═', U'╝', kAbout));
    // The box takes ten rows, so fifteen blank ones in the cleared colour fill the screen to 25.
    while (s.size() < 25) {
        s.push_back(BlankRow(kCleared));
    }
    return s;
}

// Each pattern is 78 cells wide, which leaves columns 1 and 80 to the frame. An empty framed row
// follows the five pattern rows, making six.
std::vector<ScreenRow> BannerRows() {
    // Columns 2-79, with · for a blank, as the banner is laid out.
    const char* const banner[] = {
        "····██▒···██▒···████████▒···███████▒········██▒·······████████▒···████████▒···",
        "····██▒···██▒···██▒···██▒···██▒···██▒······████▒·········██▒······█▒··········",
        "····██▒···██▒···████████▒···██▒···██▒·····██▒·██▒········██▒······███████▒····",
        "····██▒···██▒···██▒·········██▒···██▒····████████▒·······██▒······█▒··········",
        "····████████▒···██▒·········███████▒····██▒·····██▒······██▒······████████▒···",
    };
    std::vector<ScreenRow> rows;
    for (const char* pattern : banner) {
        std::string text = pattern;
        std::string plain;
        for (size_t i = 0; i < text.size();) {
            // The dot is two bytes in UTF-8, so both are skipped for one blank. The block
            // characters take three bytes each and are copied byte by byte; none of their bytes
            // can start a dot.
            if (text.compare(i, 2, "·") == 0) {
                plain += ' ';
                i += 2;
            } else {
                plain += text[i++];
            }
        }
        rows.push_back(FramedRow(kFrame));
        Put(&rows.back(), 2, plain);
    }
    rows.push_back(FramedRow(kFrame));
    return rows;
}

TEST(DosScreen, AboutBoxWhenNoImageIsNamed) {
    DosBench bench;
    EXPECT_EQ(0, bench.Run({}));
    ExpectScreen(bench.m, AboutBoxScreen());
    EXPECT_EQ(0u, bench.m.run.portAccesses);
}

TEST(DosScreen, BannerStaysWhenTheImageCannotBeOpened) {
    DosBench bench;
    EXPECT_EQ(4, bench.Run({"MISSING.BIN"}));
    std::vector<ScreenRow> expected = DosFramedScreen(BannerRows());
    Put(&expected[12], 4, "Can not open file !", kError);
    ExpectScreen(bench.m, expected);
}

// One byte over 65536 stops the run with status 4 after the fields are drawn, so they can be
// compared with the message still below them.
TEST(DosScreen, FieldsReplaceTheBanner) {
    DosBench bench;
    bench.WriteFile("NEW.BIN", MatchingImage(65537));
    EXPECT_EQ(4, bench.Run({"NEW.BIN"}));
    std::vector<ScreenRow> expected =
        DosFramedScreen(DosFieldsRows({"NEW.BIN", "NB15A", "1.02.07", "1.07.01", ""}));
    Put(&expected[12], 4, "The ROM file size is over 64K.", kError);
    ExpectScreen(bench.m, expected);
}

// The console rules the layouts are built on, seen through the routines themselves.
class DosConsole : public ::testing::Test {
  protected:
    void SetUp() override {
        SimSetCurrent(&m);
        SimPowerOn(m);
        TextConsoleRestart();
    }
    // The machine is a member of the fixture and dies with it, so the current pointer must not
    // outlive the test.
    void TearDown() override { SimSetCurrent(nullptr); }
    SimMachine m;
};

// Cell 24 * 80 is column 1 of row 25. It is marked before the clearing, so a routine that cleared
// all 25 rows would lose the K.
TEST_F(DosConsole, ClearScreenLeavesRowTwentyFiveAndWrapsAFullRowToTheNext) {
    m.dosChars[24 * 80] = 'K';
    m.dosAttributes[24 * 80] = 0x4E;
    tarvik15::ClearScreen();
    EXPECT_EQ('K', SimDosCharAt(m, 1, 25));
    EXPECT_EQ(0x4E, SimDosAttributeAt(m, 1, 25));
    // Eighty characters end in column 80 and move the cursor to row 25 without scrolling; a scroll
    // would have lifted the dashes to row 23.
    tarvik15::PrintAt(1, 24, "%s", std::string(80, '-').c_str());
    EXPECT_EQ(1, DosConsoleColumn());
    EXPECT_EQ(25, DosConsoleRow());
    EXPECT_EQ(std::string(80, '-'), SimDosRowText(m, 24));
    EXPECT_EQ(kCleared, SimDosAttributeAt(m, 80, 24));
}

TEST_F(DosConsole, CursorShapes) {
    // Bit 5 of the cursor start value (0x20) turns the cursor off: 0x2B is the visible 0x0B with
    // that bit set.
    tarvik15::SetCursorShape(tarvik15::Hidden);
    EXPECT_EQ(0x2B, m.dosCursorStart);
    EXPECT_EQ(0x0C, m.dosCursorEnd);
    tarvik15::SetCursorShape(tarvik15::Visible);
    EXPECT_EQ(0x0B, m.dosCursorStart);
    EXPECT_EQ(0x0C, m.dosCursorEnd);
}

TEST_F(DosConsole, KeyReadAnswersTheScanCode) {
    m.config.strictKeyboard = false;
    // The hex escape ends at 19 because n is no hex digit, so this is five keys: y, Y, Ctrl+Y, n
    // and Enter. The first three share scan code 0x15.
    m.config.keys = "yY\x19n\r";
    const uint8_t expected[] = {0x15, 0x15, 0x15, 0x31, 0x1C};
    for (uint8_t scanCode : expected) {
        EXPECT_EQ(scanCode, tarvik15::ReadKeyScanCode());
    }
}

} // namespace
