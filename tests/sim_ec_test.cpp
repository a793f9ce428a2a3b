// The simulated EC driven byte by byte through its host ports, as the two updaters drive it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/delay.h"
#include "platform/port.h"
#include "sim/run/run.h"

namespace {

struct Pair {
    uint16_t data;
    uint16_t command;
};
const Pair kAcpi = {0x62, 0x66};
const Pair kPairs[] = {{0x60, 0x64}, {0x62, 0x66}, {0x68, 0x6C}, {0x6A, 0x6E}};

class SimEc : public ::testing::Test {
  protected:
    void SetUp() override { SimSetCurrent(&m); }
    void TearDown() override { SimSetCurrent(nullptr); }

    // Powers the machine with the knobs set so far.
    void Start() {
        SimPowerOn(m);
        SimSyncConfig(m);
    }

    // Lets the EC take the last byte written (it does so a few microseconds later, or after a
    // page program time).
    void Settle() { StallMicroseconds(1000); }

    // A patient host: long enough for the longest erase of the default timing.
    bool WaitInputEmpty(Pair p, int polls = 2000000) {
        for (int i = 0; i < polls; i++) {
            if ((PortRead8(p.command) & 0x02) == 0) {
                return true;
            }
        }
        return false;
    }
    void Command(Pair p, uint8_t b) {
        EXPECT_TRUE(WaitInputEmpty(p)) << "command " << (int)b;
        PortWrite8(p.command, b);
    }
    void Commands(Pair p, std::vector<uint8_t> bytes) {
        for (uint8_t b : bytes) {
            Command(p, b);
        }
    }
    void Data(Pair p, uint8_t b) {
        EXPECT_TRUE(WaitInputEmpty(p)) << "data " << (int)b;
        PortWrite8(p.data, b);
    }
    // One reply byte; false when OBF did not come within `polls` status reads.
    bool Read(Pair p, uint8_t* b, int polls = 1000) {
        for (int i = 0; i < polls; i++) {
            if ((PortRead8(p.command) & 0x01) != 0) {
                *b = PortRead8(p.data);
                return true;
            }
        }
        *b = PortRead8(p.data);
        return false;
    }
    std::vector<uint8_t> ReadAll(Pair p, size_t limit = 300000) {
        std::vector<uint8_t> out;
        uint8_t b;
        while (out.size() < limit && Read(p, &b, 50)) {
            out.push_back(b);
        }
        return out;
    }
    uint8_t RamRead(uint8_t address) {
        Command(kAcpi, 0x80);
        Data(kAcpi, address);
        uint8_t b = 0;
        EXPECT_TRUE(Read(kAcpi, &b)) << "RD_EC " << (int)address;
        return b;
    }
    void RamWrite(uint8_t address, uint8_t value) {
        Command(kAcpi, 0x81);
        Data(kAcpi, address);
        Data(kAcpi, value);
    }
    std::vector<uint8_t> FlashRead(Pair p, uint8_t block) {
        Commands(p, {0x03, block});
        return ReadAll(p, 65536);
    }

    SimMachine m;
};

std::vector<uint8_t> Pattern(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; i++) {
        seed = seed * 1103515245u + 12345u;
        v[i] = (uint8_t)(seed >> 16);
    }
    return v;
}

std::vector<uint8_t> Slice(const std::vector<uint8_t>& v, size_t at, size_t n) {
    return std::vector<uint8_t>(v.begin() + (long)at, v.begin() + (long)(at + n));
}

// ---- EC RAM and identity --------------------------------------------------------------------

TEST_F(SimEc, StartupDialogueReportsTheFlashSizeInF9) {
    const struct {
        uint32_t kb;
        uint8_t f9;
    } cases[] = {{64, 0x10}, {128, 0x20}, {192, 0x40}, {256, 0x80}};
    for (const auto& c : cases) {
        SimMachine local;
        SimSetCurrent(&local);
        local.config.flashKb = c.kb;
        SimPowerOn(local);
        std::swap(local.config, m.config); // keep m's helpers pointed at the right machine
        std::swap(local.config, m.config);
        Command(kAcpi, 0x81);
        Data(kAcpi, 0xF9);
        Data(kAcpi, 0x20);
        RamWrite(0xFA, 0x02);
        RamWrite(0xFB, 0x00);
        RamWrite(0xF8, 0xB1);
        EXPECT_EQ(RamRead(0xF9), c.f9) << c.kb << " KB";
        SimSetCurrent(&m);
    }
}

TEST_F(SimEc, StartupDialogueOutOfOrderLeavesF9AsWritten) {
    m.config.flashKb = 256;
    Start();
    RamWrite(0xFA, 0x02);
    RamWrite(0xF9, 0x20);
    RamWrite(0xFB, 0x00);
    RamWrite(0xF8, 0xB1);
    EXPECT_EQ(RamRead(0xF9), 0x20);
}

TEST_F(SimEc, RamHoldsAcAdapterAndChipNumber) {
    m.config.chipId = 0x5A;
    Start();
    EXPECT_EQ(RamRead(0x10) & 1, 1);
    EXPECT_EQ(RamRead(0xDE), 0x5A);
    m.config.acPresent = false;
    SimSyncConfig(m);
    EXPECT_EQ(RamRead(0x10) & 1, 0);
    m.config.acPresent = true;
    m.config.faults.acAbsent = true;
    SimSyncConfig(m);
    EXPECT_EQ(RamRead(0x10) & 1, 0);
    RamWrite(0x42, 0x99);
    EXPECT_EQ(RamRead(0x42), 0x99);
}

TEST_F(SimEc, RamTransactionsOnlyOnTheAcpiPorts) {
    Start();
    const Pair other = {0x68, 0x6C};
    Command(other, 0x80);
    Data(other, 0x10);
    uint8_t b;
    EXPECT_FALSE(Read(other, &b));
    ASSERT_EQ(SimEcEvents(m, SimEvCommandIgnored).size(), 1u);
    EXPECT_EQ(SimEcEvents(m, SimEvCommandIgnored)[0].arg, SimIgnoreWrongPort);
}

TEST_F(SimEc, IdentityRepliesAreTheConfiguredBytesOnEveryPair) {
    m.config.ecProject = "KX27M$";
    m.config.ecVersion = "0123456789ABCDEFGHIJ"; // 20 bytes, no '$'
    Start();
    for (const Pair& p : kPairs) {
        Command(p, 0x92);
        std::vector<uint8_t> project = ReadAll(p);
        EXPECT_EQ(std::string(project.begin(), project.end()), "KX27M$") << p.command;
        Command(p, 0x93);
        std::vector<uint8_t> version = ReadAll(p);
        EXPECT_EQ(std::string(version.begin(), version.end()), m.config.ecVersion);
    }
}

// ---- replies the host has not read -----------------------------------------------------------

std::string Hex(const std::vector<uint8_t>& bytes, size_t max = 12) {
    std::string out;
    char token[4];
    for (size_t i = 0; i < bytes.size() && i < max; i++) {
        std::snprintf(token, sizeof token, "%02x", bytes[i]);
        out += (out.empty() ? "" : " ") + std::string(token);
    }
    return bytes.size() > max ? out + " ... (" + std::to_string(bytes.size()) + ")" : out;
}

