// The screens in terminal colours: VGA attributes as ANSI colours, code page 437 as UTF-8, and
// the UEFI console written again with what scrolled off its top.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/uefi_console.h"
#include "sim/run/render.h"
#include "sim/run/run.h"

namespace {

TEST(SimRender, AttributesBecomeAnsiColoursWithRedAndBlueTraded) {
    struct Case {
        uint8_t attribute;
        bool blinkBit;
        const char* sgr;
    };
    const Case cases[] = {
        {0x07, true, "\x1b[0;37;40m"},  // light grey on black
        {0x01, false, "\x1b[0;34;40m"}, // blue
        {0x04, false, "\x1b[0;31;40m"}, // red
        {0x06, false, "\x1b[0;33;40m"}, // brown: ANSI's dark yellow
        {0x08, true, "\x1b[0;90;40m"},  // dark grey: bright black
        {0x09, true, "\x1b[0;94;40m"},  // light blue
        {0x0C, true, "\x1b[0;91;40m"},  // light red
        {0x0E, true, "\x1b[0;93;40m"},  // yellow
        {0x1F, true, "\x1b[0;97;44m"},  // white on blue
        {0x4F, false, "\x1b[0;97;41m"}, // white on red
        {0x3F, false, "\x1b[0;97;46m"}, // white on cyan
        {0x5F, false, "\x1b[0;97;45m"}, // white on magenta
        {0x6F, false, "\x1b[0;97;43m"}, // white on brown
        {0x8C, true, "\x1b[0;91;40;5m"},
        {0x8C, false, "\x1b[0;91;40m"}, // a UEFI attribute has no blink bit
        {0xF0, true, "\x1b[0;30;47;5m"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SimAnsiSgr(c.attribute, c.blinkBit), c.sgr)
            << "attribute " << std::hex << (int)c.attribute;
    }
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', start)) {
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    EXPECT_EQ(start, text.size()) << "every line ends with a newline";
    return lines;
}

TEST(SimRender, DosScreenIsDrawnCellByCellAndEveryLineEndsUncoloured) {
    SimMachine m; // 25 rows of blanks in light grey on black
    auto put = [&](int column, int row, uint8_t c, uint8_t attribute) {
        m.dosChars[(row - 1) * 80 + column - 1] = c;
        m.dosAttributes[(row - 1) * 80 + column - 1] = attribute;
    };
    put(1, 1, 0xC9, 0x1F); // a frame's corner, white on blue
    put(2, 1, 0xCD, 0x1F);
    put(3, 1, 'A', 0x1E);  // yellow on blue
    put(5, 1, 0xDB, 0x8C); // a blinking light red block, after a blank
    put(1, 2, 0xB1, 0x07); // a shaded cell, then blanks on blue to the row's end
    for (int column = 70; column <= 80; column++) {
        put(column, 2, ' ', 0x17);
    }
    for (int column = 1; column <= 80; column++) {
        put(column, 25, column % 2 ? 0x00 : 0xFF, 0x0F); // NULs and non-breaking blanks
    }
    put(80, 24, 0x03, 0x04); // the last cell of a row: a heart, red

    std::vector<std::string> lines = Lines(SimDosScreenAnsi(m));
    ASSERT_EQ(lines.size(), 25u);
    EXPECT_EQ(lines[0], "\x1b[0;97;44m╔═\x1b[0;93;44mA\x1b[0;37;40m \x1b[0;91;40;5m█\x1b[0m");
    EXPECT_EQ(lines[1], "\x1b[0;37;40m▒" + std::string(68, ' ') + "\x1b[0;37;44m" +
                            std::string(11, ' ') + "\x1b[0m");
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(lines[23], "\x1b[0;37;40m" + std::string(79, ' ') + "\x1b[0;31;40m♥\x1b[0m");
    EXPECT_EQ(lines[24], "");
}

// Writes one console text in the given colours.
void Say(uint8_t attribute, const char16_t* text) {
    UefiConSetAttribute(attribute);
    UefiConOutputString(text);
}

TEST(SimRender, UefiConsoleKeepsWhatScrolledOffAndEndsAsTheConsoleStands) {
    SimMachine m; // an 80 x 25 console
    int rc = SimRunCustom(
        m,
        [](void*) {
            Say(0x0F, u"before the clear\r\n");
            UefiConClearScreen();
            Say(0x3F, u"banner");
            Say(0x0F, u"\r\n");
            for (int i = 1; i < 24; i++) {
                Say(0x0E, u"Block: +\b*+\b*+\b*   Fine\r\n");
            }
            // At the bottom row: the line feed scrolls, and the new row is blanked in the
            // colours of the text being written.
            Say(0x4F, u"warning\r\n");
            // A countdown that rewrites its digit in place, as the programs do with PrintAt.
            UefiConSetCursorPosition(18, 24);
            Say(0x02, u"Waitting (3) .....");
            for (const char16_t* digit : {u"3", u"2", u"1"}) {
                UefiConSetCursorPosition(28, 24);
                Say(0x04, digit);
            }
            UefiConSetCursorPosition(0, 10);
            Say(0x0F, u"esc \x1b[2J");
            return 0;
        },
        nullptr);
    ASSERT_EQ(rc, 0);

    size_t top = 0;
    std::vector<std::vector<SimUefiCell>> lines = SimUefiScrollback(m, &top);
    // The page before the clear, then the new page of 26 lines whose first, the banner,
    // scrolled off.
    ASSERT_EQ(lines.size(), 1 + 26u);
    EXPECT_EQ(top, 2u);
    // The lines from `top` on are the console cell for cell.
    ASSERT_EQ(lines.size() - top, 25u);
    for (size_t row = 0; row < 25; row++) {
        for (size_t column = 0; column < 80; column++) {
            const SimUefiCell& cell = lines[top + row][column];
            ASSERT_EQ(cell.code, m.uefiChars[row * 80 + column]) << row << "," << column;
            ASSERT_EQ(cell.attribute, m.uefiAttributes[row * 80 + column]) << row << "," << column;
        }
    }

    std::vector<std::string> drawn = Lines(SimUefiConsoleAnsi(m));
    ASSERT_EQ(drawn.size(), lines.size());
    EXPECT_EQ(drawn[0], "\x1b[0;97;40mbefore the clear\x1b[0m");
    EXPECT_EQ(drawn[1], "\x1b[0;97;46mbanner\x1b[0m");
    EXPECT_EQ(drawn[2], "\x1b[0;93;40mBlock: ***   Fine\x1b[0m");
    EXPECT_EQ(drawn[top + 10], "\x1b[0;97;40mesc ?[2J\x1b[0;93;40m**   Fine\x1b[0m")
        << "no escape reaches a terminal";
    // Only the row that the scroll brought in is blanked in white on red.
    EXPECT_EQ(drawn[top + 23], "\x1b[0;97;41mwarning\x1b[0m");
    EXPECT_EQ(drawn[top + 24], "\x1b[0;97;41m" + std::string(18, ' ') +
                                   "\x1b[0;32;40mWaitting (\x1b[0;31;40m1\x1b[0;32;40m) ....." +
                                   "\x1b[0;97;41m" + std::string(44, ' ') + "\x1b[0m");
}

} // namespace
