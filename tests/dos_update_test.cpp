// tarvik15 from its command line to the accepted image on the simulated notebook: the AC
// check, the EC's identity, the image's size and identity checks with their questions, and the
// exit path that every ending takes, with its status. An accepted image goes on to the flash
// run (tests/dos_flash_run_test.cpp); here it runs with /p, so that the machine stays on.
#include <gtest/gtest.h>

#include "support/dos_bench.h"

namespace {

// What an accepted image ends with on the message line.
const char kFlashed[] = "Flash Completely !";

bool FlashModeEntered(const SimMachine& m) {
    return !SimEcEvents(m, SimEvFlashModeEnter).empty();
}

// What every ending after the AC check leaves behind: keyboard scanning on, IRQ1 and IRQ12 as
// they were at the start (both open on this notebook), the cursor shown, the file closed, the
// buffers released; flash mode entered only for an accepted image.
void ExpectExitPath(const DosBench& bench, bool flashed = false) {
    const SimMachine& m = bench.m;
    EXPECT_EQ(SimEndReturned, m.run.end) << m.run.failure;
    std::vector<uint8_t> toKeyboard = SimBytesWritten(m, 0x60);
    ASSERT_FALSE(toKeyboard.empty());
    EXPECT_EQ(0xF4, toKeyboard.back());
    EXPECT_TRUE(m.ec.keyboardScanning);
    EXPECT_EQ(0, m.picMaster & 0x02);
    EXPECT_EQ(0, m.picSlave & 0x10);
    EXPECT_EQ(0x0B, m.dosCursorStart);
    EXPECT_EQ(0x0C, m.dosCursorEnd);
    EXPECT_EQ(0u, m.run.filesLeftOpen);
    EXPECT_EQ(0u, m.run.blocksLeftAllocated);
    EXPECT_EQ(flashed, FlashModeEntered(m));
}

TEST(DosUpdate, AcceptedImageGoesOnToFlashMode) {
    DosBench bench;
    bench.WriteFile("NEW.BIN", MatchingImage());
    EXPECT_EQ(0, bench.Run({"NEW.BIN", "/p"}));
    ExpectExitPath(bench, true);
    // The AC check, the version, project and chip number, in this order, then flash mode.
    EXPECT_EQ("C:80 D:10 C:93 C:92 C:80 D:de C:dc", EcStream(bench.m, 0x66, 7));
    EXPECT_EQ(kFlashed, bench.Message());
}

TEST(DosUpdate, NoArgumentsTouchNothing) {
    DosBench bench;
    EXPECT_EQ(0, bench.Run({}));
    EXPECT_EQ(0u, bench.m.run.portAccesses);
}

TEST(DosUpdate, MissingAcAdapterEndsWithStatusTwo) {
    DosBench bench;
    bench.m.config.acPresent = false;
    bench.WriteFile("NEW.BIN", MatchingImage());
    EXPECT_EQ(2, bench.Run({"NEW.BIN"}));
    // Written below the cleared rows; its line feed scrolls it up to row 24.
    EXPECT_EQ("Not found the AC adapter,insert the AC adapter please. Then try again.",
              bench.TextAt(1, 24));
    EXPECT_EQ("C:80 D:10", EcStream(bench.m));
    EXPECT_TRUE(SimBytesWritten(bench.m, 0x21).empty());

    // /k goes on without asking the EC.
    EXPECT_EQ(0, bench.Run({"NEW.BIN", "/k", "/p"}));
    EXPECT_EQ(kFlashed, bench.Message());
    EXPECT_EQ("C:93 C:92 C:80 D:de C:dc",
              EcStream(bench.m, 0x66, 7).substr(std::string("C:80 D:10 ").size()));
}

TEST(DosUpdate, MasksComeBeforeTheIdentity) {
    DosBench bench;
    bench.m.config.picMasterMask = 0x00;
    bench.m.config.picSlaveMask = 0x00;
    bench.WriteFile("NEW.BIN", MatchingImage(65537));
    EXPECT_EQ(4, bench.Run({"NEW.BIN"}));
    size_t masked = 0, versionAsked = 0;
    for (size_t i = 0; i < bench.m.trace.size(); i++) {
        const SimTraceEntry& e = bench.m.trace[i];
        if (e.kind == SimTraceWrite && e.port == 0xA1 && masked == 0) {
            masked = i;
            EXPECT_EQ(0x10, e.value);
        }
        if (e.kind == SimTraceWrite && e.port == 0x66 && e.value == 0x93) {
            versionAsked = i;
        }
    }
    EXPECT_NE(0u, masked);
    EXPECT_LT(masked, versionAsked);
    EXPECT_EQ(0x00, bench.m.picSlave); // as it was at the start
}

TEST(DosUpdate, EcVersionField) {
    const struct {
        std::string reply;
        std::string shown;
    } cases[] = {
        {"07$", "1.00.07"}, {"02.07$", "1.02.07"}, {"7$", "1.00.7"},
        {"$", ""},          {"\xFF\xFF\xFF$", ""},
    };
    for (const auto& c : cases) {
        DosBench bench;
        bench.m.config.ecVersion = c.reply;
        bench.WriteFile("NEW.BIN", MatchingImage(65537));
        EXPECT_EQ(4, bench.Run({"NEW.BIN"}));
        EXPECT_EQ(c.shown, bench.TextAt(57, 5)) << c.reply;
    }
}

TEST(DosUpdate, ImageSizeLimitsOfBothModes) {
    const struct {
        size_t size;
        bool mode128K;
        int status;
        std::string message;
    } cases[] = {
        {40000, false, 0, kFlashed},
        {65536, false, 0, kFlashed},
        {65537, false, 4, "The ROM file size is over 64K."},
        {65535, true, 4, "The ROM file size is 65535,it's wrong,check your file, please."},
        {65536, true, 0, kFlashed},
        {131072, true, 0, kFlashed},
        {131073, true, 4, "The ROM file size is 131073,it's wrong,check your file, please."},
    };
    for (const auto& c : cases) {
        DosBench bench;
        bench.WriteFile("NEW.BIN", MatchingImage(c.size));
        std::vector<std::string> args = {"NEW.BIN", "/p"};
        if (c.mode128K) {
            bench.m.config.flashKb = 128;
            args.push_back("/f2");
        }
        EXPECT_EQ(c.status, bench.Run(args)) << c.size;
        EXPECT_EQ(c.message, bench.Message()) << c.size;
        EXPECT_EQ(c.status == 0 ? 0x1E : 0x1C, SimDosAttributeAt(bench.m, 4, 13)) << c.size;
        ExpectExitPath(bench, c.status == 0);
    }
}

TEST(DosUpdate, OnlyTheFirst64KAreScannedAndTheLastMarkerWins) {
    DosBench bench;
    std::vector<uint8_t> image = MatchingImage(131072);
    PutText(&image, 0x8000, "VER:1.08.01$");
    PutText(&image, 65520, "VER:1.08.02$"); // in the eighth block
    PutText(&image, 65534, "VER:9.99$");    // straddles the end of the scan
    PutText(&image, 70000, "VER:9.98$");
    bench.WriteFile("NEW.BIN", image);
    bench.m.config.flashKb = 128;
    EXPECT_EQ(0, bench.Run({"NEW.BIN", "/f2", "/p"}));
    EXPECT_EQ("1.08.02", bench.TextAt(56, 6));
    EXPECT_EQ(kFlashed, bench.Message());

    DosBench second;
    std::vector<uint8_t> late = BlankImage(131072);
    PutText(&late, 0x100, "PRJ:NB15A$");
    PutText(&late, 70000, "VER:1.07.01$");
    second.WriteFile("LATE.BIN", late);
    EXPECT_EQ(4, second.Run({"LATE.BIN", "/f2"}));
    EXPECT_EQ("ROM file is not correct !", second.Message());
    ExpectExitPath(second);
}

// The two questions: chip number first, then project; only the Y key (scan code 0x15, in
// either case and with Ctrl) goes on.
TEST(DosUpdate, QuestionsAndTheirAnswers) {
    const char kChipQuestion[] =
        "The Chip id of ROM file is different with system. Continue(Y/N)? n";
    const char kProjectQuestion[] =
        "The project name of ROM file is different with system. Continue(Y/N)? n";
    const struct {
        const char* name;
        const char* project; // the image's PRJ: text, or null for none
        const char* chip;    // the two characters behind IT85, or null for no chip marker
        std::string keys;
        std::vector<std::string> options;
        int status;
        std::string message; // what the message line keeps
        size_t keysRead;
    } cases[] = {
        {"chip, Y", "NB15A", "18", "Y", {}, 0, kFlashed, 1},
        {"chip, y", "NB15A", "18", "y", {}, 0, kFlashed, 1},
        {"chip, Ctrl+Y", "NB15A", "18", "\x19", {}, 0, kFlashed, 1},
        {"chip, N", "NB15A", "18", "N", {}, 4, kChipQuestion, 1},
        {"chip, Enter", "NB15A", "18", "\r", {}, 4, kChipQuestion, 1},
        {"chip, /i", "NB15A", "18", "", {"/i"}, 0, kFlashed, 0},
        {"chip matches", "NB15A", "87", "", {}, 0, kFlashed, 0},
        {"project, Y", "OTHER", "87", "Y", {}, 0, kFlashed, 1},
        {"project, y", "OTHER", "87", "y", {}, 0, kFlashed, 1},
        {"project, N", "OTHER", "87", "n", {}, 4, kProjectQuestion, 1},
        {"project, Enter", "OTHER", "87", "\r", {}, 4, kProjectQuestion, 1},
        {"project case counts", "nb15a", "87", "n", {}, 4, kProjectQuestion, 1},
        {"no project marker", nullptr, nullptr, "\r", {}, 4, kProjectQuestion, 1},
        {"both, Y Y", "OTHER", "18", "yY", {}, 0, kFlashed, 2},
        {"both, Y N", "OTHER", "18", "yn", {}, 4, kProjectQuestion, 2},
        {"both, N", "OTHER", "18", "n", {}, 4, kChipQuestion, 1},
    };
    for (const auto& c : cases) {
        DosBench bench;
        std::vector<uint8_t> image = BlankImage(65536);
        PutText(&image, 0x200, "VER:1.07.01$");
        if (c.project != nullptr) {
            PutText(&image, 0x100, std::string("PRJ:") + c.project + "$");
        }
        if (c.chip != nullptr) {
            PutText(&image, 0x300, std::string("IT85") + c.chip);
        }
        bench.WriteFile("NEW.BIN", image);
        bench.m.config.keys = c.keys;
        std::vector<std::string> args = {"NEW.BIN", "/p"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        EXPECT_EQ(c.status, bench.Run(args)) << c.name << ": " << bench.m.run.failure;
        EXPECT_EQ(c.message, bench.Message()) << c.name;
        EXPECT_EQ(c.keysRead, bench.m.keysUsed) << c.name;
        EXPECT_FALSE(bench.m.keysRanDry) << c.name;
        ExpectExitPath(bench, c.message == kFlashed);
    }
}

// IRQ1 opens only while a question waits for its key.
TEST(DosUpdate, KeyboardInterruptOpensOnlyForTheKey) {
    DosBench bench;
    std::vector<uint8_t> image = MatchingImage();
    PutText(&image, 0x100, "PRJ:OTHER$");
    bench.WriteFile("NEW.BIN", image);
    bench.m.config.keys = "y";
    EXPECT_EQ(0, bench.Run({"NEW.BIN", "/p"}));
    std::string masks; // "m" masked, "u" unmasked, "k" the key
    for (const SimTraceEntry& e : bench.m.trace) {
        if (e.kind == SimTraceWrite && e.port == 0x21) {
            masks += (e.value & 0x02) != 0 ? "m" : "u";
        } else if (e.kind == SimTraceHost && e.event == SimHostKeyRead) {
            masks += "k";
        }
    }
    // The question, then the mask before the keyboard controller is quieted, then the exit.
    EXPECT_EQ("mukmmu", masks);
}

// In the 128 KB mode the scan sees only the first 64 KB: a chip marker whose number lies
// beyond them tells no chip number, so the question comes, even after a matching marker.
TEST(DosUpdate, ChipNumberBeyondTheScannedBytesBringsTheQuestion) {
    DosBench bench;
    std::vector<uint8_t> image = MatchingImage(131072);
    PutText(&image, 65532, "IT8587");
    bench.WriteFile("NEW.BIN", image);
    bench.m.config.keys = "n";
    EXPECT_EQ(4, bench.Run({"NEW.BIN", "/f2"}));
    EXPECT_EQ(1u, bench.m.keysUsed);
    EXPECT_EQ("The Chip id of ROM file is different with system. Continue(Y/N)? n",
              bench.Message());
    ExpectExitPath(bench);
}

TEST(DosUpdate, ImageWithoutVersionIsRefusedAfterTheChipQuestion) {
    DosBench bench;
    std::vector<uint8_t> image = BlankImage(65536);
    PutText(&image, 0x100, "PRJ:NB15A$");
    PutText(&image, 0x300, "IT8518");
    bench.WriteFile("NEW.BIN", image);
    bench.m.config.keys = "y";
    EXPECT_EQ(4, bench.Run({"NEW.BIN"}));
    EXPECT_EQ(1u, bench.m.keysUsed);
    EXPECT_EQ("ROM file is not correct !", bench.Message());
    ExpectExitPath(bench);
}

TEST(DosUpdate, WithoutAScanBufferNothingIsFound) {
    DosBench bench;
    bench.WriteFile("NEW.BIN", MatchingImage());
    bench.m.config.failAllocationAt = 1;
    EXPECT_EQ(4, bench.Run({"NEW.BIN"}));
    EXPECT_EQ("ROM file is not correct !", bench.Message());
    EXPECT_EQ(0u, bench.TextAt(6, 4).rfind("██▒   ██▒", 0)); // the banner stays
    ExpectExitPath(bench);
}

TEST(DosUpdate, LongFileNameIsShownCutAndOpenedWhole) {
    DosBench bench;
    bench.WriteFile("AVERYLONGIMAGENAME.BIN", MatchingImage());
    EXPECT_EQ(0, bench.Run({"AVERYLONGIMAGENAME.BIN", "/p"}));
    EXPECT_EQ("AVERYLONGIMAGEN", bench.TextAt(16, 4).substr(0, 15));
    EXPECT_EQ(' ', SimDosCharAt(bench.m, 31, 4));
    EXPECT_EQ("1.07.01", bench.TextAt(56, 6));
}

TEST(DosUpdate, UnreadableImageEndsAborted) {
    DosBench bench;
    EXPECT_EQ(4, bench.Run({"NONE.BIN"}));
    EXPECT_EQ("Can not open file !", bench.Message());
    ExpectExitPath(bench);
}

} // namespace
