// tarvik64's seven flash operations on the simulated notebook: each one's console lines (with
// their attributes), the bytes it sends the EC, what it reads back, what the flash holds
// afterwards, and how long it may take when the EC stops answering.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "sim/run/options.h"
#include "support/uefi_bench.h"
#include "uefi/ecflash/ec_commands.h"
#include "uefi/ecflash/ec_port.h"
#include "uefi/ecflash/flash_ops.h"
#include "uefi/updater/console.h"
#include "uefi/updater/options.h"
#include "platform/uefi_console.h"

namespace {

using namespace tarvik64;

const uint64_t kPolls = 100000; // one full handshake wait

std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; i++) {
        out += s;
    }
    return out;
}

// The EC byte stream with runs of data bytes shown as "D*n", so that a block reads as its
// command and its length.
std::string Shape(const std::string& stream) {
    std::string out;
    size_t run = 0;
    auto flush = [&] {
        if (run > 0) {
            out += (out.empty() ? "" : " ") + std::string("D*") + std::to_string(run);
            run = 0;
        }
    };
    for (size_t at = 0; at + 4 <= stream.size(); at += 5) {
        if (stream[at] == 'D') {
            run++;
            continue;
        }
        flush();
        out += (out.empty() ? "" : " ") + stream.substr(at, 4);
    }
    flush();
    return out;
}

// The model's timing as these tests count it: a byte taken at the first status read after it
// was written, each reply byte ready at the first status read, 1 µs per port access.
void PinTiming(SimConfig& c) {
    c.ibfLatencyPolls = 1;
    c.ibfLatencyMicroseconds = 2;
    c.obfLatencyPolls = 0;
    c.obfRefillMicroseconds = 2;
    c.chipEraseMicroseconds = 20000;
    c.sectorEraseMicroseconds = 200;
    c.pageProgramMicroseconds = 0; // the flash programs as fast as the bytes come
    c.byteProgramMicroseconds = 0;
    c.portAccessMicroseconds = 1;
}

// A notebook whose EC is in flash access on the ACPI pair (0xDE, 0xDC) before the operations
// run; afterwards the trace and the console hold only what the operations did.
struct FlashBench {
    explicit FlashBench(uint32_t flashKb) {
        bench.m.config.flashKb = flashKb;
        PinTiming(bench.m.config);
    }

    void Run(RomSizeCode code, const std::function<void()>& operations) {
        size_t traceStart = 0;
        size_t outputStart = 0;
        bench.Inside([&] {
            romSizeCode = code;
            SelectPortPair(1);
            UefiConSetAttribute(kAttrWhiteOnBlack); // as the program leaves it
            EcWriteCommand(kEcCommandFlashEntry1);
            EcWriteCommand(kEcCommandFlashEntry2);
            traceStart = bench.m.trace.size();
            outputStart = bench.m.uefiOutput.size();
            operations();
        });
        bench.m.trace.erase(bench.m.trace.begin(), bench.m.trace.begin() + traceStart);
        bench.m.uefiOutput.erase(bench.m.uefiOutput.begin(),
                                 bench.m.uefiOutput.begin() + outputStart);
    }

    // Virtual microseconds and status reads of one operation, called inside Run.
    struct Cost {
        uint64_t microseconds;
        uint64_t polls;
    };
    Cost Measure(const std::function<void()>& operation) {
        uint64_t t0 = bench.m.now;
        uint64_t p0 = SimReadCount(bench.m, 0x66);
        operation();
        return {bench.m.now - t0, SimReadCount(bench.m, 0x66) - p0};
    }

    std::string Styled() const { return bench.Styled(); }

    // The part's size code as the run carries it: set by Run, lowered by FlashIdentify.
    RomSizeCode romSizeCode = 0;
    std::string Stream() const { return EcStream(bench.m); }
    std::string StreamShape() const { return Shape(EcStream(bench.m)); }

    UefiBench bench;
};

// An image whose bytes differ from their neighbours and from 0xFF, so that a byte sent to the
// wrong address or dropped shows in the flash.
std::vector<uint8_t> PatternImage(size_t size) {
    std::vector<uint8_t> image(size);
    for (size_t i = 0; i < size; i++) {
        image[i] = (uint8_t)((i * 7 + i / 256 + 1) % 255); // never 0xFF
    }
    return image;
}