// Each case leaves reply bytes unread, sends the next command and reads what comes: a keeping
// EC gives the old bytes first, a dropping one only the new reply.
TEST_F(SimEc, UnreadRepliesAreKeptOrDroppedAsConfigured) {
    struct Case {
        const char* name;
        uint32_t flashKb;
        std::vector<uint8_t> first; // command bytes that leave a reply
        size_t readBetween;         // reply bytes the host reads before the next command
        std::vector<uint8_t> next;  // the next command
        const char* keep;           // the bytes read after it, as Hex shows them
        const char* drop;
    };
    const Case cases[] = {
        {"identity reply behind a new command",
         64,
         {0x92},
         1,
         {0x93},
         "42 31 35 41 24 30 32 2e 30 37 24",
         "30 32 2e 30 37 24"},
        {"a byte left in the data register",
         64,
         {0x80},
         0,
         {0x93},
         "01 30 32 2e 30 37 24",
         "30 32 2e 30 37 24"},
        {"rest of a block before the next command",
         128,
         {0xDC, 0x03, 0x01},
         65530,
         {0x04},
         "a5 a5 a5 a5 a5 a5 ef 40 12",
         "ef 40 12"},
        {"rest of the part id before the next command",
         256,
         {0xDC, 0x04},
         2,
         {0xF0},
         "12 01 00",
         "00"},
        {"a due 0xF8 before the next command",
         256,
         {0xDE, 0xDC, 0x01, 0x00, 0x00, 0x00, 0x00},
         0,
         {0xF0},
         "f8 00",
         "00"},
    };
    for (SimEcReplies mode : {SimRepliesKeep, SimRepliesDrop}) {
        for (const Case& c : cases) {
            SimMachine local;
            local.config.ecReplies = mode;
            local.config.flashKb = c.flashKb;
            local.config.partId = {0xEF, 0x40, 0x12, 0x01};
            if (c.flashKb < 192) {
                local.config.partId.pop_back();
            }
            local.config.flashContents = std::vector<uint8_t>(c.flashKb * 1024, 0x5A);
            if (c.flashKb > 64) {
                std::fill(local.config.flashContents.begin() + 65536,
                          local.config.flashContents.begin() + 131072, 0xA5);
            }
            local.config.chipEraseMicroseconds = 5;
            SimSetCurrent(&local);
            SimPowerOn(local);
            if (c.first[0] == 0x80) {
                Command(kAcpi, 0x80);
                Data(kAcpi, 0x10);
            } else {
                Commands(kAcpi, c.first);
            }
            uint8_t b;
            for (size_t i = 0; i < c.readBetween; i++) {
                ASSERT_TRUE(Read(kAcpi, &b)) << c.name;
            }
            Settle();
            Commands(kAcpi, c.next);
            std::vector<uint8_t> after = ReadAll(kAcpi);
            bool keep = mode == SimRepliesKeep;
            EXPECT_EQ(Hex(after), keep ? c.keep : c.drop)
                << c.name << (keep ? " (keep)" : " (drop)");
            EXPECT_EQ(SimEcEvents(local, SimEvRepliesDropped).empty(), keep) << c.name;
            EXPECT_TRUE(SimEcEvents(local, SimEvOverrun).empty()) << c.name;
            SimSetCurrent(&m);
        }
    }
}

// A keeping EC does not read a command while it still owes reply bytes: IBF stays set until the
// host has read them, and a host that writes over the waiting command loses it.
TEST_F(SimEc, CommandWaitsInTheInputRegisterWhileRepliesAreOwed) {
    for (SimEcReplies mode : {SimRepliesKeep, SimRepliesDrop}) {
        SimMachine local;
        local.config.ecReplies = mode;
        SimSetCurrent(&local);
        SimPowerOn(local);
        bool keep = mode == SimRepliesKeep;
        Command(kAcpi, 0x92); // "NB15A$": "N" in the register, five bytes owed
        Settle();
        PortWrite8(kAcpi.command, 0x93);
        EXPECT_EQ(WaitInputEmpty(kAcpi, 1000), !keep);
        PortWrite8(kAcpi.command, 0x93); // over the first 0x93, if it still waits
        EXPECT_EQ(SimEcEvents(local, SimEvOverrun).size(), keep ? 1u : 0u);
        uint8_t b;
        for (int i = 0; i < 5 && keep; i++) {
            ASSERT_TRUE(Read(kAcpi, &b));
        }
        // The last owed byte is placed: the EC takes the command behind it.
        EXPECT_TRUE(WaitInputEmpty(kAcpi, 10));
        std::vector<uint8_t> rest = ReadAll(kAcpi);
        EXPECT_EQ(std::string(rest.begin(), rest.end()), keep ? "$02.07$" : "02.07$");
        SimSetCurrent(&m);
    }
}

// tarvik64's flash routines without their drain before the blank check, for the 0xF8 case: a 256 KB
// part, an image of two blocks (FlashIdentify lowers the size code to 2), a chip erase that waits
// its fixed time instead of the 0xF8, and the blank check after it.
struct UefiHost {
    Pair pair = kAcpi;
    uint8_t romSizeCode = 4;

    uint32_t longestWait = 0; // status reads of the longest wait that ended in time
    int timeouts = 0;         // waits that ran out (the OBF waits of the 0xF8 and drains too)

    bool WaitStatus(uint8_t mask, bool set, uint32_t polls) {
        for (uint32_t i = 0; i < polls; i++) {
            if (((PortRead8(pair.command) & mask) != 0) == set) {
                longestWait = i + 1 > longestWait ? i + 1 : longestWait;
                return true;
            }
        }
        timeouts++;
        return false;
    }
    void WriteCommand(uint8_t b) {
        WaitStatus(0x02, false, 100000);
        PortWrite8(pair.command, b);
    }
    void WriteData(uint8_t b) {
        WaitStatus(0x02, false, 100000);
        PortWrite8(pair.data, b);
    }
    void SectorErase() {
        for (uint32_t i = 0; i < 190; i++) {
            for (uint8_t b : {0x05u, (4 * i) / 256, (4 * i) % 256, 0u}) {
                WriteCommand(b);
            }
            StallMicroseconds(1000);
        }
    }
    void Write(const std::vector<uint8_t>& image) {
        for (uint8_t block = 0; block * 65536u < image.size(); block++) {
            for (uint8_t b : {0x02, 0x00, (int)block, 0x00, 0x00}) {
                WriteCommand(b);
            }
            for (uint32_t i = 0; i < 65536; i++) {
                WriteData(image[block * 65536u + i]);
            }
        }
    }
    bool ReadData(uint8_t* b) {
        bool ready = WaitStatus(0x01, true, 100000);
        *b = PortRead8(pair.data);
        return ready;
    }
    void Identify(uint32_t imageLength) {
        WriteCommand(0x04);
        uint8_t b;
        for (int i = 0; i < (romSizeCode >= 3 ? 4 : 3); i++) {
            ReadData(&b);
        }
        if ((imageLength + 65535) / 65536 == 2) {
            romSizeCode = 2;
        }
    }
    bool ChipErase() {
        for (uint8_t b : {0x01, 0x00, 0x00, 0x00, 0x00}) {
            WriteCommand(b);
        }
        if (romSizeCode <= 2) {
            StallMicroseconds(64 * 15000);
            return true;
        }
        for (int attempt = 0; attempt < 4; attempt++) {
            WaitStatus(0x01, true, 300000);
            if (PortRead8(pair.data) == 0xF8) {
                return true;
            }
        }
        return false;
    }
    // Answers the overall result; *firstByte gets the first byte read.
    bool BlankCheck(uint8_t* firstByte) {
        bool blank = true;
        for (uint8_t block = 0; block < romSizeCode; block++) {
            WriteCommand(0x03);
            WriteCommand(block);
            for (uint32_t i = 0; i < 65536; i++) {
                uint8_t b = 0;
                bool ok = ReadData(&b);
                if (block == 0 && i == 0) {
                    *firstByte = b;
                }
                blank = blank && ok && b == 0xFF;
            }
        }
        uint8_t b;
        while (ReadData(&b)) {
        }
        return blank;
    }
};

TEST_F(SimEc, KeptEraseConfirmationFailsTheBlankCheckOfALoweredSizeCode) {
    for (SimEcReplies mode : {SimRepliesKeep, SimRepliesDrop}) {
        SimMachine local;
        local.config.ecReplies = mode;
        local.config.flashKb = 256;
        local.config.flashContents = Pattern(262144, 5);
        SimSetCurrent(&local);
        SimPowerOn(local);
        UefiHost host;
        Commands(kAcpi, {0xDE, 0xDC});
        host.Identify(131072);
        ASSERT_EQ(host.romSizeCode, 2);
        // The attempts of the update: erase, then the blank check that decides.
        int failedChecks = 0;
        uint8_t first = 0;
        for (int attempt = 0; attempt < 5; attempt++) {
            EXPECT_TRUE(host.ChipErase());
            if (host.BlankCheck(&first)) {
                break;
            }
            failedChecks++;
            EXPECT_EQ(first, 0xF8) << attempt;
        }
        bool keep = mode == SimRepliesKeep;
        EXPECT_EQ(failedChecks, keep ? 5 : 0);
        EXPECT_EQ(SimEcEvents(local, SimEvF8Sent).size(), keep ? 5u : 1u);
        EXPECT_EQ(SimEcEvents(local, SimEvRepliesDropped).empty(), keep);
        EXPECT_TRUE(SimEcEvents(local, SimEvOverrun).empty());
        SimSetCurrent(&m);
    }
}

