// tarvik64's flash run on the simulated notebook, from the opening of flash access to the end:
// the exact console lines and EC bytes of each layout (image size, part size, programming pass,
// /g), the flash afterwards, the five attempts and the final erase, and the refusal of images
// that the flash cannot hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "support/uefi_bench.h"
#include "uefi/ecflash/flash_ops.h"

namespace {

enum : uint32_t {
    kBlock = 65536,
    kReservedStart = 0x2F800,
    kReservedEnd = 0x30000,
};

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

using tarvik64::BlocksFor;

// An image whose every byte tells its offset apart from its neighbours (no 0xFF runs, no
// autoload signature), with the markers of the default notebook's project in its first
// kilobyte, so that the EC starts from it after a restart.
std::vector<uint8_t> PatternImage(uint32_t size) {
    std::vector<uint8_t> image(size);
    for (uint32_t i = 0; i < size; i++) {
        image[i] = (uint8_t)(i * 7 + 3 + (i >> 8));
    }
    UefiPut(&image, 0x100, "PRJ:NB15A$");
    UefiPut(&image, 0x120, "VER:1.07.01$");
    UefiPut(&image, 0x140, "DATE:2015/04/28$");
    return image;
}

// Old firmware in every byte of the part: an erase that misses a byte shows.
std::vector<uint8_t> OldFlash(uint32_t kb) {
    std::vector<uint8_t> flash((size_t)kb * 1024);
    for (size_t i = 0; i < flash.size(); i++) {
        flash[i] = (uint8_t)(0x5A ^ (i >> 4));
    }
    return flash;
}

// ---- What the operations show, line by line ----------------------------------------------

std::string Hex(uint8_t b) {
    char text[8];
    std::snprintf(text, sizeof text, "%02x", b);
    return text;
}

std::string BlockHead(uint32_t block) {
    return "\r\nBlock" + std::to_string(block) + ": ";
}

std::string Identify(const std::vector<uint8_t>& bytes, int sizeCode) {
    std::string out = "Get Flash Part ID=========>    ";
    for (uint8_t b : bytes) {
        out += "0x" + Hex(b) + " ";
    }
    return out + "     Rom Size(" + std::to_string(sizeCode * 64) + ")K\r\n";
}

std::string ChipErase() {
    return "Erase ====================>\r\nErasing:" + std::string(64, '*') + "   Fine\r\n";
}

std::string SectorErase() {
    return "Erase ====================>" + BlockHead(0) + std::string(64, '*') + "   Fine" +
           BlockHead(1) + std::string(64, '*') + "   Fine" + BlockHead(2) + std::string(62, '*') +
           "     Fine\r\n";
}

std::string BlankCheck(int blocks, bool reserve) {
    std::string out = "Blank Check ==============>";
    for (int i = 0; i < blocks; i++) {
        out += BlockHead(i);
        for (int group = 0; group < 64; group++) {
            out += reserve && i == 2 && group >= 62 ? " " : "+\b*";
        }
        out += "   Fine";
    }
    return out + "\r\n Blank Check success\r\n";
}

// The marks of a write or verify: '*' for a group of pages the length reaches, ' ' past it.
std::string PassBlocks(uint32_t length) {
    std::string out;
    for (uint32_t i = 0; i < BlocksFor(length); i++) {
        out += BlockHead(i);
        for (uint32_t group = 0; group < 64; group++) {
            uint32_t markPage = i * 256 + group * 4 + 3;
            out += length > markPage * 256 ? "*" : " ";
        }
        out += "   Fine";
    }
    return out;
}

std::string Write(uint32_t length, bool update) {
    return std::string(update ? "Update data ==============>" : "Write data ===============>") +
           PassBlocks(length) + "\r\n write success\r\n";
}

std::string Verify(uint32_t length) {
    return "Verify Check =============>" + PassBlocks(length) + "\r\n Verfied success\r\n";
}

// ---- What the EC receives -----------------------------------------------------------------

const char kStartupStream[] = "C:81 D:f9 D:20 C:81 D:fa D:02 C:81 D:fb D:00 C:81 D:f8 D:b1 "
                              "C:80 D:f9 C:80 D:10 C:80 D:10 C:92 C:93";

struct Stream {
    std::string text;
    void Command(uint8_t b) { text += " C:" + Hex(b); }
    void Data(uint8_t b) { text += " D:" + Hex(b); }
};

uint8_t ImageByte(const std::vector<uint8_t>& image, uint32_t at) {
    return at < image.size() ? image[at] : 0xFF;
}

void StreamChipErase(Stream* s) {
    for (uint8_t b : {0x01, 0x00, 0x00, 0x00, 0x00}) {
        s->Command(b);
    }
}

void StreamSectorErase(Stream* s) {
    for (uint32_t i = 0; i < 190; i++) {
        s->Command(0x05);
        s->Command((uint8_t)(i * 4 / 256));
        s->Command((uint8_t)(i * 4 % 256));
        s->Command(0x00);
    }
}

void StreamReads(Stream* s, uint32_t blocks) {
    for (uint32_t i = 0; i < blocks; i++) {
        s->Command(0x03);
        s->Command((uint8_t)i);
    }
}

void StreamWrite(Stream* s, const std::vector<uint8_t>& image, uint32_t length, bool update) {
    uint32_t blocks = BlocksFor(length);
    for (uint32_t i = 0; i < blocks; i++) {
        bool skipFirstKb = update && i == 0;
        for (uint8_t b : {0x02, 0x00, (int)i, skipFirstKb ? 0x04 : 0x00, 0x00}) {
            s->Command(b);
        }
        for (uint32_t at = i * kBlock + (skipFirstKb ? 1024 : 0); at < (i + 1) * kBlock; at++) {
            s->Data(at < length ? ImageByte(image, at) : 0xFF);
        }
        if (update && i + 1 == blocks) {
            s->Command(0x06);
            for (uint32_t at = 0; at < 1024; at++) {
                s->Data(ImageByte(image, at));
            }
        }
    }
}

// ---- The layouts --------------------------------------------------------------------------

struct Layout {
    const char* name;
    uint32_t flashKb;
    uint32_t imageSize;
    bool update;   // the EC answers 1 to 0xF0
    bool reserve;  // /g
    int sizeCode;  // what FlashIdentify leaves
    const char* f; // a /f option, or ""
};

const Layout kLayouts[] = {
    {"one block on 64 KB", 64, 65536, false, false, 1, ""},
    {"a short block on 64 KB, update pass", 64, 40000, true, false, 1, ""},
    // 65,537 bytes are two blocks: the part reporting 64 KB is taken as 128 KB.
    {"65,537 bytes on 128 KB", 128, 65537, false, false, 2, ""},
    {"two blocks on 128 KB, update pass", 128, 131072, true, false, 2, ""},
    {"one block on 128 KB given by /f2", 128, 65536, false, false, 2, "/f2"},
    {"three blocks on 192 KB, update pass", 192, 150000, true, false, 3, ""},
    {"four blocks on 256 KB", 256, 262144, false, false, 4, ""},
    {"four blocks on 256 KB, update pass", 256, 262144, true, false, 4, ""},
    // Two blocks lower a large part's size to 128 KB: the small erase, whose 0xF8 the EC
    // still sends and the program never waits for.
    {"two blocks on 256 KB", 256, 100000, false, false, 2, ""},
    {"one block on 256 KB", 256, 65536, true, false, 4, ""},
    {"/g, three blocks on 192 KB", 192, 196608, false, true, 3, ""},
    {"/g, one block on 192 KB, update pass", 192, 60000, true, true, 3, ""},
};

struct Expected {
    std::string text;   // after "Entry Flash ...... ", up to the end time
    std::string stream; // everything the EC received
    std::vector<uint8_t> flash;
};

Expected Expect(const Layout& l, const std::vector<uint8_t>& image,
                const std::vector<uint8_t>& oldFlash) {
    Expected e;
    uint32_t length = l.reserve ? kReservedStart : l.imageSize;
    std::vector<uint8_t> id = SimDefaultPartId(l.flashKb);
    // The identification is read by the size code that stands before it: the EC's report (or
    // /f), which has no code for 128 KB.
    int codeBefore = l.flashKb == 192 ? 3 : l.flashKb == 256 ? 4 : l.f[0] != 0 ? 2 : 1;
    id.resize(codeBefore >= 3 ? 4 : 3);
    e.text = "<0F>" + Identify(id, l.sizeCode) + (l.reserve ? SectorErase() : ChipErase()) +
             BlankCheck(l.sizeCode, l.reserve) + Write(length, l.update) + Verify(length);

    Stream s;
    s.text = kStartupStream;
    for (uint8_t b : {0xDE, 0xDC, 0xF0, 0x04}) {
        s.Command(b);
    }
    if (l.reserve) {
        StreamSectorErase(&s);
    } else {
        StreamChipErase(&s);
    }
    StreamReads(&s, (uint32_t)l.sizeCode);
    StreamWrite(&s, image, length, l.update);
    StreamReads(&s, BlocksFor(length));
    s.Command(0xFE); // /p
    e.stream = s.text;

    e.flash.assign((size_t)l.flashKb * 1024, 0xFF);
    for (uint32_t at = 0; at < length && at < e.flash.size(); at++) {
        e.flash[at] = ImageByte(image, at);
    }
    if (l.reserve) {
        // The reserved area keeps its old bytes, and so does what lies past it.
        for (size_t at = kReservedStart; at < e.flash.size(); at++) {
            e.flash[at] = oldFlash[at];
        }
    }
    return e;
}

std::string AfterEntry(const std::string& styled) {
    const std::string entry = "<04>Entry Flash ...... ";
    size_t at = styled.find(entry);
    if (at == std::string::npos) {
        return "(no entry) " + styled;
    }
    std::string after = styled.substr(at + entry.size());
    return after.substr(0, after.find("\r\nEnd time "));
}

TEST(UefiFlashRun, EachLayoutShowsItsLinesSendsItsBytesAndLeavesTheImage) {
    for (const Layout& l : kLayouts) {
        for (SimEcReplies replies : {SimRepliesKeep, SimRepliesDrop}) {
            SCOPED_TRACE(testing::Message()
                         << l.name << (replies == SimRepliesKeep ? ", kept" : ", dropped"));
            UefiBench bench;
            bench.m.config.flashKb = l.flashKb;
            bench.m.config.f0Reply = l.update ? 1 : 0;
            bench.m.config.ecReplies = replies;
            std::vector<uint8_t> old = OldFlash(l.flashKb);
            bench.m.config.flashContents = old;
            std::vector<uint8_t> image = PatternImage(l.imageSize);
            bench.WriteImage("NEW.BIN", image);
            std::vector<std::string> args = {"NEW.BIN", "/p"};
            if (l.reserve) {
                args.push_back("/g");
            }
            if (l.f[0] != 0) {
                args.push_back(l.f);
            }
            EXPECT_EQ(bench.Run(args), 0) << bench.m.run.failure;
            Expected e = Expect(l, image, old);
            EXPECT_EQ(AfterEntry(bench.Styled()), e.text);
            EXPECT_TRUE(EcStream(bench.m) == e.stream)
                << "the EC's bytes differ; first 400 of them:\n"
                << EcStream(bench.m).substr(0, 400);
            EXPECT_TRUE(bench.m.flash == e.flash) << "the flash does not hold the image";
            EXPECT_EQ(bench.m.run.blocksLeftAllocated, 0u);
            EXPECT_TRUE(bench.m.uefiCursorVisible);
        }
    }
}

// ---- A whole run as the technician sees it --------------------------------------------------

// The default run: no power option, so a shutdown without a countdown; the EC switches the
// notebook off two seconds after the first request, during the program's last waits.
TEST(UefiFlashRun, DefaultRunFlashesThePatchedImageAndTheNotebookGoesOff) {
    UefiBench bench;
    bench.m.config.powerOffMicroseconds = 2000000;
    bench.m.config.flashContents = OldFlash(64);
    std::vector<uint8_t> image = UefiMatchingImage();
    UefiPut(&image, 0x40, std::string("\xA5\xA5\x00\x00\x00\x5A\x00\x00\x00", 9));
    bench.WriteImage("NEW.BIN", image);
    EXPECT_EQ(bench.Run({"NEW.BIN", "/an"}), kSimNoExitCode);
    EXPECT_EQ(bench.m.run.end, SimEndMachineOff);
    EXPECT_EQ(bench.m.ec.fate, SimFateOff);

    std::string styled = bench.Styled();
    const std::string version = "M/B  EC Version: <5F>1.02.07\r\n";
    ASSERT_TRUE(styled.find(version) != std::string::npos) << styled;
    EXPECT_EQ(styled.substr(styled.find(version) + version.size()),
              "<0F>File EC Project: <3F>NB15A\r\n"
              "<0F>File EC Version: <5F>1.07.01\r\n"
              "<0F>File EC Build Date: 2015/04/28        Check Sum: <6F>DB64\r\n"
              "<04>Entry Flash ...... <0E>               AutoLoad On\r\n<0F>" +
                  Identify({0x1F, 0x42, 0x01}, 1) + ChipErase() + BlankCheck(1, false) +
                  Write(65536, false) + Verify(65536) +
                  "<02>Down count to shutdown,  Waitting (0) second(s) .....");
    // The flash holds the image with its autoload signature switched on.
    image[0x42] = 0x94;
    image[0x48] = 0x7F;
    EXPECT_TRUE(bench.m.flash == image);
    std::string stream = EcStream(bench.m);
    // The end of the verify, flash access ended, and two requests before the notebook went off.
    EXPECT_EQ(stream.substr(stream.size() - 24), "C:03 C:00 C:fe C:95 C:95");
    EXPECT_EQ(SimEcEvents(bench.m, SimEvPowerOff).size(), 2u);
}

// ---- Five attempts ---------------------------------------------------------------------------

// The verify of a flash whose byte at `bad` reads wrong: the mark after that byte's page shows
// '-' and the block ends "Bad".
std::string VerifyFail(uint32_t length, uint32_t bad) {
    std::string text = PassBlocks(length);
    uint32_t badPage = bad / 256;
    // Marks are reported at pages 3, 7, 11, ... of each block for the pages since the mark
    // before: the first mark at a page past the bad one shows it.
    uint32_t mark = (badPage + 1) / 4; // the n-th mark of the run, from 0
    size_t at = 0;
    for (uint32_t n = 0; n <= mark; n++) {
        at = text.find_first_of("* ", n == 0 ? text.find(": ") + 2 : at + 1);
    }
    text[at] = '-';
    size_t fine = text.find("   Fine", at);
    text.replace(fine, 7, "   Bad");
    return "Verify Check =============>" + text + "\r\n Verfied fail\r\n";
}

TEST(UefiFlashRun, ABitThatNeverProgramsFailsFiveTimesAndLeavesTheFlashErased) {
    for (SimEcReplies replies : {SimRepliesKeep, SimRepliesDrop}) {
        SCOPED_TRACE(replies == SimRepliesKeep ? "replies kept" : "replies dropped");
        UefiBench bench;
        bench.m.config.ecReplies = replies;
        bench.m.config.flashContents = OldFlash(64);
        bench.m.config.faults.flipBitAddress = 0x1234;
        std::vector<uint8_t> image = PatternImage(65536);
        bench.WriteImage("NEW.BIN", image);
        EXPECT_EQ(bench.Run({"NEW.BIN", "/p"}), 3);
        std::string attempt =
            ChipErase() + BlankCheck(1, false) + Write(65536, false) + VerifyFail(65536, 0x1234);
        EXPECT_EQ(AfterEntry(bench.Styled()), "<0F>" + Identify({0x1F, 0x42, 0x01}, 1) + attempt +
                                                  attempt + attempt + attempt + attempt +
                                                  ChipErase());
        EXPECT_TRUE(bench.m.flash == std::vector<uint8_t>(65536, 0xFF));
        EXPECT_EQ(SimEcEvents(bench.m, SimEvChipErase).size(), 6u);
        EXPECT_TRUE(Contains(bench.Text(), "\r\nEnd time 10:00:"));
        EXPECT_EQ(bench.m.run.blocksLeftAllocated, 0u);
    }
}

TEST(UefiFlashRun, ABitThatFailsTwiceThenProgramsSucceedsOnTheThirdAttempt) {
    for (SimEcReplies replies : {SimRepliesKeep, SimRepliesDrop}) {
        SCOPED_TRACE(replies == SimRepliesKeep ? "replies kept" : "replies dropped");
        UefiBench bench;
        bench.m.config.ecReplies = replies;
        bench.m.config.flashContents = OldFlash(64);
        bench.m.config.faults.flipBitAddress = 0x8000;
        bench.m.config.faults.flipBitTimes = 2;
        std::vector<uint8_t> image = PatternImage(50000);
        bench.WriteImage("NEW.BIN", image);
        EXPECT_EQ(bench.Run({"NEW.BIN", "/p"}), 0);
        std::string failed =
            ChipErase() + BlankCheck(1, false) + Write(50000, false) + VerifyFail(50000, 0x8000);
        EXPECT_EQ(AfterEntry(bench.Styled()), "<0F>" + Identify({0x1F, 0x42, 0x01}, 1) + failed +
                                                  failed + ChipErase() + BlankCheck(1, false) +
                                                  Write(50000, false) + Verify(50000));
        image.resize(65536, 0xFF);
        EXPECT_TRUE(bench.m.flash == image);
        EXPECT_EQ(SimEcEvents(bench.m, SimEvChipErase).size(), 3u);
    }
}

// ---- Images the flash cannot hold --------------------------------------------------------

// Refused after the file's identity, before the project question and before flash access: the
// EC receives nothing after the identity queries, and the flash keeps the old firmware.
TEST(UefiFlashRun, ImageTheFlashCannotHoldIsRefusedBeforeFlashAccess) {
    const char kEmpty[] = "<4F>The image file is empty; the EC flash was not touched.\r\n<0F>";
    struct Case {
        const char* name;
        uint32_t flashKb;
        uint32_t imageSize;
        std::vector<std::string> options;
        std::string message; // "" when the image is taken
    };
    auto tooBig = [](int needs, int holds) {
        return "<4F>The image needs " + std::to_string(needs) +
               " KB of flash, the EC flash holds " + std::to_string(holds) +
               " KB; the EC flash was not touched.\r\n<0F>";
    };
    auto noReserve = [](int holds) {
        return "<4F>/g keeps the G-sensor data at the end of a 192 KB EC flash; this one holds " +
               std::to_string(holds) + " KB. The EC flash was not touched.\r\n<0F>";
    };
    const Case cases[] = {
        {"empty", 64, 0, {}, kEmpty},
        {"empty with /g", 256, 0, {"/g"}, kEmpty},
        {"three blocks on 64 KB", 64, 131073, {}, tooBig(192, 64)},
        // /f2 names a 128 KB part, which three blocks do not fit either.
        {"three blocks with /f2", 192, 150000, {"/f2"}, tooBig(192, 128)},
        {"four blocks on 192 KB", 192, 196609, {}, tooBig(256, 192)},
        {"over 256 KB", 256, 262145, {}, tooBig(320, 256)},
        // The /g write is three blocks, whatever the image.
        {"/g on 64 KB", 64, 4096, {"/g"}, tooBig(192, 64)},
        {"/g with two blocks on a part reported as 64 KB", 128, 70000, {"/g"}, tooBig(192, 128)},
        // Only a 192 KB part has the reserved area: elsewhere /g would fail every attempt.
        {"/g on 256 KB", 256, 60000, {"/g"}, noReserve(256)},
        {"/g with /f8 on 192 KB", 192, 196608, {"/g", "/f8"}, noReserve(256)},
        // Taken: two blocks on a part that reports 64 KB (128 KB parts do), four with /f8.
        {"two blocks on 64 KB reported", 128, 131072, {}, ""},
        {"four blocks with /f8", 256, 262144, {"/f8"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UefiBench bench;
        bench.m.config.flashKb = c.flashKb;
        bench.m.config.flashContents = OldFlash(c.flashKb);
        if (c.flashKb == 256 && c.name == std::string("four blocks with /f8")) {
            bench.m.config.sizeReport = 0x10; // reports 64 KB: /f8 stands for it
        }
        bench.m.config.keys = "n"; // the project question would quit
        std::vector<uint8_t> image =
            c.imageSize == 0 ? std::vector<uint8_t>() : PatternImage(c.imageSize);
        if (c.imageSize > 0) {
            UefiPut(&image, 0x100, "PRJ:KX27M$"); // another project: asked only when taken
        }
        bench.WriteImage("NEW.BIN", image);
        std::vector<std::string> args = {"NEW.BIN"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        int code = bench.Run(args);
        std::string styled = bench.Styled();
        if (c.message.empty()) {
            EXPECT_EQ(code, 6);
            EXPECT_TRUE(Contains(styled, "It's difference project")) << styled;
            continue;
        }
        EXPECT_EQ(code, 7);
        size_t at = styled.find("Check Sum: ");
        ASSERT_NE(at, std::string::npos) << styled;
        std::string after = styled.substr(styled.find("\r\n", at) + 2);
        EXPECT_EQ(after.substr(0, after.find("\r\nEnd time ")), c.message);
        EXPECT_TRUE(Contains(after, "\r\nEnd time 10:00:0")) << after;
        EXPECT_EQ(EcStream(bench.m), kStartupStream);
        EXPECT_TRUE(bench.m.flash == OldFlash(c.flashKb));
        EXPECT_EQ(bench.m.keysUsed, 0u);
        EXPECT_EQ(bench.m.run.blocksLeftAllocated, 0u);
        EXPECT_TRUE(bench.m.uefiCursorVisible);
    }
}

// ---- Every run ends in bounded time --------------------------------------------------------

// Each EC fault on the layout that takes it longest, with the longest power action (/v /c9:
// nine seconds, one more, and the requests' four): the run ends with its code and its flash
// within the worst case computed for it in docs/tarvik64.md ("Whole runs"). An EC that works
// but fails the flash is also made to ignore the power-off, so that the whole power action
// runs and the figure is met rather than cut short by the notebook going off.
enum Flash { kOld, kErased, kImage, kFirst1000 };

struct FaultRun {
    const char* name;
    void (*set)(SimConfig&);
    uint32_t imageBlocks;
    int f0Reply;
    const char* f; // a /f option or ""
    int code;
    Flash flash;
    uint64_t worstMicroseconds;
};

// A run that ends with the flash erased leaves the EC nothing to start after 0xFE: the dead EC
// takes none of the power action's later bytes, and six of them wait out their 100,000 status
// reads (measured; not yet in docs/tarvik64.md's figures).
const uint64_t kDeadEcPowerAction = 600000;
// Before each attempt after the first, an EC that takes nothing is waited for 4 s by time (a
// status read per 100 µs); on ports that always show a byte a block's worth is read away first.
const uint64_t kAwayWait = 4000000 + 40001;
const uint64_t kOwedRead = 2 * 65536;
// Such ports also give each identity query's drain a block's worth of bytes to read away,
// where a single read was before ("- 2").

// A pass whose bytes are not taken waits 20 ms by time for the page in programming.
const uint64_t kPageWait = 20000 + 201;
// A chip erase whose 0xF8 never comes is waited for 16 s by time after its four waits.
const uint64_t kEraseWait = 16000000 + 160000;

const FaultRun kFaultRuns[] = {
    {"absent", [](SimConfig& c) { c.faults.ecAbsent = true; }, 2, 0, "/f4", 3, kOld,
     30958587 + 2 * (kOwedRead - 2) + 4 * (kAwayWait + kOwedRead) + 5 * (kPageWait + kOwedRead)},
    {"ibf stuck", [](SimConfig& c) { c.faults.ibfStuck = true; }, 2, 0, "/f4", 3, kOld,
     29670904 + 4 * kAwayWait},
    {"obf never",
     [](SimConfig& c) {
         c.faults.obfNever = true;
         c.faults.ignorePowerOff = true;
     },
     2, 0, "", 3, kErased, 25970941 + kDeadEcPowerAction},
    {"stops taking bytes", [](SimConfig& c) { c.faults.stopAfterDataBytes = 1000; }, 2, -1, "", 3,
     kFirst1000, 24395286 + 4 * kAwayWait + kPageWait},
    {"no 0xF8",
     [](SimConfig& c) {
         c.faults.noF8 = true;
         c.faults.ignorePowerOff = true;
     },
     4, -1, "", 3, kErased, 21500231 + 6 * kEraseWait + kDeadEcPowerAction},
    {"erase does nothing",
     [](SimConfig& c) {
         c.faults.eraseNoop = true;
         c.faults.ignorePowerOff = true;
     },
     2, -1, "/f2", 3, kOld, 22370997},
    {"a bit that never programs",
     [](SimConfig& c) {
         c.faults.flipBitAddress = 0x1234;
         c.faults.ignorePowerOff = true;
     },
     2, -1, "/f2", 3, kErased, 25492592 + kDeadEcPowerAction},
    {"power-off ignored", [](SimConfig& c) { c.faults.ignorePowerOff = true; }, 2, -1, "/f2", 0,
     kImage, 16346634},
};

class UefiFlashRunBound : public testing::TestWithParam<FaultRun> {};

TEST_P(UefiFlashRunBound, EndsWithItsCodeAndFlashWithinItsWorstCase) {
    const FaultRun& f = GetParam();
    UefiBench bench;
    SimConfig& c = bench.m.config;
    // The pace the figures are computed for: one status read per handshake of a working EC.
    c.portAccessMicroseconds = 1;
    c.ibfLatencyPolls = 1;
    c.ibfLatencyMicroseconds = 2;
    c.obfLatencyPolls = 0;
    c.obfRefillMicroseconds = 2;
    c.chipEraseMicroseconds = 20000;
    c.sectorEraseMicroseconds = 200;
    c.pageProgramMicroseconds = 0; // the flash programs as fast as the bytes come
    c.byteProgramMicroseconds = 0;
    c.flashKb = 256;
    c.f0Reply = f.f0Reply;
    // Identity texts of 16 bytes without '$', the longest the program reads.
    c.ecProject = "NB15A0123456789X";
    c.ecVersion = "0207012345678901";
    std::vector<uint8_t> old = OldFlash(256);
    c.flashContents = old;
    f.set(c);
    std::vector<uint8_t> image = PatternImage(f.imageBlocks * kBlock);
    bench.WriteImage("NEW.BIN", image);
    std::vector<std::string> args = {"NEW.BIN", "/y", "/k", "/v", "/c9"};
    if (f.f[0] != 0) {
        args.push_back(f.f);
    }
    EXPECT_EQ(bench.Run(args), f.code) << bench.m.run.failure;
    uint64_t took = bench.m.now - bench.m.run.startTime;
    EXPECT_LE(took, f.worstMicroseconds);

    std::vector<uint8_t> expected(256 * 1024, 0xFF);
    switch (f.flash) {
    case kOld:
        expected = old;
        break;
    case kImage:
        std::copy(image.begin(), image.end(), expected.begin());
        break;
    case kFirst1000:
        std::copy(image.begin(), image.begin() + 1000, expected.begin());
        break;
    case kErased:
        break;
    }
    EXPECT_TRUE(bench.m.flash == expected) << "the flash is not as expected";
}

// ---- Slow parts, and an EC away for a while -------------------------------------------------

// A part as slow as twice the datasheet maxima of small 25-series parts (an 8 s chip erase on
// every size, 800 ms a sector, 10 ms a page), or an EC that takes no byte for 2 s, is waited
// for: the update ends with the image, in the first attempt or (the EC away) a later one.
TEST(UefiFlashRun, SlowPartOrAnEcAwayForAWhileStillGetsTheImage) {
    struct Case {
        const char* name;
        uint32_t flashKb;
        uint32_t imageSize;
        bool reserve;
        void (*set)(SimConfig&);
    };
    auto erase8s = [](SimConfig& c) { c.chipEraseMicroseconds = 8000000; };
    auto away2s = [](SimConfig& c) {
        c.faults.stallAtByte = 70000; // while it programs block 1
        c.faults.stallMicroseconds = 2000000;
    };
    const Case cases[] = {
        {"8 s chip erase, 64 KB", 64, 65536, false, erase8s},
        {"8 s chip erase, 128 KB", 128, 131072, false, erase8s},
        {"8 s chip erase, 192 KB", 192, 196608, false, erase8s},
        {"8 s chip erase, 256 KB", 256, 262144, false, erase8s},
        // Two blocks make the part 128 KB: nobody waits for its 0xF8, which must not become
        // the blank check's first byte.
        {"8 s chip erase, two blocks on 256 KB", 256, 131072, false, erase8s},
        {"800 ms sector erase, /g on 192 KB", 192, 196608, true,
         [](SimConfig& c) { c.sectorEraseMicroseconds = 800000; }},
        {"10 ms page program, 256 KB", 256, 262144, false,
         [](SimConfig& c) { c.pageProgramMicroseconds = 10000; }},
        {"EC away 2 s, 256 KB", 256, 262144, false, away2s},
        {"EC away 2 s, 128 KB", 128, 131072, false, away2s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UefiBench bench;
        bench.m.config.flashKb = c.flashKb;
        std::vector<uint8_t> old = OldFlash(c.flashKb);
        bench.m.config.flashContents = old;
        c.set(bench.m.config);
        std::vector<uint8_t> image = PatternImage(c.imageSize);
        bench.WriteImage("NEW.BIN", image);
        std::vector<std::string> args = {"NEW.BIN", "/p"};
        if (c.reserve) {
            args.push_back("/g");
        }
        EXPECT_EQ(bench.Run(args), 0) << bench.m.run.failure;
        uint32_t length = c.reserve ? kReservedStart : c.imageSize;
        // The chip erase leaves the rest erased; the sector erase keeps the reserved area.
        std::vector<uint8_t> expected = old;
        if (!c.reserve) {
            std::fill(expected.begin(), expected.end(), 0xFF);
        }
        std::copy(image.begin(), image.begin() + length, expected.begin());
        EXPECT_TRUE(bench.m.flash == expected) << "the flash does not hold the image";
    }
}

INSTANTIATE_TEST_SUITE_P(EachFault, UefiFlashRunBound, testing::ValuesIn(kFaultRuns),
                         [](const testing::TestParamInfo<FaultRun>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p != 0; ++p) {
                                 name += (std::isalnum((unsigned char)*p) != 0) ? *p : '_';
                             }
                             return name;
                         });

} // namespace