// What the flash must hold after programming `image` over an erased part of `flashKb`.
std::vector<uint8_t> FlashAfter(const std::vector<uint8_t>& image, uint32_t flashKb) {
    std::vector<uint8_t> flash(flashKb * 1024, 0xFF);
    std::copy(image.begin(), image.begin() + std::min(image.size(), flash.size()), flash.begin());
    return flash;
}

// ---- Progress lines -------------------------------------------------------------------------

// A programming or verify line: `filled` marks '*' and the rest ' ' (pages past the image).
std::string PassLine(int block, int filled) {
    return "\r\nBlock" + std::to_string(block) + ": " + Repeat("*", filled) +
           Repeat(" ", 64 - filled) + "   Fine";
}

// A blank-check line of clean groups: each '+' overwritten by '*' through a backspace.
std::string BlankLine(int block) {
    return "\r\nBlock" + std::to_string(block) + ": " + Repeat("+\b*", 64) + "   Fine";
}

// ---- Identify -------------------------------------------------------------------------------

TEST(UefiFlashOps, IdentifyShowsThePartBytesAndTakesTwoBlocksFromTheImage) {
    struct Case {
        uint32_t flashKb;
        RomSizeCode code;
        uint64_t imageLength;
        const char* shown;
        RomSizeCode codeAfter;
    };
    const Case cases[] = {
        {64, 1, 65536, "0x1f 0x42 0x01      Rom Size(64)K", 1},
        // 65,537 bytes are two blocks: the size follows the image.
        {64, 1, 65537, "0x1f 0x42 0x01      Rom Size(128)K", 2},
        {128, 2, 100000, "0x1f 0x43 0x02      Rom Size(128)K", 2},
        {192, 3, 196608, "0x1f 0x44 0x03 0x01      Rom Size(192)K", 3},
        {256, 4, 262144, "0x1f 0x44 0x04 0x01      Rom Size(256)K", 4},
        // The large parts answer a fourth byte; a two-block image still lowers the size.
        {256, 4, 131072, "0x1f 0x44 0x04 0x01      Rom Size(128)K", 2},
        // Three blocks of image on a part that says 64 KB: the size is left as it is.
        {64, 1, 196608, "0x1f 0x42 0x01      Rom Size(64)K", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.flashKb) + " KB, image " + std::to_string(c.imageLength));
        FlashBench f(c.flashKb);
        RomSizeCode after = 0;
        f.Run(c.code, [&] { after = FlashIdentify(c.code, c.imageLength); });
        EXPECT_EQ(f.Styled(),
                  std::string("<0F>Get Flash Part ID=========>    ") + c.shown + "\r\n");
        EXPECT_EQ(f.Stream(), "C:04");
        EXPECT_EQ(after, c.codeAfter);
    }
}

// ---- Erase ----------------------------------------------------------------------------------

const char kEraseHeading[] = "<0F>Erase ====================>\r\n";
const std::string kErased = "Erasing:" + std::string(64, '*') + "   Fine\r\n";

TEST(UefiFlashOps, ChipEraseWaitsFixedOnSmallPartsAndForTheCompletionByteOnLargeOnes) {
    struct Case {
        uint32_t flashKb;
        RomSizeCode code;
    };
    const Case cases[] = {{64, 1}, {128, 2}, {192, 3}, {256, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flashKb);
        FlashBench f(c.flashKb);
        f.bench.m.config.flashContents = PatternImage(c.flashKb * 1024);
        bool erased = false;
        FlashBench::Cost cost = {};
        f.Run(c.code, [&] { cost = f.Measure([&] { erased = FlashChipErase(f.romSizeCode); }); });
        EXPECT_TRUE(erased);
        EXPECT_EQ(f.Styled(), kEraseHeading + kErased);
        EXPECT_EQ(f.Stream(), "C:01 C:00 C:00 C:00 C:00");
        EXPECT_EQ(f.bench.m.flash, std::vector<uint8_t>(c.flashKb * 1024, 0xFF));
        if (c.code <= 2) {
            // 64 steps of 15 ms and no reply read.
            EXPECT_EQ(SimReadCount(f.bench.m, 0x62), 0u);
            EXPECT_GE(cost.microseconds, 960000u);
            EXPECT_LT(cost.microseconds, 961000u);
        } else {
            // The 0xF8 comes once the erase's 20 ms are over.
            EXPECT_EQ(SimReadCount(f.bench.m, 0x62), 1u);
            EXPECT_GE(cost.microseconds, 20000u);
            EXPECT_LT(cost.microseconds, 50000u);
        }
    }
}