// The default timing against the programs' own waits: the fixed 960 ms after the erase of a 64 or
// 128 KB part, four waits of 300,000 status reads for the 0xF8 of a 192 or 256 KB part, 1 ms
// between sector erases and one bounded wait for IBF per byte. Each wait that must succeed
// does, and the flash ends up as written.
TEST_F(SimEc, DefaultTimingFitsTheHostsWaits) {
    for (uint32_t kb : {64u, 128u, 192u, 256u}) {
        SimMachine local;
        local.config.flashKb = kb;
        local.config.flashContents = Pattern(kb * 1024, kb);
        SimSetCurrent(&local);
        SimPowerOn(local);
        UefiHost host;
        host.romSizeCode = (uint8_t)(kb / 64);
        Commands(kAcpi, {0xDE, 0xDC});
        host.Identify(kb * 1024);
        EXPECT_TRUE(host.ChipErase()) << kb;
        // The small parts' erase is over before the fixed wait ends.
        EXPECT_EQ(SimEcEvents(local, SimEvEraseDone).size(), 1u) << kb;
        uint8_t first = 0;
        EXPECT_TRUE(host.BlankCheck(&first)) << kb;
        if (kb >= 192) {
            host.SectorErase();
        }
        std::vector<uint8_t> image = Pattern(kb * 1024, kb + 1);
        uint64_t writing = local.now;
        host.longestWait = 0;
        host.Write(image);
        Settle();
        // Each page costs its program time.
        EXPECT_GE(local.now - writing, kb * 4 * 700u) << kb;
        EXPECT_EQ(local.flash, image) << kb;
        EXPECT_LT(host.longestWait, 100000u) << kb;
        EXPECT_TRUE(SimEcEvents(local, SimEvOverrun).empty()) << kb;
        SimSetCurrent(&m);
    }
}

// ---- flash mode and the DOS command set ----------------------------------------------------

TEST_F(SimEc, FlashCommandsNeedFlashModeAndNormalCommandsStopInIt) {
    m.config.flashContents = Pattern(65536, 1);
    Start();
    Commands(kAcpi, {0x01, 0xD8, 0x00, 0x00, 0x00});
    EXPECT_EQ(m.flash, m.config.flashContents);
    Command(kAcpi, 0xDC);
    Command(kAcpi, 0x92);
    uint8_t b;
    EXPECT_FALSE(Read(kAcpi, &b));
    Command(kAcpi, 0xFE);
    Command(kAcpi, 0x92);
    EXPECT_TRUE(Read(kAcpi, &b));
    // Outside flash mode the erase's parameter bytes are commands of their own, unknown ones.
    std::vector<SimTraceEntry> ignored = SimEcEvents(m, SimEvCommandIgnored);
    ASSERT_EQ(ignored.size(), 6u);
    EXPECT_EQ(ignored[0].value, 0x01u);
    EXPECT_EQ(ignored[0].arg, SimIgnoreNotFlashMode);
    EXPECT_EQ(ignored[1].value, 0xD8u);
    EXPECT_EQ(ignored[1].arg, SimIgnoreUnknown);
    EXPECT_EQ(ignored[5].value, 0x92u);
    EXPECT_EQ(ignored[5].arg, SimIgnoreFlashMode);
}

TEST_F(SimEc, EraseAndProgramTakeOnlyTheirDocumentedParameterForms) {
    const struct {
        std::vector<uint8_t> command;
        bool acts;
    } cases[] = {
        {{0x01, 0xD8, 0x00, 0x00, 0x00}, true},  // DOS: SPI block-erase opcode, bank 0
        {{0x01, 0x00, 0x00, 0x00, 0x00}, true},  // UEFI
        {{0x01, 0x20, 0x00, 0x00, 0x00}, false}, // another opcode
        {{0x01, 0xD8, 0x00, 0x00, 0x01}, false}, {{0x01, 0x00, 0x01, 0x00, 0x00}, false},
        {{0x02, 0x02, 0x00, 0x00, 0x00}, true}, // DOS: SPI page-program opcode
        {{0x02, 0x00, 0x00, 0x00, 0x00}, true}, // UEFI
        {{0x02, 0x01, 0x00, 0x00, 0x00}, false}, {{0x02, 0xD8, 0x00, 0x00, 0x00}, false},
    };
    for (const auto& c : cases) {
        SimMachine local;
        local.config.flashContents = std::vector<uint8_t>(65536, 0x5A);
        SimSetCurrent(&local);
        SimPowerOn(local);
        Command(kAcpi, 0xDC);
        Commands(kAcpi, c.command);
        if (c.command[0] == 0x02) {
            Data(kAcpi, 0x0F);
        }
        Settle();
        uint8_t expected = c.command[0] == 0x01 ? 0xFF : 0x0A;
        EXPECT_EQ(local.flash[0], c.acts ? expected : 0x5A)
            << (int)c.command[0] << " " << (int)c.command[1] << " " << (int)c.command[4];
        std::vector<SimTraceEntry> ignored = SimEcEvents(local, SimEvCommandIgnored);
        EXPECT_EQ(!ignored.empty() && ignored[0].arg == SimIgnoreBadParameter, !c.acts);
        SimSetCurrent(&m);
    }
}

TEST_F(SimEc, DosEraseProgramAndReadBackBothBanks) {
    m.config.flashKb = 128;
    m.config.flashContents = std::vector<uint8_t>(131072, 0x00);
    Start();
    std::vector<uint8_t> image = Pattern(131072, 7);
    Command(kAcpi, 0xDC);
    Commands(kAcpi, {0x01, 0xD8, 0x00, 0x00, 0x00});
    // The whole part is erased and nothing is answered.
    uint8_t b;
    EXPECT_FALSE(Read(kAcpi, &b, 40000));
    EXPECT_EQ(m.flash, std::vector<uint8_t>(131072, 0xFF));
    for (uint8_t bank = 0; bank < 2; bank++) {
        Commands(kAcpi, {0x02, 0x02, bank, 0x00, 0x00});
        for (size_t i = 0; i < 65536; i++) {
            Data(kAcpi, image[bank * 65536 + i]);
        }
    }
    EXPECT_EQ(FlashRead(kAcpi, 0), Slice(image, 0, 65536));
    EXPECT_EQ(FlashRead(kAcpi, 1), Slice(image, 65536, 65536));
    EXPECT_TRUE(SimEcEvents(m, SimEvOverrun).empty());
}

TEST_F(SimEc, DosSignaturePassProgramsTheFirstKilobyteLast) {
    Start();
    std::vector<uint8_t> image = Pattern(65536, 9);
    Command(kAcpi, 0xDC);
    Commands(kAcpi, {0x01, 0xD8, 0x00, 0x00, 0x00});
    Commands(kAcpi, {0x02, 0x02, 0x00, 0x04, 0x00});
    for (size_t i = 1024; i < 65536; i++) {
        Data(kAcpi, image[i]);
    }
    EXPECT_EQ(Slice(m.flash, 0, 1024), std::vector<uint8_t>(1024, 0xFF));
    Command(kAcpi, 0x06);
    for (size_t i = 0; i < 1024; i++) {
        Data(kAcpi, image[i]);
    }
    Settle();
    EXPECT_EQ(m.flash, image);
    std::vector<SimTraceEntry> closes = SimEcEvents(m, SimEvProgramClose);
    ASSERT_EQ(closes.size(), 1u); // the 0x06 pass is still open
    EXPECT_EQ(closes[0].value, 0x400u);
    EXPECT_EQ(closes[0].arg, 64512u);
}

