// tarvik64's read-out of the EC flash (/r): the dated file name, the bytes against the model's
// flash for every part size, the console lines, the EC commands around the reads, each file
// fault's message, and an EC that does not answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support/uefi_bench.h"
#include "uefi/ecflash/ec_commands.h"
#include "uefi/ecflash/rom_read.h"
#include "uefi/updater/rom_dump.h"

namespace {

using namespace tarvik64;

// The start-up's EC RAM dialogue; the read-out's own commands follow it.
const char kStartupOnly[] = "C:81 D:f9 D:20 C:81 D:fa D:02 C:81 D:fb D:00 C:81 D:f8 D:b1 "
                            "C:80 D:f9";

std::string Narrow(const char16_t* text) {
    std::string out;
    for (; *text != 0; ++text) {
        out += (char)*text;
    }
    return out;
}

std::vector<uint8_t> RandomFlash(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> flash(size);
    for (uint8_t& b : flash) {
        b = (uint8_t)random();
    }
    return flash;
}

// A block's progress line: its number and 64 stars.
std::string BlockLine(int block) {
    return "Block " + std::to_string(block) + ":" + std::string(64, '*') + "\r\n";
}

// 21 May 2015, 14:30:10; the shell's directory holds the program.
void SetDate(SimMachine& m) {
    m.config.startDate.month = 5;
    m.config.startDate.day = 21;
    m.config.startDate.hour = 14;
    m.config.startDate.minute = 30;
    m.config.startDate.second = 10;
}

// The directory the shell runs the program in, FS0:\EFI\TOOLS, holds the program.
void PutProgram(UefiBench& bench) {
    bench.volume.Write("EFI/TOOLS/tarvik64.efi", std::string("program"));
}

TEST(UefiReadOut, FileNameCarriesMonthDayHourMinuteInTheCurrentDirectory) {
    struct Case {
        const char16_t* cwd;
        uint8_t month, day, hour, minute;
        const char* name;
    };
    const Case cases[] = {
        {u"FS0:\\EFI\\BOOT", 5, 21, 14, 30, "\\EFI\\BOOT\\ECRom05211430.bin"},
        {u"FS0:\\", 5, 21, 14, 30, "\\ECRom05211430.bin"},
        {u"FS12:\\A\\B", 12, 1, 0, 5, "\\A\\B\\ECRom12010005.bin"},
        {u"FS0:\\EFI", 1, 2, 3, 4, "\\EFI\\ECRom01020304.bin"},
        // No current directory, or one without a path: the volume root.
        {nullptr, 5, 21, 14, 30, "\\ECRom05211430.bin"},
        {u"FS0:", 5, 21, 14, 30, "\\ECRom05211430.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UefiTime now = {};
        now.month = c.month;
        now.day = c.day;
        now.hour = c.hour;
        now.minute = c.minute;
        now.second = 59;
        char16_t name[kImagePathChars];
        ASSERT_TRUE(BuildRomDumpName(name, c.cwd, now));
        EXPECT_EQ(Narrow(name), c.name);
    }
    // A directory that leaves no room for the name is refused, never cut.
    UefiTime now = {};
    std::u16string fits = u"FS0:\\" + std::u16string(kImagePathChars - 1 - 18 - 1, u'D');
    char16_t name[kImagePathChars];
    EXPECT_TRUE(BuildRomDumpName(name, fits.c_str(), now));
    EXPECT_EQ(Narrow(name).size(), (size_t)kImagePathChars - 1);
    std::u16string tooLong = fits + u"D";
    EXPECT_FALSE(BuildRomDumpName(name, tooLong.c_str(), now));
}

// The whole read-out of 1 to 4 blocks: the file equals the model's flash byte for byte, each
// block has its line, and the EC sees 0xDE 0xDC, two 0x03 with the number per block (the second
// read checks the first), and 0xFE. A ready EC costs one status read and one data read per byte.
TEST(UefiReadOut, FileEqualsTheFlashForEveryPartSize) {
    struct Case {
        uint32_t flashKb;
        std::vector<std::string> args;
        int blocks;
        const char* cwd;
        const char* file;
    };
    const Case cases[] = {
        {64, {"X", "/r"}, 1, "FS0:\\EFI\\TOOLS", "EFI/TOOLS/ECRom05211430.bin"},
        // A 128 KB part reports no size of its own at start-up; /f2 names it.
        {128, {"X", "/f2", "/r"}, 2, "FS0:\\", "ECRom05211430.bin"},
        {192, {"X", "/r"}, 3, "FS0:\\EFI\\BOOT", "EFI/BOOT/ECRom05211430.bin"},
        {256, {"X", "/r"}, 4, "FS0:\\", "ECRom05211430.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flashKb);
        UefiBench bench;
        bench.volume.Write("EFI/BOOT/keep.txt", std::string("x"));
        bench.m.config.flashKb = c.flashKb;
        bench.m.config.flashContents = RandomFlash(c.flashKb * 1024, c.flashKb);
        bench.m.config.cwd = c.cwd;
        // A ready EC, whose status reads are counted below: each byte taken at the first status
        // read after it, each reply byte shown at the first status read after the last one.
        bench.m.config.ibfLatencyPolls = 1;
        bench.m.config.obfLatencyPolls = 0;
        bench.m.config.obfRefillMicroseconds = 2;
        SetDate(bench.m);
        PutProgram(bench);
        EXPECT_EQ(bench.Run(c.args), 1);

        ASSERT_TRUE(bench.volume.Exists(c.file)) << bench.Text();
        EXPECT_TRUE(bench.volume.Read(c.file) == bench.m.flash);
        std::string expected = "<0F>It get data to buufer, then write to file\r\n";
        std::string stream = kStartupOnly;
        stream += " C:de C:dc";
        for (int b = 0; b < c.blocks; b++) {
            expected += BlockLine(b);
            stream += " C:03 C:0" + std::to_string(b) + " C:03 C:0" + std::to_string(b);
        }
        stream += " C:fe";
        std::string path = "\\" + std::string(c.file);
        for (char& ch : path) {
            ch = ch == '/' ? '\\' : ch;
        }
        expected += "Waitting to write data to the input file : " + path;
        EXPECT_EQ(bench.Styled(), expected);
        EXPECT_EQ(EcStream(bench.m), stream);
        // The read-out's own status reads, beyond the start-up's: one for each command (the two
        // of the entry, two per read of a block, the exit), exactly one per byte, and after each
        // read the short wait that finds the EC sending nothing more.
        const uint64_t bytes = 2ull * c.blocks * 65536;
        const uint64_t statusReads = SimReadCount(bench.m, 0x66);
        const uint64_t dataReads = SimReadCount(bench.m, 0x62);
        bench.m.config.volumes[0].faults.create = true; // the same run without the read-out
        bench.Run(c.args);
        EXPECT_EQ(statusReads - SimReadCount(bench.m, 0x66),
                  3 + (2u + kEcLostBlockPollLimit) * 2 * c.blocks + bytes);
        EXPECT_EQ(dataReads - SimReadCount(bench.m, 0x62), bytes);
        EXPECT_EQ(bench.m.run.blocksLeftAllocated, 0u);
        EXPECT_EQ(bench.m.run.filesLeftOpen, 0u);
    }
}

// A file of the same name (a read-out within the same minute) is replaced, not written over:
// the new file is exactly the flash, however long the old one was.
TEST(UefiReadOut, ExistingFileOfTheSameNameIsReplaced) {
    UefiBench bench;
    bench.m.config.flashContents = RandomFlash(65536, 7);
    SetDate(bench.m);
    PutProgram(bench);
    bench.volume.Write("EFI/TOOLS/ECRom05211430.bin", std::vector<uint8_t>(200000, 0x5A));
    EXPECT_EQ(bench.Run({"X", "/r"}), 1);
    EXPECT_TRUE(bench.volume.Read("EFI/TOOLS/ECRom05211430.bin") == bench.m.flash);
}

// Each fault of the volume has its message. Failures before the buffer exists send the EC
// nothing after the start-up; a failed write or close still reads the flash, says so, and
// releases everything.
TEST(UefiReadOut, EachFileFaultHasItsMessage) {
    const std::string name = "\\EFI\\TOOLS\\ECRom05211430.bin";
    const std::string reads = "<0F>It get data to buufer, then write to file\r\n" + BlockLine(0) +
                              "Waitting to write data to the input file : " + name;
    struct Case {
        const char* title;
        void (*set)(UefiBench&);
        std::string styled;
        bool readsFlash;
        const char* fileLeft; // "" none, "empty", "flash"
    };
    const Case cases[] = {
        {"no volume", [](UefiBench& b) { b.m.config.volumes.clear(); },
         "<0F>Can't create file protocal (Err. No. : 1)\r\n", false, ""},
        {"volume does not open",
         [](UefiBench& b) { b.m.config.volumes[0].faults.openVolume = true; },
         "<0F>Can't OpenVolume (Err. No. : 1)\r\n", false, ""},
        {"create fails", [](UefiBench& b) { b.m.config.volumes[0].faults.create = true; },
         "<0F>Can't create file: " + name + ", (Err. No. :1)\r\n", false, ""},
        {"directory missing", [](UefiBench& b) { b.m.config.cwd = "FS0:\\NOWHERE"; },
         "<0F>Can't create file: \\NOWHERE\\ECRom05211430.bin, (Err. No. :1)\r\n", false, ""},
        {"old file cannot be deleted",
         [](UefiBench& b) {
             b.volume.Write("EFI/TOOLS/ECRom05211430.bin", std::string("old"));
             b.m.config.volumes[0].faults.remove = true;
         },
         "<0F>Can't create file: " + name + ", (Err. No. :1)\r\n", false, "old"},
        // Only a file that is there is deleted: a new name is free on such a volume.
        {"nothing can be deleted", [](UefiBench& b) { b.m.config.volumes[0].faults.remove = true; },
         reads, true, "flash"},
        {"no buffer", [](UefiBench& b) { b.m.config.failAllocationAt = 1; },
         "<0F>Can't create 64K buffer memory for read/write\r\n", false, "empty"},
        {"write fails", [](UefiBench& b) { b.m.config.volumes[0].faults.write = true; },
         reads + "Can't write data to file: " + name + ", (Err. No. :1)\r\n", true, "empty"},
        {"close fails", [](UefiBench& b) { b.m.config.volumes[0].faults.close = true; },
         reads + "Can not close the input file: " + name + ", (Err. No.: 1)\r\n", true, "flash"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        UefiBench bench;
        bench.m.config.flashContents = RandomFlash(65536, 3);
        SetDate(bench.m);
        PutProgram(bench);
        c.set(bench);
        EXPECT_EQ(bench.Run({"X", "/r"}), 1);
        EXPECT_EQ(bench.Styled(), c.styled);
        EXPECT_EQ(EcStream(bench.m),
                  std::string(kStartupOnly) +
                      (c.readsFlash ? " C:de C:dc C:03 C:00 C:03 C:00 C:fe" : ""));
        const std::string file = "EFI/TOOLS/ECRom05211430.bin";
        const std::string left = c.fileLeft;
        if (left.empty()) {
            EXPECT_FALSE(bench.volume.Exists(file));
        } else if (left == "empty") {
            EXPECT_TRUE(bench.volume.Read(file).empty());
        } else if (left == "flash") {
            EXPECT_TRUE(bench.volume.Read(file) == bench.m.flash);
        } else {
            std::vector<uint8_t> kept(left.begin(), left.end());
            EXPECT_TRUE(bench.volume.Read(file) == kept);
        }
        EXPECT_EQ(bench.m.run.blocksLeftAllocated, 0u);
        EXPECT_EQ(bench.m.run.filesLeftOpen, 0u);
    }
}

// An EC that does not answer leaves a file of the right size that is not the flash: every
// block it did not answer for is named on the console, and a summary says the file is no copy.
// The read-out still ends in bounded time: after the first read of a block that times out, the
// rest of that block waits kEcLostBlockPollLimit polls per byte instead of kEcPollLimit.
TEST(UefiReadOut, SilentEcIsNamedPerBlockAndEndsInBoundedTime) {
    struct Case {
        const char* name;
        void (*set)(SimConfig&);
        std::vector<std::string> args;
        int blocks;
    };
    const Case cases[] = {
        // Every port reads 0xFF: no command is taken, the reads find "OBF" at once.
        {"absent", [](SimConfig& c) { c.faults.ecAbsent = true; }, {"X", "/f8", "/r"}, 4},
        // Commands are taken, but no reply byte ever shows.
        {"obf never", [](SimConfig& c) { c.faults.obfNever = true; }, {"X", "/r"}, 1},
        // Nothing is ever taken: the slowest; every block costs the same.
        {"ibf stuck", [](SimConfig& c) { c.faults.ibfStuck = true; }, {"X", "/f2", "/r"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UefiBench bench;
        bench.m.config.flashKb = c.blocks * 64;
        bench.m.config.flashContents = RandomFlash(c.blocks * 65536, 11);
        SetDate(bench.m);
        PutProgram(bench);
        c.set(bench.m.config);
        EXPECT_EQ(bench.Run(c.args), 1);
        EXPECT_EQ(bench.m.run.end, SimEndReturned) << bench.m.run.failure;

        std::string expected = "<0F>It get data to buufer, then write to file\r\n";
        for (int b = 0; b < c.blocks; b++) {
            expected += BlockLine(b) + "<4F>Block " + std::to_string(b) +
                        ": the EC did not answer; these 64 KB of the file are not the flash"
                        "<0F>\r\n";
        }
        const std::string n = std::to_string(c.blocks);
        expected += "<4F>The file is no copy of the flash: " + n + " of " + n +
                    " blocks could not be read<0F>\r\nWaitting to write data to the input file : "
                    "\\EFI\\TOOLS\\ECRom05211430.bin";
        EXPECT_EQ(bench.Styled(), expected);
        EXPECT_EQ(bench.volume.Read("EFI/TOOLS/ECRom05211430.bin").size(), c.blocks * 65536u);

        // Worst case per block: the two command bytes and the first read wait the full limit,
        // the other 65,535 reads the short one; each read ends with its data access; then the
        // short wait that finds nothing more (or, on ports that always show a byte, a block's
        // worth of reads that find one at once). The flash entry and exit add three full waits
        // and their writes.
        const uint64_t perBlock = 2ull * (kEcPollLimit + 1) + (kEcPollLimit + 1) +
                                  65535ull * (kEcLostBlockPollLimit + 1) + kEcLostBlockPollLimit;
        const uint64_t worst = c.blocks * perBlock + 3ull * (kEcPollLimit + 1);
        const uint64_t accesses = bench.m.run.portAccesses;
        const uint64_t time = bench.m.now - bench.m.run.startTime;
        bench.m.config.volumes[0].faults.create = true; // the same run without the read-out
        bench.Run(c.args);
        EXPECT_LE(accesses - bench.m.run.portAccesses, worst);
        // One microsecond per port access in the notebook: at most 4.6 s per block.
        EXPECT_LE(time - (bench.m.now - bench.m.run.startTime), worst);
    }
}

// Each block is read until two reads in step agree, at most three times. A byte the EC reads
// wrong from its flash once arrives in time and in step, and only a second read shows it. A
// byte the EC sent twice, or one it put in the data register unasked, leaves every read of the
// block one byte behind, each of them in time: the block's last byte still waits when its
// 65,536 reads are done, and is read away. A block whose reads never agree, or that the EC did
// not answer (a pause longer than a wait; the rest of the block, owed, is read away so that the
// next block's command is taken), is named, and the block after it reads clean.
TEST(UefiReadOut, EachBlockIsKeptOnlyWhenTwoReadsAgree) {
    const std::string kNotAnswered =
        "<4F>Block 0: the EC did not answer; these 64 KB of the file are not the flash<0F>\r\n";
    const std::string kDiffered = "<4F>Block 0: the EC read it back differently each time; these "
                                  "64 KB of the file are not the flash<0F>\r\n";
    struct Case {
        const char* name;
        void (*set)(SimFaults&);
        const std::string* named; // block 0's line, or none when the file is the flash
        int reads;                // 0x03 commands over both blocks
    };
    // Reply byte 1 is the start-up's size report, so block 0's first read is replies 2 to
    // 65,537; its read command is the 17th byte the EC takes, its second read's the 19th.
    const Case cases[] = {
        {"a bit read wrong once", [](SimFaults& f) { f.readFlipAddress = 0x1000; }, nullptr, 5},
        {"block 1's last byte read wrong once", [](SimFaults& f) { f.readFlipAddress = 0x1ffff; },
         nullptr, 5},
        {"a reply byte doubled", [](SimFaults& f) { f.dupReplyByte = 1000; }, nullptr, 5},
        {"the block's last byte doubled", [](SimFaults& f) { f.dupReplyByte = 65537; }, nullptr, 5},
        {"an unasked byte", [](SimFaults& f) { f.strayAtByte = 17; }, nullptr, 5},
        {"a second read out of step", [](SimFaults& f) { f.strayAtByte = 19; }, nullptr, 5},
        {"a pause longer than a wait",
         [](SimFaults& f) {
             f.stallAtByte = 17;
             f.stallMicroseconds = 400000;
         },
         &kNotAnswered, 3},
        // The first read has a wrong bit, an unasked byte shifts the second: no two agree.
        {"no two reads agree",
         [](SimFaults& f) {
             f.readFlipAddress = 0x1000;
             f.strayAtByte = 19;
         },
         &kDiffered, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UefiBench bench;
        bench.m.config.flashKb = 128;
        bench.m.config.flashContents = RandomFlash(131072, 5);
        SetDate(bench.m);
        PutProgram(bench);
        c.set(bench.m.config.faults);
        EXPECT_EQ(bench.Run({"X", "/f2", "/r"}), 1);
        std::string expected = "<0F>It get data to buufer, then write to file\r\n" + BlockLine(0);
        if (c.named != nullptr) {
            expected += *c.named;
        }
        expected += BlockLine(1);
        if (c.named != nullptr) {
            expected += "<4F>The file is no copy of the flash: 1 of 2 blocks could not be "
                        "read<0F>\r\n";
        }
        expected += "Waitting to write data to the input file : \\EFI\\TOOLS\\ECRom05211430.bin";
        EXPECT_EQ(bench.Styled(), expected);
        std::vector<uint8_t> file = bench.volume.Read("EFI/TOOLS/ECRom05211430.bin");
        ASSERT_EQ(file.size(), 131072u);
        if (c.named == nullptr) {
            EXPECT_TRUE(file == bench.m.flash) << "the file is not the flash";
        } else {
            EXPECT_TRUE(std::equal(file.begin() + 65536, file.end(), bench.m.flash.begin() + 65536))
                << "block 1 is not the flash";
        }
        EXPECT_EQ(SimEcEvents(bench.m, SimEvReadOpen).size(), (size_t)c.reads);
        EXPECT_FALSE(bench.m.ec.flashMode);
        EXPECT_EQ(bench.m.run.blocksLeftAllocated, 0u);
    }
}

} // namespace