TEST(UefiFlashOps, ChipEraseWithoutCompletionByteFailsAfterFourLongWaitsAndItsLimit) {
    FlashBench f(256);
    f.bench.m.config.faults.noF8 = true;
    bool erased = true;
    FlashBench::Cost cost = {};
    f.Run(4, [&] { cost = f.Measure([&] { erased = FlashChipErase(f.romSizeCode); }); });
    EXPECT_FALSE(erased);
    EXPECT_EQ(f.Styled(), std::string(kEraseHeading) + "\r\nErase failure\r\n");
    EXPECT_EQ(SimReadCount(f.bench.m, 0x62), 5u);
    // Five command handshakes, four waits of 300,000 status reads, then 16 s by time: a status
    // read per 100 µs.
    EXPECT_EQ(cost.polls, 5u + 4u * 300000u + 160000u);
    EXPECT_GE(cost.microseconds, 16000000u);
}

TEST(UefiFlashOps, SectorEraseClearsSectorsZeroTo189AndLeavesTheReservedArea) {
    FlashBench f(256);
    std::vector<uint8_t> before = PatternImage(256 * 1024);
    f.bench.m.config.flashContents = before;
    bool erased = false;
    FlashBench::Cost cost = {};
    f.Run(4, [&] { cost = f.Measure([&] { erased = FlashSectorErase(); }); });
    EXPECT_TRUE(erased);
    EXPECT_EQ(f.Styled(), "<0F>Erase ====================>"
                          "\r\nBlock0: " +
                              Repeat("*", 64) +
                              "   Fine"
                              "\r\nBlock1: " +
                              Repeat("*", 64) + "   Fine" + "\r\nBlock2: " + Repeat("*", 62) +
                              "     Fine\r\n");
    std::string expected;
    for (int i = 0; i < 190; i++) {
        char sector[32];
        std::snprintf(sector, sizeof sector, "%sC:05 C:%02x C:%02x C:00", i ? " " : "",
                      (4 * i) / 256, (4 * i) % 256);
        expected += sector;
    }
    EXPECT_EQ(f.Stream(), expected);
    std::vector<uint8_t> after = before;
    std::fill(after.begin(), after.begin() + 0x2F800, 0xFF);
    EXPECT_EQ(f.bench.m.flash, after);
    // 1 ms after each sector.
    EXPECT_GE(cost.microseconds, 190000u);
}

// ---- Blank check ----------------------------------------------------------------------------

TEST(UefiFlashOps, BlankCheckReadsEveryBlockOfThePartWhole) {
    for (RomSizeCode code = 1; code <= 4; code++) {
        SCOPED_TRACE((int)code);
        FlashBench f(64 * code);
        bool blank = false;
        f.Run(code, [&] { blank = FlashBlankCheck(f.romSizeCode, false); });
        EXPECT_TRUE(blank);
        std::string lines;
        std::string stream;
        for (int b = 0; b < code; b++) {
            lines += BlankLine(b);
            stream += std::string(b ? " " : "") + "C:03 C:0" + std::to_string(b);
        }
        EXPECT_EQ(f.Styled(),
                  "<0F>Blank Check ==============>" + lines + "\r\n Blank Check success\r\n");
        EXPECT_EQ(f.Stream(), stream);
        // Every block whole, and one read that finds nothing in each of the two drains (of
        // what an earlier command left, and of what the blocks left).
        EXPECT_EQ(SimReadCount(f.bench.m, 0x62), 65536u * code + 2);
    }
}