TEST_F(SimEc, FlashModeBelongsToThePairThatEnteredIt) {
    m.config.f0Reply = 0x01;
    Start();
    const Pair flashPair = kPairs[2];
    Commands(flashPair, {0xDE, 0xDC});
    // The flash protocol sent to the ACPI pair instead: nothing happens there.
    Commands(kAcpi, {0x02, 0x00, 0x00, 0x00, 0x00});
    Data(kAcpi, 0x00);
    Command(kAcpi, 0xF0);
    uint8_t b;
    EXPECT_FALSE(Read(kAcpi, &b));
    Commands(kAcpi, {0x03, 0x00});
    EXPECT_FALSE(Read(kAcpi, &b));
    Command(kAcpi, 0xFE);
    Settle();
    EXPECT_EQ(m.flash[0], 0xFF);
    EXPECT_TRUE(m.ec.flashMode);
    std::vector<SimTraceEntry> ignored = SimEcEvents(m, SimEvCommandIgnored);
    ASSERT_FALSE(ignored.empty());
    EXPECT_EQ(ignored[0].value, 0x02u);
    EXPECT_EQ(ignored[0].arg, SimIgnoreWrongPort);
    // The pair that entered it still works, and ends it.
    Command(flashPair, 0xF0);
    ASSERT_TRUE(Read(flashPair, &b));
    EXPECT_EQ(b, 0x01);
    Command(flashPair, 0xFE);
    Settle();
    EXPECT_FALSE(m.ec.flashMode);
}

// ---- the UEFI command set ------------------------------------------------------------------

TEST_F(SimEc, UefiEntryQueryAndPartIdOnEveryPair) {
    m.config.f0Reply = 0x5A;
    m.config.partId = {0xC2, 0x20, 0x13, 0x00};
    Start();
    for (const Pair& p : kPairs) {
        Commands(p, {0xDE, 0xDC, 0xF0});
        uint8_t b = 0;
        ASSERT_TRUE(Read(p, &b)) << p.command;
        EXPECT_EQ(b, 0x5A);
        Command(p, 0x04);
        EXPECT_EQ(ReadAll(p), m.config.partId);
        Command(p, 0xFE);
    }
    m.config.f0Reply = -1;
    SimSyncConfig(m);
    Commands(kAcpi, {0xDE, 0xDC, 0xF0});
    uint8_t b;
    EXPECT_FALSE(Read(kAcpi, &b));
}

TEST_F(SimEc, UefiChipEraseConfirmsOnlyTheLargeParts) {
    for (uint32_t kb : {64u, 128u, 192u, 256u}) {
        SimMachine local;
        local.config.flashKb = kb;
        local.config.flashContents = std::vector<uint8_t>(kb * 1024, 0x12);
        SimSetCurrent(&local);
        SimPowerOn(local);
        Commands(kAcpi, {0xDE, 0xDC, 0x01, 0x00, 0x00, 0x00, 0x00});
        uint8_t b = 0;
        bool replied = Read(kAcpi, &b, 2000000);
        EXPECT_EQ(replied, kb >= 192) << kb;
        if (replied) {
            EXPECT_EQ(b, 0xF8);
            // The confirmation comes when the erase is over.
            EXPECT_GE(local.now, (uint64_t)SimDefaultChipEraseMicroseconds(kb));
        }
        EXPECT_EQ(local.flash, std::vector<uint8_t>(kb * 1024, 0xFF));
        SimSetCurrent(&m);
    }
}

TEST_F(SimEc, UefiSectorEraseTakesItsAddressFromThreeParameterBytes) {
    m.config.flashKb = 192;
    m.config.flashContents = std::vector<uint8_t>(196608, 0x00);
    Start();
    // Sector 53 lies at 0x00D400: its middle address byte is the 8042's 0xD4, which on
    // 0x60/0x64 must still reach the EC as a parameter.
    const Pair kbc = kPairs[0];
    Commands(kbc, {0xDE, 0xDC, 0x05, 0x00, 0xD4, 0x00});
    Commands(kbc, {0x05, 0x02, 0xF4, 0x00}); // sector 189, the last one the updater erases
    Settle();
    for (uint32_t a = 0; a < 196608; a += 1024) {
        bool erased = a == 0xD400 || a == 0x2F400;
        EXPECT_EQ(m.flash[a], erased ? 0xFF : 0x00) << std::hex << a;
        EXPECT_EQ(m.flash[a + 1023], erased ? 0xFF : 0x00) << std::hex << a;
    }
    EXPECT_EQ(SimEcEvents(m, SimEvSectorErase).size(), 2u);
    EXPECT_TRUE(SimEcEvents(m, SimEvKbcCommand).empty());
}

TEST_F(SimEc, UefiUpdatePassOnASecondaryPair) {
    m.config.flashKb = 192;
    Start();
    const Pair p = {0x6A, 0x6E};
    std::vector<uint8_t> image = Pattern(196608, 3);
    Commands(p, {0xDE, 0xDC, 0x01, 0x00, 0x00, 0x00, 0x00});
    uint8_t b;
    ASSERT_TRUE(Read(p, &b, 2000000));
    for (uint8_t block = 0; block < 3; block++) {
        Commands(p, {0x02, 0x00, block, (uint8_t)(block == 0 ? 0x04 : 0x00), 0x00});
        for (size_t i = block == 0 ? 1024 : 0; i < 65536; i++) {
            Data(p, image[block * 65536 + i]);
        }
    }
    Command(p, 0x06);
    for (size_t i = 0; i < 1024; i++) {
        Data(p, image[i]);
    }
    for (uint8_t block = 0; block < 3; block++) {
        EXPECT_EQ(FlashRead(p, block), Slice(image, block * 65536, 65536)) << (int)block;
    }
    // Nothing but the flash protocol went over 0x62/0x66.
    EXPECT_TRUE(SimBytesWritten(m, 0x66).empty());
}

TEST_F(SimEc, ProgrammingFollowsNorRules) {
    Start();
    Command(kAcpi, 0xDC);
    Commands(kAcpi, {0x02, 0x00, 0x00, 0x00, 0x00});
    Data(kAcpi, 0xF0);
    Data(kAcpi, 0x3C);
    Commands(kAcpi, {0x02, 0x00, 0x00, 0x00, 0x00});
    Data(kAcpi, 0x0F); // 0xF0 & 0x0F
    Data(kAcpi, 0xFF); // unchanged
    Settle();
    EXPECT_EQ(m.flash[0], 0x00);
    EXPECT_EQ(m.flash[1], 0x3C);
    Commands(kAcpi, {0x05, 0x00, 0x00, 0x00});
    Settle();
    EXPECT_EQ(m.flash[0], 0xFF);
    EXPECT_EQ(m.flash[1], 0xFF);
}

TEST_F(SimEc, ProgrammingStopsAtTheEndOfItsBlock) {
    m.config.flashKb = 128;
    Start();
    Commands(kAcpi, {0xDC, 0x02, 0x00, 0x00, 0xFF, 0xFE});
    Data(kAcpi, 0x11);
    Data(kAcpi, 0x22);
    Data(kAcpi, 0x33);
    Settle();
    EXPECT_EQ(m.flash[0xFFFE], 0x11);
    EXPECT_EQ(m.flash[0xFFFF], 0x22);
    EXPECT_EQ(m.flash[0x10000], 0xFF);
    ASSERT_EQ(SimEcEvents(m, SimEvDataIgnored).size(), 1u);
    EXPECT_EQ(SimEcEvents(m, SimEvDataIgnored)[0].arg, SimIgnorePastEnd);
}

// ---- power ------------------------------------------------------------------------------------

