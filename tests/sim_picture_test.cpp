// The screen at chosen moments of a run, and the picture that carries its cells.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/run/picture.h"
#include "support/dos_bench.h"
#include "support/uefi_bench.h"

namespace {

std::string RowText(const SimScreenCells& cells, uint32_t row) {
    std::string text;
    for (uint32_t c = 0; c < cells.columns; c++) {
        uint32_t code = cells.codes[row * cells.columns + c];
        std::u16string one(1, (char16_t)code);
        text += SimUtf8(one);
    }
    return text;
}

bool Shows(const SimScreenCells& cells, const std::string& text) {
    for (uint32_t row = 0; row < cells.rows; row++) {
        if (RowText(cells, row).find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

void ExpectSameCells(const SimScreenCells& a, const SimScreenCells& b) {
    ASSERT_EQ(a.codes.size(), b.codes.size());
    for (uint32_t row = 0; row < a.rows; row++) {
        EXPECT_EQ(RowText(a, row), RowText(b, row)) << "row " << row + 1;
    }
    EXPECT_EQ(a.attributes, b.attributes);
}

// A moment told by a port count is the screen a run cut off there leaves; one told by a text
// is the screen when that text first shows, not the screen at the end.
TEST(SimPicture, MomentsKeepTheScreenAsItStoodThen) {
    DosBench whole;
    whole.WriteFile("NEW.BIN", MatchingImage());
    whole.m.config.faults.flipBitAddress = 0x5000; // the first pass fails its verify
    whole.m.config.faults.flipBitTimes = 1;
    whole.Run({"NEW.BIN"});
    ASSERT_TRUE(Shows(SimDosCells(whole.m), "Flash Completely !"));
    uint64_t total = whole.m.run.portAccesses;

    DosBench b;
    b.WriteFile("NEW.BIN", MatchingImage());
    b.m.config.faults = whole.m.config.faults;
    b.m.config.screenMoments = {{SimMomentPorts, total / 3, ""},
                                {SimMomentText, 0, "ReFlash...."},
                                {SimMomentTime, 2500000, ""},
                                {SimMomentText, 0, "never on this screen"}};
    b.Run({"NEW.BIN"});
    ASSERT_EQ(b.m.momentScreens.size(), 4u);

    const SimMomentScreen& third = b.m.momentScreens[0];
    ASSERT_TRUE(third.taken);
    EXPECT_EQ(third.portAccesses, total / 3);
    DosBench cut;
    cut.WriteFile("NEW.BIN", MatchingImage());
    cut.m.config.faults = whole.m.config.faults;
    cut.m.config.maxPortAccesses = total / 3;
    cut.Run({"NEW.BIN"});
    ASSERT_EQ(cut.m.run.end, SimEndPortBudget);
    ExpectSameCells(third.cells, SimDosCells(cut.m));

    const SimMomentScreen& reflash = b.m.momentScreens[1];
    ASSERT_TRUE(reflash.taken);
    EXPECT_TRUE(Shows(reflash.cells, "ReFlash...."));
    EXPECT_FALSE(Shows(reflash.cells, "Flash Completely !"));
    EXPECT_LT(reflash.portAccesses, total);
    EXPECT_TRUE(Shows(SimDosCells(b.m), "Flash Completely !"));

    const SimMomentScreen& timed = b.m.momentScreens[2];
    ASSERT_TRUE(timed.taken);
    EXPECT_GE(timed.microseconds, 2500000u);
    EXPECT_LT(timed.microseconds, 2500000u + 1100000u) << "taken by the wait that passed it";
    EXPECT_FALSE(b.m.momentScreens[3].taken);
    EXPECT_EQ(b.m.momentsPending, 1u);
}

TEST(SimPicture, UefiMomentIsTheConsoleThen) {
    UefiBench b;
    b.WriteImage("NEW.BIN", UefiMatchingImage());
    b.m.config.screenMoments = {{SimMomentText, 0, "Waitting (3)"}};
    b.Run({"NEW.BIN", "/h5"});
    ASSERT_TRUE(b.m.momentScreens[0].taken);
    const SimScreenCells& then = b.m.momentScreens[0].cells;
    EXPECT_FALSE(then.dos);
    EXPECT_TRUE(Shows(then, "Verfied success"));
    EXPECT_FALSE(Shows(then, "Waitting (2)"));
    EXPECT_TRUE(Shows(SimUefiCells(b.m), "Waitting (1)"));
}

// The picture carries each row as the screen holds it (text and attributes), escaped for XML;
// the console's control characters never reach it.
TEST(SimPicture, SvgCarriesTheCellsItDraws) {
    SimScreenCells cells;
    cells.columns = 4;
    cells.rows = 2;
    cells.codes = {'a', '<', '&', 0x2554, '"', ' ', ' ', ' '};
    cells.attributes = {0x1F, 0x1E, 0x07, 0x9F, 0x4F, 0x07, 0x07, 0x70};
    std::string svg = SimScreenSvg(cells);
    EXPECT_NE(svg.find("width=\"40\" height=\"40\""), std::string::npos) << svg;
    EXPECT_NE(svg.find("<row text=\"a&lt;&amp;╔\" attributes=\"1f1e079f\"/>"), std::string::npos)
        << svg;
    EXPECT_NE(svg.find("<row text=\"&quot;   \" attributes=\"4f070770\"/>"), std::string::npos)
        << svg;
    EXPECT_NE(svg.find("<desc>a&lt;&amp;╔\n&quot;\n</desc>"), std::string::npos) << svg;
    // ╔ is drawn in white (its blink bit aside) on blue: no text element holds it.
    EXPECT_NE(svg.find("<path fill=\"#FFFFFF\""), std::string::npos) << svg;
    EXPECT_EQ(svg.find(">╔<"), std::string::npos) << svg;

    UefiBench b;
    b.Inside([] {});
    b.m.uefiChars[0] = 0x1B; // an escape left in a cell
    b.m.uefiChars[1] = 0xD800;
    SimScreenCells console = SimUefiCells(b.m);
    EXPECT_EQ(console.codes[0], (uint32_t)'?');
    EXPECT_EQ(console.codes[1], 0xFFFDu);
    EXPECT_EQ(SimScreenSvg(console).find('\x1b'), std::string::npos);
}

} // namespace