TEST(UefiFlashOps, BlankCheckMarksTheGroupsThatHoldAByteNotErased) {
    struct Case {
        const char* name;
        uint32_t address; // a programmed byte
        bool reserve;
        std::string block2; // what follows "Block2: "
        bool blank;
    };
    const std::string clean = Repeat("+\b*", 64);
    const Case cases[] = {
        // Page 5 of block 2 belongs to the group whose mark comes before page 7.
        {"page 5 of block 2", 0x20500, false, "+\b*+-" + Repeat("+\b*", 62) + "   Bad", false},
        // Pages 0-2 of block 2 and the last page of block 1 are in one group.
        {"page 1 of block 2", 0x20100, false, "+-" + Repeat("+\b*", 63) + "   Bad", false},
        // The reserved area is read but not judged, and shows two blanks.
        {"reserved area, /g", 0x2F800, true, Repeat("+\b*", 62) + "  " + "   Fine", true},
        {"last byte of block 2, /g", 0x2FFFF, true, Repeat("+\b*", 62) + "  " + "   Fine", true},
        {"reserved area, no /g", 0x2F800, false, Repeat("+\b*", 62) + "+-+\b*" + "   Bad", false},
        // Just below the reserved area a byte still counts. Page 247 is read after the last
        // mark of the block, and the reserved area's blanks show nothing: only "Bad" tells.
        {"page 246, /g", 0x2F6FF, true, Repeat("+\b*", 61) + "+-" + "  " + "   Bad", false},
        {"page 247, /g", 0x2F7FF, true, Repeat("+\b*", 62) + "  " + "   Bad", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FlashBench f(192);
        std::vector<uint8_t> flash(192 * 1024, 0xFF);
        flash[c.address] = 0x00;
        f.bench.m.config.flashContents = flash;
        bool blank = !c.blank;
        f.Run(3, [&] { blank = FlashBlankCheck(f.romSizeCode, c.reserve); });
        EXPECT_EQ(blank, c.blank);
        std::string lines = BlankLine(0) + BlankLine(1) + "\r\nBlock2: " + c.block2;
        EXPECT_EQ(f.Styled(),
                  "<0F>Blank Check ==============>" + lines +
                      (c.blank ? "\r\n Blank Check success\r\n" : "\r\n Blank Check fail\r\n"));
        EXPECT_EQ(SimReadCount(f.bench.m, 0x62), 3u * 65536 + 2);
    }
}

// ---- Programming and verify -----------------------------------------------------------------

struct Layout {
    const char* name;
    uint32_t flashKb;
    uint32_t imageSize;
    uint32_t length; // what the run passes: the image size, or the /g length
    bool update;
    std::vector<int> filled; // '*' marks per block line
};

std::string WriteCommand(int block, int addressHigh) {
    char text[40];
    std::snprintf(text, sizeof text, "C:02 C:00 C:%02x C:%02x C:00", block, addressHigh);
    return text;
}

TEST(UefiFlashOps, EachLayoutIsProgrammedAndVerifiedBlockByBlock) {
    const std::string u0 = WriteCommand(0, 4) + " D*64512";
    const std::string firstKb = "C:06 D*1024";
    const Layout layouts[] = {
        {"one block", 64, 65536, 65536, false, {64}},
        {"one byte more", 128, 65537, 65537, false, {64, 0}},
        {"100,000 bytes", 128, 100000, 100000, false, {64, 33}},
        {"three blocks", 192, 196608, 196608, false, {64, 64, 64}},
        {"four blocks", 256, 262144, 262144, false, {64, 64, 64, 64}},
        {"one block, update", 64, 65536, 65536, true, {64}},
        {"100,000 bytes, update", 128, 100000, 100000, true, {64, 33}},
        {"three blocks, update", 192, 196608, 196608, true, {64, 64, 64}},
        {"four blocks, update", 256, 262144, 262144, true, {64, 64, 64, 64}},
        // Under a kilobyte: the update's first kilobyte stands 0xFF past the image, and block
        // 0 sends only erased bytes.
        {"600 bytes", 64, 600, 600, false, {0}},
        {"600 bytes, update", 64, 600, 600, true, {0}},
        // The /g length on a shorter image: 0xFF past the file, up to 194,560 bytes.
        {"/g over 100,000 bytes", 192, 100000, 194560, false, {64, 64, 62}},
        {"/g over 100,000 bytes, update", 192, 100000, 194560, true, {64, 64, 62}},
    };
    for (SimEcReplies replies : {SimRepliesKeep, SimRepliesDrop})
        for (const Layout& l : layouts) {
            SCOPED_TRACE(std::string(l.name) +
                         (replies == SimRepliesKeep ? ", kept" : ", dropped"));
            std::vector<uint8_t> image = PatternImage(l.imageSize);
            FlashBench f(l.flashKb);
            f.bench.m.config.ecReplies = replies;
            bool verified = false;
            f.Run((RomSizeCode)(l.flashKb / 64), [&] {
                if (l.update) {
                    FlashUpdate(image.data(), l.imageSize, l.length);
                } else {
                    FlashWrite(image.data(), l.imageSize, l.length);
                }
                verified = FlashVerify(image.data(), l.imageSize, l.length);
            });
            EXPECT_TRUE(verified);
            EXPECT_EQ(f.bench.m.flash, FlashAfter(image, l.flashKb));

            int blocks = (int)l.filled.size();
            std::string expectedShape;
            for (int b = 0; b < blocks; b++) {
                expectedShape +=
                    (b ? " " : "") + (l.update && b == 0 ? u0 : WriteCommand(b, 0) + " D*65536");
            }
            if (l.update) {
                expectedShape += " " + firstKb;
            }
            for (int b = 0; b < blocks; b++) {
                expectedShape += " C:03 C:0" + std::to_string(b);
            }
            EXPECT_EQ(f.StreamShape(), expectedShape);

            std::string programLines;
            std::string verifyLines;
            for (int b = 0; b < blocks; b++) {
                programLines += PassLine(b, l.filled[b]);
                verifyLines += PassLine(b, l.filled[b]);
            }
            EXPECT_EQ(
                f.Styled(),
                std::string("<0F>") +
                    (l.update ? "Update data ==============>" : "Write data ===============>") +
                    programLines + "\r\n write success\r\n" + "Verify Check =============>" +
                    verifyLines + "\r\n Verfied success\r\n");
            // The verify reads the image's bytes; the drain takes the rest of the last block and
            // ends at the read that finds nothing.
            EXPECT_EQ(SimReadCount(f.bench.m, 0x62), 65536u * blocks + 1);
        }
}

// The /g path: the sector erase, the blank check that does not judge the reserved area, and
// the 194,560-byte length over a shorter image. The G-sensor data stays where it was.
TEST(UefiFlashOps, ReservePathKeepsTheDataAtTheEndOfBlockTwo) {
    for (bool update : {false, true}) {
        SCOPED_TRACE(update ? "update" : "write");
        FlashBench f(192);
        std::vector<uint8_t> old = PatternImage(192 * 1024);
        std::reverse(old.begin(), old.end());
        f.bench.m.config.flashContents = old;
        std::vector<uint8_t> image = PatternImage(100000);
        bool erased = false, blank = false, verified = false;
        f.Run(3, [&] {
            erased = FlashSectorErase();
            blank = FlashBlankCheck(f.romSizeCode, true);
            if (update) {
                FlashUpdate(image.data(), (uint32_t)image.size(), kFlashReservedStart);
            } else {
                FlashWrite(image.data(), (uint32_t)image.size(), kFlashReservedStart);
            }
            verified = FlashVerify(image.data(), (uint32_t)image.size(), kFlashReservedStart);
        });
        EXPECT_TRUE(erased);
        EXPECT_TRUE(blank);
        EXPECT_TRUE(verified);
        std::vector<uint8_t> expected = old;
        std::fill(expected.begin(), expected.begin() + kFlashReservedStart, 0xFF);
        std::copy(image.begin(), image.end(), expected.begin());
        EXPECT_EQ(f.bench.m.flash, expected);
    }
}

// ---- Bytes the EC still owes ---------------------------------------------------------------

// With a two-block image on a 256 KB part the size is lowered to 128 KB: the erase then waits
// its fixed time and never reads the 0xF8, and with /f2 the fourth identification byte stays
// unread too. An EC that keeps its replies still has them when the blank check starts.
TEST(UefiFlashOps, RepliesLeftUnreadDoNotFailTheBlankCheck) {
    struct Case {
        const char* name;
        RomSizeCode code; // as the start-up (or /f2) set it
    };
    const Case cases[] = {{"size lowered by the image", 4}, {"/f2", 2}};
    for (SimEcReplies replies : {SimRepliesKeep, SimRepliesDrop}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) +
                         (replies == SimRepliesKeep ? ", kept" : ", dropped"));
            FlashBench f(256);
            f.bench.m.config.ecReplies = replies;
            f.bench.m.config.flashContents = PatternImage(256 * 1024);
            std::vector<uint8_t> image = PatternImage(131072);
            bool erased = false, blank = false, verified = false;
            size_t blankOutput = 0;
            f.Run(c.code, [&] {
                f.romSizeCode = FlashIdentify(f.romSizeCode, image.size());
                erased = FlashChipErase(f.romSizeCode);
                blankOutput = f.bench.m.uefiOutput.size();
                blank = FlashBlankCheck(f.romSizeCode, false);
                FlashWrite(image.data(), (uint32_t)image.size(), (uint32_t)image.size());
                verified =
                    FlashVerify(image.data(), (uint32_t)image.size(), (uint32_t)image.size());
            });
            EXPECT_TRUE(erased);
            EXPECT_TRUE(blank);
            EXPECT_TRUE(verified);
            EXPECT_EQ(f.bench.m.flash, FlashAfter(image, 256));
            // The blank check's lines are the plain ones: what was taken first shows nowhere.
            std::string shown;
            for (size_t i = blankOutput; i < f.bench.m.uefiOutput.size(); i++) {
                shown += SimUtf8(f.bench.m.uefiOutput[i].text);
            }
            std::string expected = "Blank Check ==============>" + BlankLine(0) + BlankLine(1) +
                                   "\r\n Blank Check success\r\n";
            EXPECT_EQ(shown.substr(0, expected.size()), expected);
            EXPECT_EQ(Shape(f.Stream()), "C:04 C:01 C:00 C:00 C:00 C:00 C:03 C:00 C:03 C:01 " +
                                             WriteCommand(0, 0) + " D*65536 " + WriteCommand(1, 0) +
                                             " D*65536 C:03 C:00 C:03 C:01");
        }
    }
}