TEST_F(SimEc, PowerRequestsDecideTheFate) {
    // The defaults: 2.35 s from 0x95 to off, 0xFC n resets after n s and 0.35 s.
    const uint64_t kOff = 2350000, kWatchdog = 350000;
    const struct {
        const char* name;
        std::vector<std::pair<bool, uint8_t>> bytes; // (command port?, byte) on 0x62/0x66
        bool ignorePowerOff;
        SimFate fate;
        uint64_t after; // microseconds from the last byte
    } cases[] = {
        {"off", {{true, 0x95}}, false, SimFateOff, kOff},
        {"dos cold boot",
         {{true, 0x97}, {false, 0x00}, {false, 0x03}, {true, 0x95}},
         false,
         SimFateColdBoot,
         kOff},
        {"uefi cold boot",
         {{false, 0x97}, {false, 0x00}, {false, 0x05}, {true, 0x95}},
         false,
         SimFateColdBoot,
         kOff},
        {"watchdog",
         {{true, 0xFC}, {true, 0x05}},
         false,
         SimFateWatchdogReset,
         5000000 + kWatchdog},
        {"ignored", {{true, 0x95}}, true, SimFateRunning, 0},
        // Misplaced bytes arm nothing and do not run into the next request.
        {"0x97 not followed by 0x00",
         {{true, 0x97}, {false, 0x05}, {false, 0x03}, {true, 0x95}},
         false,
         SimFateOff,
         kOff},
        {"0x00 on the command port",
         {{false, 0x97}, {true, 0x00}, {false, 0x05}, {true, 0x95}},
         false,
         SimFateOff,
         kOff},
        {"0x97 on the command port, the rest too",
         {{true, 0x97}, {true, 0x00}, {true, 0x03}, {true, 0x95}},
         false,
         SimFateOff,
         kOff},
        {"watchdog seconds on the data port",
         {{true, 0xFC}, {false, 0x05}, {true, 0x95}},
         false,
         SimFateOff,
         kOff},
    };
    for (const auto& c : cases) {
        SimMachine local;
        local.config.faults.ignorePowerOff = c.ignorePowerOff;
        SimSetCurrent(&local);
        SimPowerOn(local);
        for (auto& [command, b] : c.bytes) {
            command ? Command(kAcpi, b) : Data(kAcpi, b);
        }
        uint64_t written = local.now;
        Settle();
        EXPECT_EQ(local.ec.fate, c.fate) << c.name;
        if (c.fate != SimFateRunning) {
            // Taken 2 us after the write, then the EC's own delay.
            EXPECT_EQ(local.ec.fateTime, written + 2 + c.after) << c.name;
        }
        if (c.fate == SimFateColdBoot) {
            EXPECT_EQ(local.ec.powerOnSeconds, c.bytes[2].second) << c.name;
        }
        SimSetCurrent(&m);
    }
}

// ---- the 8042
// ------------------------------------------------------------------------------------

TEST_F(SimEc, KeyboardAndAuxiliaryDeviceAcknowledge) {
    Start();
    const Pair kbc = kPairs[0];
    uint8_t b = 0;
    Data(kbc, 0xF5);
    ASSERT_TRUE(Read(kbc, &b));
    EXPECT_EQ(b, 0xFA);
    EXPECT_FALSE(m.ec.keyboardScanning);
    Command(kbc, 0xD4);
    Data(kbc, 0xF5);
    for (int i = 0; i < 5 && (PortRead8(0x64) & 1) == 0; i++) {
    }
    EXPECT_EQ(PortRead8(0x64) & 0x21, 0x21); // OBF, from the auxiliary device
    EXPECT_EQ(PortRead8(0x60), 0xFA);
    EXPECT_FALSE(m.ec.auxReporting);
    // With its interface disabled the keyboard cannot answer.
    Command(kbc, 0xAD);
    Data(kbc, 0xF4);
    EXPECT_FALSE(Read(kbc, &b));
    Command(kbc, 0xAE);
    Data(kbc, 0xF4);
    EXPECT_TRUE(Read(kbc, &b));
    EXPECT_TRUE(m.ec.keyboardScanning);
    // Answers switched off.
    m.config.faults.keyboardSilent = true;
    m.config.faults.auxSilent = true;
    SimSyncConfig(m);
    Data(kbc, 0xF5);
    EXPECT_FALSE(Read(kbc, &b));
    Command(kbc, 0xD4);
    Data(kbc, 0xF5);
    EXPECT_FALSE(Read(kbc, &b));
}

// ---- host interface timing
// -------------------------------------------------------------------------

TEST_F(SimEc, InputBufferLatencyInPollsAndMicroseconds) {
    m.config.ibfLatencyPolls = 3;
    m.config.ibfLatencyMicroseconds = 1000;
    Start();
    PortWrite8(0x66, 0x92);
    EXPECT_EQ(PortRead8(0x66) & 2, 2);
    EXPECT_EQ(PortRead8(0x66) & 2, 2);
    EXPECT_EQ(PortRead8(0x66) & 3, 1); // taken at the third poll, reply at once
    ReadAll(kAcpi);
    m.config.ibfLatencyPolls = 0;
    m.config.ibfLatencyMicroseconds = 50;
    SimSyncConfig(m);
    PortWrite8(0x66, 0x93);
    EXPECT_EQ(PortRead8(0x66) & 2, 2);
    StallMicroseconds(50);
    EXPECT_EQ(PortRead8(0x66) & 2, 0);
}

TEST_F(SimEc, WritingWhileInputBufferFullLosesTheEarlierByte) {
    Start();
    PortWrite8(0x66, 0x92);
    PortWrite8(0x66, 0x93); // no status poll between: 0x92 is overwritten
    std::vector<uint8_t> reply = ReadAll(kAcpi);
    EXPECT_EQ(std::string(reply.begin(), reply.end()), "02.07$");
    ASSERT_EQ(SimEcEvents(m, SimEvOverrun).size(), 1u);
    EXPECT_EQ(SimEcEvents(m, SimEvOverrun)[0].value, 0x92u);
}

TEST_F(SimEc, MouseAnswerKeepsItsStatusBitWhenItComesLate) {
    m.config.obfLatencyPolls = 2;
    Start();
    Command(kPairs[0], 0xD4);
    Data(kPairs[0], 0xF5);
    uint8_t status = 0;
    for (int i = 0; i < 10 && (status & 1) == 0; i++) {
        status = PortRead8(0x64);
    }
    EXPECT_EQ(status & 0x21, 0x21); // OBF, from the auxiliary device
    EXPECT_EQ(PortRead8(0x60), 0xFA);
}

TEST_F(SimEc, ReadingWithoutWaitingForObfGetsTheStaleByte) {
    m.config.flashContents = {0x11, 0x22, 0x33};
    Start();
    Commands(kAcpi, {0xDC, 0x03, 0x00});
    uint8_t b = 0;
    ASSERT_TRUE(Read(kAcpi, &b));
    EXPECT_EQ(b, 0x11);
    // The EC puts the next byte in place only after the host has read this one; a host that
    // reads on without looking at OBF reads the same byte again.
    EXPECT_EQ(PortRead8(kAcpi.data), 0x11);
    ASSERT_TRUE(Read(kAcpi, &b));
    EXPECT_EQ(b, 0x22);
}

TEST_F(SimEc, OutputLatencyDelaysEachReplyByte) {
    m.config.obfLatencyPolls = 4;
    Start();
    Command(kAcpi, 0x92);
    int polls = 0;
    while ((PortRead8(0x66) & 1) == 0 && polls < 100) {
        polls++;
    }
    // The first read has the command taken; the fourth after it shows OBF.
    EXPECT_EQ(polls, 4);
}

TEST_F(SimEc, EcTakesNothingWhileErasing) {
    m.config.chipEraseMicroseconds = 10000;
    Start();
    Commands(kAcpi, {0xDC, 0x01, 0xD8, 0x00, 0x00, 0x00});
    uint64_t start = m.now;
    Command(kAcpi, 0x02);
    EXPECT_FALSE(WaitInputEmpty(kAcpi, 100));
    DelayMilliseconds(10);
    EXPECT_TRUE(WaitInputEmpty(kAcpi, 1));
    EXPECT_GE(m.now - start, 10000u);
}