// ---- An EC that stops answering ------------------------------------------------------------

// The worst cases of docs/tarvik64.md for a 256 KB part and a four-block image, in status
// reads and in virtual microseconds at 1 µs per port access: every operation ends within one
// full wait per operation (100,000 reads; the chip erase's four waits of 300,000) plus one read
// per handshake and per drained byte, and at most one wait by time for the EC's work.
struct Bound {
    uint64_t polls;
    uint64_t microseconds;
};
// A wait by time of W µs: a status read per 100 µs of stall and the one before; on ports that
// always show a byte, a block's worth of bytes read away first (a status and a data read each).
constexpr Bound Plus(Bound b, uint64_t w, bool owed = false) {
    return {b.polls + w / 100 + 1 + (owed ? 65536 : 0),
            b.microseconds + w + w / 100 + 1 + (owed ? 2 * 65536 : 0)};
}
constexpr uint64_t kPageLimit = 20000, kSectorLimit = 1000000, kEraseLimit = 16000000;
enum Op {
    kIdentify,
    kChipErase,
    kBlankCheck,
    kProgram,
    kVerify,
    kSectorErase,
    kReserveCheck,
    kOps
};
const char* const kOpNames[kOps] = {"identify", "chip erase",   "blank check",   "program",
                                    "verify",   "sector erase", "blank check /g"};

struct FaultCase {
    const char* name;
    void (*set)(SimFaults&);
    bool results[kOps];
    Bound bounds[kOps];
};

// Bytes the EC owes from the last command, as it owes them: the ops run back to back.
TEST(UefiFlashOps, EachOperationEndsWithinItsBoundWhateverTheEcDoes) {
    const Bound identifyStuck = {100004, 100009};
    const Bound eraseLost = {100008, 100017};
    const Bound blankStuck = {462152, 724306};
    const Bound programStuck = Plus({362164, 624329}, kPageLimit);
    const Bound verifyStuck = {362152, 624305};
    const Bound sectorStuck = Plus({100759, 291519}, kSectorLimit);
    const Bound reserveStuck = {462152, 724306};
    const FaultCase cases[] = {
        {"absent",
         [](SimFaults& f) { f.ecAbsent = true; },
         // The ports read 0xFF: a blank check passes, the verify finds the image missing.
         {true, false, true, true, false, true, true},
         {identifyStuck,
          eraseLost,
          {493223, 886447},
          Plus({362164, 624329}, kPageLimit, true),
          {427687, 755375},
          Plus({100759, 291519}, kSectorLimit, true),
          {493223, 886447}}},
        {"ibf-stuck",
         [](SimFaults& f) { f.ibfStuck = true; },
         {true, false, false, true, false, true, false},
         {identifyStuck, eraseLost, blankStuck, programStuck, verifyStuck, sectorStuck,
          reserveStuck}},
        {"obf-never",
         [](SimFaults& f) { f.obfNever = true; },
         // The completion byte stands in the data register when the first wait gives up.
         {true, true, false, true, false, true, false},
         {identifyStuck,
          {300005, 300011},
          blankStuck,
          programStuck,
          verifyStuck,
          sectorStuck,
          reserveStuck}},
        {"stop-after=1000",
         [](SimFaults& f) { f.stopAfterDataBytes = 1000; },
         {true, true, true, true, false, true, true},
         {{5, 10},
          {20006, 20012},
          blankStuck,
          programStuck,
          verifyStuck,
          sectorStuck,
          reserveStuck}},
        {"no-f8",
         [](SimFaults& f) { f.noF8 = true; },
         // The flash is erased all the same; only the confirmation is missing.
         {true, false, true, true, true, true, true},
         {{5, 10},
          Plus({1200005, 1200014}, kEraseLimit),
          blankStuck,
          programStuck,
          verifyStuck,
          sectorStuck,
          reserveStuck}},
    };
    for (const FaultCase& c : cases) {
        for (bool update : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (update ? ", update" : ", write"));
            FlashBench f(256);
            c.set(f.bench.m.config.faults);
            std::vector<uint8_t> image = PatternImage(262144);
            FlashBench::Cost cost[kOps] = {};
            bool result[kOps] = {};
            f.Run(4, [&] {
                const uint8_t* data = image.data();
                uint32_t size = (uint32_t)image.size();
                cost[kIdentify] = f.Measure([&] {
                    f.romSizeCode = FlashIdentify(f.romSizeCode, size);
                    result[kIdentify] = true;
                });
                cost[kSectorErase] = f.Measure([&] { result[kSectorErase] = FlashSectorErase(); });
                cost[kReserveCheck] = f.Measure(
                    [&] { result[kReserveCheck] = FlashBlankCheck(f.romSizeCode, true); });
                cost[kChipErase] =
                    f.Measure([&] { result[kChipErase] = FlashChipErase(f.romSizeCode); });
                cost[kBlankCheck] =
                    f.Measure([&] { result[kBlankCheck] = FlashBlankCheck(f.romSizeCode, false); });
                cost[kProgram] = f.Measure([&] {
                    result[kProgram] =
                        update ? FlashUpdate(data, size, size) : FlashWrite(data, size, size);
                });
                cost[kVerify] = f.Measure([&] { result[kVerify] = FlashVerify(data, size, size); });
            });
            EXPECT_EQ(f.bench.m.run.end, SimEndReturned);
            for (int op = 0; op < kOps; op++) {
                SCOPED_TRACE(kOpNames[op]);
                EXPECT_EQ(result[op], c.results[op]);
                EXPECT_LE(cost[op].polls, c.bounds[op].polls);
                EXPECT_LE(cost[op].microseconds, c.bounds[op].microseconds);
            }
        }
    }
}