// The whole-chip erase takes the part's time, in both forms; a command sent meanwhile waits.
TEST_F(SimEc, ChipEraseTakesThePartsTime) {
    for (uint32_t kb : {64u, 128u, 192u, 256u}) {
        for (uint8_t form : {0x00, 0xD8}) {
            SimMachine local;
            local.config.flashKb = kb;
            SimSetCurrent(&local);
            SimPowerOn(local);
            Commands(kAcpi, {0xDE, 0xDC, 0x01, form, 0x00, 0x00, 0x00});
            EXPECT_TRUE(WaitInputEmpty(kAcpi, 10));
            uint64_t started = local.now;
            PortWrite8(kAcpi.command, 0xF0);
            EXPECT_TRUE(WaitInputEmpty(kAcpi, 2000000));
            uint64_t took = local.now - started;
            EXPECT_GE(took, SimDefaultChipEraseMicroseconds(kb)) << kb << " " << (int)form;
            EXPECT_LE(took, SimDefaultChipEraseMicroseconds(kb) + 3) << kb << " " << (int)form;
            SimSetCurrent(&m);
        }
    }
    EXPECT_EQ(SimDefaultChipEraseMicroseconds(64), 400000u);
    EXPECT_EQ(SimDefaultChipEraseMicroseconds(256), 800000u);
}

// The EC takes no byte while it programs: after each byte for byteProgramMicroseconds, after
// the byte that fills a 256-byte page for pageProgramMicroseconds more.
TEST_F(SimEc, InputBufferStaysFullWhileTheEcPrograms) {
    const struct {
        uint32_t byteUs, pageUs;
        uint32_t start;  // address bits 7-0 of the first byte
        uint32_t bytes;  // written
        uint64_t heldUs; // how long the byte after the last one waits
    } cases[] = {
        {0, 700, 0x00, 255, 0},    // the page is not full yet
        {0, 700, 0x00, 256, 700},  // the byte at xxFF fills it
        {0, 700, 0xFE, 2, 700},    // a pass that starts late fills it sooner
        {25, 700, 0x00, 1, 25},    // byte time alone
        {25, 700, 0x00, 256, 725}, // byte and page time
        {0, 0, 0x00, 256, 0},
    };
    for (const auto& c : cases) {
        SimMachine local;
        local.config.byteProgramMicroseconds = c.byteUs;
        local.config.pageProgramMicroseconds = c.pageUs;
        local.config.ibfLatencyPolls = 1;
        SimSetCurrent(&local);
        SimPowerOn(local);
        Commands(kAcpi, {0xDC, 0x02, 0x00, 0x00, 0x00, (uint8_t)c.start});
        for (uint32_t i = 0; i + 1 < c.bytes; i++) {
            Data(kAcpi, 0x00);
        }
        Data(kAcpi, 0x00);
        // Once the last byte is taken the EC programs, and the next byte waits in the input
        // register (a status read and a write take a microsecond each).
        EXPECT_TRUE(WaitInputEmpty(kAcpi));
        uint64_t taken = local.now;
        PortWrite8(kAcpi.data, 0x00);
        EXPECT_TRUE(WaitInputEmpty(kAcpi));
        uint64_t held = local.now - taken;
        EXPECT_GE(held, c.heldUs) << c.bytes << " from " << c.start;
        EXPECT_LE(held, c.heldUs + 2) << c.bytes << " from " << c.start;
        EXPECT_EQ(local.flash[c.start + c.bytes - 1], 0x00);
        SimSetCurrent(&m);
    }
}

// ---- faults
// ------------------------------------------------------------------------------------------

TEST_F(SimEc, EcAbsentReadsAllOnesAndLeavesThe8042) {
    m.config.faults.ecAbsent = true;
    Start();
    for (uint16_t port : {0x62, 0x66, 0x68, 0x6C, 0x6A, 0x6E}) {
        EXPECT_EQ(PortRead8(port), 0xFF) << port;
    }
    PortWrite8(0x66, 0x92);
    EXPECT_EQ(PortRead8(0x62), 0xFF);
    uint8_t b;
    Data(kPairs[0], 0xF5);
    ASSERT_TRUE(Read(kPairs[0], &b));
    EXPECT_EQ(b, 0xFA);
    Command(kPairs[0], 0x92); // no EC behind 0x64 either
    EXPECT_FALSE(Read(kPairs[0], &b));
}

TEST_F(SimEc, InputBufferStuckTakesNothing) {
    m.config.faults.ibfStuck = true;
    Start();
    EXPECT_EQ(PortRead8(0x66) & 2, 2);
    PortWrite8(0x66, 0x92);
    EXPECT_FALSE(WaitInputEmpty(kAcpi, 10000));
    EXPECT_EQ(PortRead8(0x66) & 1, 0);
    EXPECT_TRUE(SimEcEvents(m, SimEvIdentity).empty());
    EXPECT_EQ(PortRead8(0x64) & 2, 0); // the 8042 has its own knob
    m.config.faults.kbcIbfStuck = true;
    SimSyncConfig(m);
    EXPECT_EQ(PortRead8(0x64) & 2, 2);
}

TEST_F(SimEc, OutputBufferNeverFullStillHoldsTheByte) {
    m.config.faults.obfNever = true;
    Start();
    Command(kAcpi, 0x80);
    Data(kAcpi, 0xDE);
    uint8_t b = 0;
    EXPECT_FALSE(Read(kAcpi, &b, 100000));
    EXPECT_EQ(b, 0x87);
}

TEST_F(SimEc, StopsTakingBytesAfterTheConfiguredCount) {
    // 0 makes the very first byte of a programming pass wait for ever.
    for (int taken : {1000, 1, 0}) {
        SimMachine local;
        local.config.faults.stopAfterDataBytes = taken;
        SimSetCurrent(&local);
        SimPowerOn(local);
        Commands(kAcpi, {0xDC, 0x02, 0x02, 0x00, 0x00, 0x00});
        for (int i = 0; i < taken; i++) {
            Data(kAcpi, 0x00);
        }
        EXPECT_TRUE(WaitInputEmpty(kAcpi, 10)) << taken;
        PortWrite8(kAcpi.data, 0x00);
        EXPECT_FALSE(WaitInputEmpty(kAcpi, 30001)) << taken;
        if (taken > 0) {
            EXPECT_EQ(local.flash[taken - 1], 0x00) << taken;
        }
        EXPECT_EQ(local.flash[taken], 0xFF) << taken;
        ASSERT_EQ(SimEcEvents(local, SimEvStoppedTaking).size(), 1u) << taken;
        SimSetCurrent(&m);
    }
}

TEST_F(SimEc, FlippedBitAtOneAddress) {
    m.config.faults.flipBitAddress = 0x1234;
    m.config.faults.flipBitMask = 0x10;
    m.config.faults.flipBitTimes = 1;
    Start();
    for (int pass = 0; pass < 2; pass++) {
        Commands(kAcpi, {0xDC, 0x01, 0xD8, 0x00, 0x00, 0x00});
        Commands(kAcpi, {0x02, 0x02, 0x00, 0x12, 0x30});
        for (int i = 0; i < 8; i++) {
            Data(kAcpi, 0xA5);
        }
        Settle();
        // The first programming of 0x1234 gets bit 4 flipped (0xA5 ^ 0x10 = 0xB5, AND 0xFF);
        // the second one is right.
        EXPECT_EQ(m.flash[0x1234], pass == 0 ? 0xB5 : 0xA5) << pass;
        EXPECT_EQ(m.flash[0x1233], 0xA5);
        EXPECT_EQ(m.flash[0x1235], 0xA5);
    }
}

TEST_F(SimEc, EraseThatDoesNothing) {
    m.config.flashKb = 192;
    m.config.flashContents = std::vector<uint8_t>(196608, 0x55);
    m.config.faults.eraseNoop = true;
    Start();
    Commands(kAcpi, {0xDE, 0xDC, 0x01, 0x00, 0x00, 0x00, 0x00});
    uint8_t b;
    EXPECT_TRUE(Read(kAcpi, &b, 2000000)); // it still says it is done
    Commands(kAcpi, {0x05, 0x00, 0x04, 0x00});
    Settle();
    EXPECT_EQ(m.flash, m.config.flashContents);
}