// Attempts as the update runs them (erase, blank check, then write and verify), three at most:
// what each attempt ended with, 'E' erase, 'B' blank check, 'V' verify failed, 'S' success.
TEST(UefiFlashOps, AttemptsEndAsTheEcDecides) {
    struct Case {
        const char* name;
        void (*set)(SimConfig&);
        const char* attempts;
        bool flashIsImage; // afterwards
    };
    const Case cases[] = {
        {"ready", [](SimConfig&) {}, "S", true},
        // A bit that never programs fails every verify; one that fails twice, the first two.
        {"flip-bit", [](SimConfig& c) { c.faults.flipBitAddress = 0x12345; }, "VVV", false},
        {"flip-times=2",
         [](SimConfig& c) {
             c.faults.flipBitAddress = 0x12345;
             c.faults.flipBitTimes = 2;
         },
         "VVS", true},
        {"erase-noop", [](SimConfig& c) { c.faults.eraseNoop = true; }, "BBB", false},
        {"no-f8", [](SimConfig& c) { c.faults.noF8 = true; }, "EEE", false},
        // A byte the EC still owes (a fifth identification byte) comes before the 0xF8: the
        // second wait sees it.
        {"f8 after 0x00",
         [](SimConfig& c) {
             c.partId = {0x1F, 0x44, 0x03, 0x01, 0x00};
         },
         "S", true},
        {"stop-after=1000", [](SimConfig& c) { c.faults.stopAfterDataBytes = 1000; }, "VEE", false},
        {"ec-absent", [](SimConfig& c) { c.faults.ecAbsent = true; }, "EEE", false},
        {"ibf-stuck", [](SimConfig& c) { c.faults.ibfStuck = true; }, "EEE", false},
        {"obf-never", [](SimConfig& c) { c.faults.obfNever = true; }, "BBB", false},
    };
    // One attempt on a 192 KB part, worst fault: erase 17.36 s (the four 0xF8 waits and 16 s
    // by time), blank check 0.89 s, write 0.64 s (its 20 ms by time), verify 0.76 s
    // (docs/tarvik64.md).
    const uint64_t kAttemptMicroseconds = Plus({0, 1200014}, kEraseLimit).microseconds + 886447 +
                                          Plus({0, 624329}, kPageLimit).microseconds + 755375;
    std::vector<uint8_t> image = PatternImage(196608);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FlashBench f(192);
        f.bench.m.config.flashContents = PatternImage(192 * 1024);
        std::reverse(f.bench.m.config.flashContents.begin(), f.bench.m.config.flashContents.end());
        c.set(f.bench.m.config);
        std::string attempts;
        uint64_t longest = 0;
        std::string verifyBlock1;
        f.Run(3, [&] {
            const uint8_t* data = image.data();
            uint32_t size = (uint32_t)image.size();
            f.romSizeCode = FlashIdentify(f.romSizeCode, size);
            while (attempts.size() < 3 && (attempts.empty() || attempts.back() != 'S')) {
                FlashBench::Cost cost = f.Measure([&] {
                    if (!FlashChipErase(f.romSizeCode)) {
                        attempts += 'E';
                    } else if (!FlashBlankCheck(f.romSizeCode, false)) {
                        attempts += 'B';
                    } else {
                        FlashWrite(data, size, size);
                        size_t before = f.bench.m.uefiOutput.size();
                        attempts += FlashVerify(data, size, size) ? 'S' : 'V';
                        std::string shown;
                        for (size_t i = before; i < f.bench.m.uefiOutput.size(); i++) {
                            shown += SimUtf8(f.bench.m.uefiOutput[i].text);
                        }
                        size_t at = shown.find("Block1: ");
                        verifyBlock1 = shown.substr(at, 8 + 64 + 6);
                    }
                });
                longest = std::max(longest, cost.microseconds);
            }
        });
        EXPECT_EQ(f.bench.m.run.end, SimEndReturned);
        EXPECT_EQ(attempts, c.attempts);
        EXPECT_LE(longest, kAttemptMicroseconds);
        EXPECT_EQ(f.bench.m.flash == FlashAfter(image, 192), c.flashIsImage);
        if (std::string(c.name) == "flip-bit") {
            // 0x12345 is page 0x23 of block 1: the mark before page 39 reports it.
            EXPECT_EQ(verifyBlock1, "Block1: " + Repeat("*", 9) + "-" + Repeat("*", 54) + "   Bad");
        }
    }
}

} // namespace