// The stream faults, each on the short exchange it disturbs; `observe` tells what came of i
TEST_F(SimEc, StreamFaults) {
    struct Case {
        const char* name;
        void (*set)(SimConfig&);
        std::function<std::string(SimMachine&)> drive;
        const char* expected;
    };
    const Case cases[] = {
        {"drop-reply=2", [](SimConfig& c) { c.faults.dropReplyByte = 2; },
         [this](SimMachine& mm) {
             (void)mm;
             Command(kAcpi, 0x92);
             std::vector<uint8_t> r = ReadAll(kAcpi);
             return std::string(r.begin(), r.end());
         },
         "N15A$"},
        {"dup-reply=2", [](SimConfig& c) { c.faults.dupReplyByte = 2; },
         [this](SimMachine& mm) {
             (void)mm;
             Command(kAcpi, 0x92);
             std::vector<uint8_t> r = ReadAll(kAcpi);
             return std::string(r.begin(), r.end());
         },
         "NBB15A$"},
        {"lose-data=3", [](SimConfig& c) { c.faults.loseDataByte = 3; },
         [this](SimMachine& mm) {
             (void)mm;
             Commands(kAcpi, {0xDC, 0x02, 0x00, 0x00, 0x00, 0x00});
             for (int i = 0; i < 4; i++) {
                 Data(kAcpi, 0x00);
             }
             Settle();
             return Hex(Slice(mm.flash, 0, 4));
         },
         "00 00 ff 00"},
        {"f8-prefix=2",
         [](SimConfig& c) {
             c.flashKb = 256;
             c.faults.f8Prefix = 2;
         },
         [this](SimMachine& mm) {
             (void)mm;
             Commands(kAcpi, {0xDE, 0xDC, 0x01, 0x00, 0x00, 0x00, 0x00});
             uint8_t b;
             std::vector<uint8_t> r;
             while (r.size() < 3 && Read(kAcpi, &b, 2000000)) {
                 r.push_back(b);
             }
             return Hex(r);
         },
         "00 00 f8"},
        {"stuck-sector=0x400",
         [](SimConfig& c) {
             c.faults.stuckSector = 0x400;
             c.flashContents.assign(65536, 0x00);
         },
         [this](SimMachine& mm) {
             (void)mm;
             Commands(kAcpi, {0xDC, 0x01, 0xD8, 0x00, 0x00, 0x00});
             Commands(kAcpi, {0x05, 0x00, 0x04, 0x00});
             Command(kAcpi, 0x04); // waits for both erases
             ReadAll(kAcpi);
             return Hex({mm.flash[0x3FF], mm.flash[0x400], mm.flash[0x7FF], mm.flash[0x800]});
         },
         "ff 00 00 ff"},
        {"read-flip=5",
         [](SimConfig& c) {
             c.faults.readFlipAddress = 5;
             c.flashContents.assign(65536, 0x00);
         },
         [this](SimMachine& mm) {
             (void)mm;
             Command(kAcpi, 0xDC);
             std::vector<uint8_t> first = FlashRead(kAcpi, 0);
             std::vector<uint8_t> second = FlashRead(kAcpi, 0);
             return Hex(Slice(first, 4, 3)) + " / " + Hex(Slice(second, 4, 3));
         },
         "00 01 00 / 00 00 00"},
        {"ignore-97", [](SimConfig& c) { c.faults.ignoreArm = true; },
         [this](SimMachine& mm) {
             (void)mm;
             for (uint8_t b : {0x97, 0x00, 0x03}) {
                 Data(kAcpi, b);
             }
             Command(kAcpi, 0x95);
             Settle();
             return SimFateName(mm.ec.fate);
         },
         "off"},
        {"ignore-fc", [](SimConfig& c) { c.faults.ignoreWatchdog = true; },
         [this](SimMachine& mm) {
             (void)mm;
             Commands(kAcpi, {0xDC, 0xFC, 0x02});
             Settle();
             return SimFateName(mm.ec.fate) + (mm.ec.flashMode ? ", flash mode" : "");
         },
         "running, flash mode"},
        {"pair-absent=2", [](SimConfig& c) { c.faults.absentPair = 2; },
         [this](SimMachine& mm) {
             (void)mm;
             std::string out;
             for (const Pair& p : kPairs) {
                 PortWrite8(p.command, 0x92);
                 uint8_t b = 0;
                 Read(p, &b);
                 out += Hex({b}) + (PortRead8(p.command) == 0xFF ? " ff" : "") + ";";
                 ReadAll(p);
             }
             return out;
         },
         "4e;4e;ff ff;4e;"},
        {"reset-at=3 over startable firmware",
         [](SimConfig& c) {
             c.faults.resetAtDataByte = 3;
             c.flashContents = {0x02, 'P', 'R', 'J', ':'};
         },
         [this](SimMachine& mm) {
             (void)mm;
             Commands(kAcpi, {0xDC, 0x02, 0x00, 0x00, 0x00, 0x10});
             for (int i = 0; i < 4; i++) {
                 Data(kAcpi, 0x00);
             }
             Settle();
             // Out of flash mode, running again: the fourth byte meant nothing.
             return std::string(mm.ec.flashMode ? "flash mode" : "running") +
                    (mm.ec.dead ? ", dead" : "") + ", " + Hex(Slice(mm.flash, 0x10, 4));
         },
         "running, 00 00 ff ff"},
        {"reset-at=3 over an erased flash", [](SimConfig& c) { c.faults.resetAtDataByte = 3; },
         [this](SimMachine& mm) {
             (void)mm;
             Commands(kAcpi, {0xDC, 0x01, 0xD8, 0x00, 0x00, 0x00});
             Commands(kAcpi, {0x02, 0x00, 0x00, 0x00, 0x00});
             for (int i = 0; i < 3; i++) {
                 Data(kAcpi, 0x00);
             }
             Settle();
             std::vector<SimTraceEntry> dead = SimEcEvents(mm, SimEvEcDead);
             return std::string(mm.ec.dead ? "dead" : "running") +
                    (dead.size() == 1 && dead[0].value == SimDeathReset ? ", by the reset" : "");
         },
         "dead, by the reset"},
        {"stall-at=2 stall-us=5000",
         [](SimConfig& c) {
             c.faults.stallAtByte = 2;
             c.faults.stallMicroseconds = 5000;
         },
         [this](SimMachine& mm) {
             (void)mm;
             Commands(kAcpi, {0x92});
             ReadAll(kAcpi);
             Command(kAcpi, 0x93); // the second byte taken: the EC stalls after it
             uint64_t from = mm.now;
             ReadAll(kAcpi);
             PortWrite8(kAcpi.command, 0x92);
             WaitInputEmpty(kAcpi);
             return std::to_string((mm.now - from) / 1000) + " ms";
         },
         "5 ms"},
        // The byte that fills a page starts the page's program time: the stall still lasts.
        {"stall-at=262 stall-us=5000, the byte that fills a page",
         [](SimConfig& c) {
             c.faults.stallAtByte = 262; // 0xDC, 0x02 and its four bytes, 256 data bytes
             c.faults.stallMicroseconds = 5000;
         },
         [this](SimMachine& mm) {
             (void)mm;
             Commands(kAcpi, {0xDC, 0x02, 0x02, 0x00, 0x00, 0x00});
             for (int i = 0; i < 256; i++) {
                 Data(kAcpi, 0x00);
             }
             WaitInputEmpty(kAcpi);
             uint64_t from = mm.now;
             PortWrite8(kAcpi.data, 0x00);
             WaitInputEmpty(kAcpi);
             return std::to_string((mm.now - from) / 1000) + " ms";
         },
         "5 ms"},
        // A key pressed while the 8042 takes 0xAD: its make code waits in 0x60 until read.
        {"stray-byte=1 stray-value=0x1E",
         [](SimConfig& c) {
             c.faults.strayAtByte = 1;
             c.faults.strayValue = 0x1E;
         },
         [this](SimMachine& mm) {
             (void)mm;
             PortWrite8(0x64, 0xAD);
             std::vector<uint8_t> r = ReadAll(kPairs[0]);
             return Hex(r);
         },
         "1e"},
    };
    for (const Case& c : cases) {
        SimMachine local;
        c.set(local.config);
        SimSetCurrent(&local);
        SimPowerOn(local);
        EXPECT_EQ(c.drive(local), c.expected) << c.name;
        SimSetCurrent(&m);
    }
}

TEST_F(SimEc, EraseConfirmationMissingOrLate) {
    const struct {
        bool noF8;
        uint32_t after;
        int replyWithin; // polls; -1: never
    } cases[] = {{true, 0, -1}, {false, 250000, 250000}};
    for (const auto& c : cases) {
        SimMachine local;
        local.config.flashKb = 256;
        local.config.faults.noF8 = c.noF8;
        local.config.faults.f8AfterPolls = c.after;
        local.config.chipEraseMicroseconds = 0;
        SimSetCurrent(&local);
        SimPowerOn(local);
        Commands(kAcpi, {0xDE, 0xDC, 0x01, 0x00, 0x00, 0x00, 0x00});
        uint8_t b = 0;
        if (c.replyWithin < 0) {
            EXPECT_FALSE(Read(kAcpi, &b, 4 * 300000));
        } else {
            EXPECT_FALSE(Read(kAcpi, &b, c.replyWithin - 10));
            EXPECT_TRUE(Read(kAcpi, &b, 20));
            EXPECT_EQ(b, 0xF8);
        }
        SimSetCurrent(&m);
    }
}

TEST_F(SimEc, LateConfirmationComesFirstOrIsCancelledByTheNextCommand) {
    for (SimEcReplies mode : {SimRepliesKeep, SimRepliesDrop}) {
        SimMachine local;
        local.config.ecReplies = mode;
        local.config.flashKb = 256;
        local.config.chipEraseMicroseconds = 0;
        local.config.faults.f8AfterPolls = 1000;
        SimSetCurrent(&local);
        SimPowerOn(local);
        // A host that does not wait for the 0xF8 and asks for a block: a keeping EC sends the
        // 0xF8 first (once the polls have passed), a dropping one only the block.
        Commands(kAcpi, {0xDE, 0xDC, 0x01, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00});
        std::vector<uint8_t> read = ReadAll(kAcpi);
        bool keep = mode == SimRepliesKeep;
        std::vector<uint8_t> expected(65536, 0xFF);
        if (keep) {
            expected.insert(expected.begin(), 0xF8);
        }
        EXPECT_EQ(read, expected);
        EXPECT_EQ(SimEcEvents(local, SimEvF8Sent).size(), keep ? 1u : 0u);
        SimSetCurrent(&m);
    }
}

} // namespace

namespace {

// ---- an EC that starts from its flash --------------------------------------------------------

TEST(SimEcBoot, FirmwareStartsOnlyWithCodeInTheFirstKilobyteAndItsProjectMarker) {
    const struct {
        const char* name;
        size_t codeAt;   // a non-0xFF byte here (SIZE_MAX: none)
        size_t markerAt; // "PRJ:" here (SIZE_MAX: none)
        bool starts;
    } cases[] = {
        {"erased", SIZE_MAX, SIZE_MAX, false},
        {"marker only, past the first kilobyte", SIZE_MAX, 0x4000, false},
        {"code without a marker", 0x10, SIZE_MAX, false},
        {"code and marker", 0x10, 0x100, true},
        {"marker in the first kilobyte is code too", SIZE_MAX, 0x3FC, true},
        {"marker in the last four bytes", 0x3FF, 65532, true},
        {"marker cut by the end of the flash", 0x3FF, 65533, false},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> flash(65536, 0xFF);
        if (c.codeAt != SIZE_MAX) {
            flash[c.codeAt] = 0x02;
        }
        if (c.markerAt != SIZE_MAX) {
            for (size_t i = 0; i < 4 && c.markerAt + i < flash.size(); i++) {
                flash[c.markerAt + i] = (uint8_t) "PRJ:"[i];
            }
        }
        EXPECT_EQ(SimFlashBootable(flash.data(), (uint32_t)flash.size()), c.starts) << c.name;
    }
}

// Each way the EC restarts, over a flash that was erased (and so holds nothing to start) or
// erased and given startable firmware again. The first power-on and an untouched flash keep
// the firmware the notebook came with.
TEST(SimEcBoot, EachRestartNeedsStartableFirmwareOnceTheFlashWasChanged) {
    enum Restart { kLeave, kWatchdog, kPowerLoss, kColdBoot, kUntouched };
    const struct {
        const char* name;
        Restart restart;
        bool firmware; // startable firmware programmed after the erase
        bool dead;     // right after the restart bytes
        bool bricked;  // at the next power-on
    } cases[] = {
        {"0xFE over an erased flash", kLeave, false, true, true},
        {"0xFE over new firmware", kLeave, true, false, false},
        {"0xFC over an erased flash", kWatchdog, false, true, true},
        {"0xFC over new firmware", kWatchdog, true, false, false},
        {"power lost in flash mode, erased", kPowerLoss, false, false, true},
        {"power lost in flash mode, new firmware", kPowerLoss, true, false, false},
        {"cold boot after new firmware", kColdBoot, true, false, false},
        {"untouched erased flash, 0xFE and a cold boot", kUntouched, false, false, false},
    };
    for (const auto& c : cases) {
        SimMachine m;
        m.config.chipEraseMicroseconds = 100;
        SimSetCurrent(&m);
        SimPowerOn(m);
        auto command = [&](uint8_t b) {
            for (int i = 0; i < 1000 && (PortRead8(0x66) & 0x02) != 0; i++) {
            }
            PortWrite8(0x66, b);
        };
        auto data = [&](uint8_t b) {
            for (int i = 0; i < 1000 && (PortRead8(0x66) & 0x02) != 0; i++) {
            }
            PortWrite8(0x62, b);
        };
        for (uint8_t b : {0xDE, 0xDC}) {
            command(b);
        }
        if (c.restart != kUntouched) {
            for (uint8_t b : {0x01, 0x00, 0x00, 0x00, 0x00}) {
                command(b);
            }
            StallMicroseconds(1000);
        }
        if (c.firmware) {
            for (uint8_t b : {0x02, 0x00, 0x00, 0x00, 0x00}) {
                command(b);
            }
            for (char b : std::string("\x02PRJ:NB15A$")) {
                data((uint8_t)b);
            }
        }
        switch (c.restart) {
        case kLeave:
            command(0xFE);
            break;
        case kWatchdog:
            command(0xFC);
            command(0x01);
            break;
        case kPowerLoss:
            break;
        case kColdBoot:
        case kUntouched:
            command(0xFE);
            for (uint8_t b : {0x97, 0x00, 0x01}) {
                data(b);
            }
            command(0x95);
            break;
        }
        StallMicroseconds(10);
        EXPECT_EQ(m.ec.dead, c.dead) << c.name;
        if (c.dead) {
            // Nothing answers, on any interface, and nothing is taken.
            for (uint16_t port : {0x60, 0x64, 0x62, 0x66, 0x68, 0x6C, 0x6A, 0x6E}) {
                EXPECT_EQ(PortRead8(port), 0xFF) << c.name << " " << port;
            }
            PortWrite8(0x66, 0x92);
            EXPECT_EQ(PortRead8(0x62), 0xFF) << c.name;
            ASSERT_EQ(SimEcEvents(m, SimEvEcDead).size(), 1u) << c.name;
            EXPECT_EQ(SimEcEvents(m, SimEvEcDead)[0].value, (uint32_t)SimDeathFlashModeLeft);
        }
        StallMicroseconds(3000000); // the watchdog or the power-off falls due
        SimBoot(m);                 // and the machine is switched on again
        EXPECT_EQ(m.bricked, c.bricked) << c.name;
        EXPECT_EQ(m.ec.dead, c.bricked || c.dead) << c.name;
        int ran = 0;
        int code = SimRunCustom(
            m,
            [](void* context) {
                ++*static_cast<int*>(context);
                return 7;
            },
            &ran);
        if (c.bricked) {
            // A notebook that does not switch on runs nothing.
            EXPECT_EQ(ran, 0) << c.name;
            EXPECT_EQ(m.run.end, SimEndBricked) << c.name;
        } else {
            EXPECT_EQ(code, 7) << c.name;
            command(0x92);
            uint8_t b = 0;
            for (int i = 0; i < 1000 && (PortRead8(0x66) & 0x01) == 0; i++) {
            }
            b = PortRead8(0x62);
            EXPECT_EQ(b, 'N') << c.name;
        }
        SimSetCurrent(nullptr);
    }
}

} // namespace
