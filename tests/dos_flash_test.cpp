// tarvik15's flash commands on the simulated notebook: the byte streams of the four layouts,
// the progress display at the moments that matter, the read-out to ECRom.bin, and the time
// each command can take whatever the EC does.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "dos/ec/ec_commands.h"
#include "dos/ec/ec_flash.h"
#include "dos/ec/ec_port.h"
#include "dos/updater/flash_run.h"
#include "dos/updater/options.h"
#include "dos/updater/screen.h"
#include "platform/delay.h"
#include "platform/dos_memory.h"
#include "support/dos_bench.h"

namespace {

using namespace tarvik15;

const uint8_t kFrame = 0x1F;   // white on blue
const uint8_t kTitle = 0x1B;   // light cyan on blue
const uint8_t kValue = 0x1E;   // yellow on blue
const uint8_t kError = 0x1C;   // light red on blue
const uint8_t kRedCell = 0x14; // red on blue
const uint8_t kCleared = 0x07; // light grey on black
const uint64_t kSecond = 1000000;

// A timed-out wait: 30,001 busy polls and the write or read that follows regardless.
const uint64_t kGaveUpAccesses = 30002;
// The flash command byte that finds the EC gone first waits this many polls 1 ms apart more.
const uint64_t kWorkWaitMs = 15000;
// Virtual microseconds per port access: slow enough that a wait on the seconds clock takes
// few polls, and times are this many times the access counts.
const uint64_t kAccess = 50;

std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; i++) {
        out += s;
    }
    return out;
}

// Image bytes that vary from byte to byte, with a project marker in the first kilobyte.
std::vector<uint8_t> TestImage(size_t size) {
    std::vector<uint8_t> image(size);
    uint32_t x = 0x2545F491;
    for (size_t i = 0; i < size; i++) {
        x = x * 1103515245u + 12345u;
        image[i] = (uint8_t)(x >> 16);
    }
    PutText(&image, 0x100, "PRJ:NB15A$");
    return image;
}

// ---- The notebook with the buffers of a run ----------------------------------------------

struct Layout {
    const char* name;
    uint32_t imageBytes; // 65,536 or 131,072
    bool signatureLast;
};

// A notebook in flash mode with the image in its buffers, the fields screen drawn and the
// progress state as a run starts; `body` runs inside a program run, with the trace cleared.
struct FlashRig {
    explicit FlashRig(uint32_t flashKb = 64) {
        m.config.flashKb = flashKb;
        m.config.volumes.push_back({dir.path, {}});
        // The times and poll counts asserted below are those of this EC.
        m.config.portAccessMicroseconds = kAccess;
        m.config.ibfLatencyPolls = 1;
        m.config.ibfLatencyMicroseconds = 2;
        m.config.obfLatencyPolls = 0;
        m.config.obfRefillMicroseconds = 2;
        m.config.chipEraseMicroseconds = 20000;
        m.config.pageProgramMicroseconds = 0; // an EC that programs as fast as bytes come
    }

    void Run(const std::vector<uint8_t>& image, uint32_t imageLength, bool signatureLast,
             std::function<void()> body) {
        struct Context {
            FlashRig* rig;
            const std::vector<uint8_t>* image;
            uint32_t imageLength;
            bool signatureLast;
            std::function<void()>* body;
        } context = {this, &image, imageLength, signatureLast, &body};
        auto program = [](void* p) {
            Context* c = static_cast<Context*>(p);
            c->rig->Prepare(*c->image, c->imageLength, c->signatureLast);
            (*c->body)();
            c->rig->Release();
            return 0;
        };
        ASSERT_EQ(0, SimRunCustom(m, program, &context)) << m.run.failure;
    }

    void Prepare(const std::vector<uint8_t>& image, uint32_t imageLength, bool signatureLast) {
        gOptions = UpdateOptions{};
        gOptions.romSizeCode = image.size() > 65536 ? RomSize128K : RomSize64K;
        gOptions.signatureLast = signatureLast;
        gFlashBuffers = FlashBuffers{};
        buffers = image.size() > 65536 ? 4 : 2;
        for (uint8_t i = 0; i < buffers; i++) {
            gFlashBuffers.image[i] = DosAllocateBlock(kFlashBufferBytes);
            gFlashBuffers.readBack[i] = DosAllocateBlock(kFlashBufferBytes);
            FarFill(gFlashBuffers.image[i], 0, 0xFF, kFlashBufferBytes);
            FarFill(gFlashBuffers.readBack[i], 0, 0xFF, kFlashBufferBytes);
            for (uint32_t k = 0; k < kFlashBufferBytes; k++) {
                size_t at = (size_t)i * kFlashBufferBytes + k;
                if (at < image.size() && at < imageLength) {
                    FarWrite8(gFlashBuffers.image[i], (uint16_t)k, image[at]);
                }
            }
        }
        ResetFlashProgress(imageLength);
        gFlashLink = FlashLink{};
        DrawScreen(Fields);
        EcSendCommand(kEcEnterFlashMode);
        m.trace.clear();
        start = m.now;
        startAccesses = m.portAccesses;
    }

    void Release() {
        for (uint8_t i = 0; i < buffers; i++) {
            readBack.emplace_back();
            for (uint32_t k = 0; k < kFlashBufferBytes; k++) {
                readBack.back().push_back(FarRead8(gFlashBuffers.readBack[i], (uint16_t)k));
            }
            DosFreeBlock(gFlashBuffers.image[i]);
            DosFreeBlock(gFlashBuffers.readBack[i]);
        }
        gFlashBuffers = FlashBuffers{};
    }

    uint64_t Elapsed() const { return m.now - start; }
    uint64_t Accesses() const { return m.portAccesses - startAccesses; }

    // The EC traffic in order: "C:xx" to 0x66, "D:xx" to 0x62, "R" a read of 0x62.
    std::vector<std::string> Traffic() const {
        std::vector<std::string> out;
        char token[8];
        for (const SimTraceEntry& e : m.trace) {
            if (e.kind == SimTraceWrite && (e.port == kEcCommandPort || e.port == kEcDataPort)) {
                std::snprintf(token, sizeof token, "%c:%02x", e.port == kEcCommandPort ? 'C' : 'D',
                              e.value);
                out.push_back(token);
            } else if (e.kind == SimTraceRead && e.port == kEcDataPort) {
                out.insert(out.end(), e.count, "R");
            }
        }
        return out;
    }

    SimMachine m;
    TempDir dir;
    uint8_t buffers = 0;
    uint64_t start = 0;
    uint64_t startAccesses = 0;
    uint64_t erasedAccesses = 0;
    std::vector<std::vector<uint8_t>> readBack; // the read-back buffers as the body left them
};

void ExpectTraffic(const std::vector<std::string>& expected, const std::vector<std::string>& got,
                   const std::string& what) {
    size_t n = std::min(expected.size(), got.size());
    for (size_t i = 0; i < n; i++) {
        if (expected[i] != got[i]) {
            ADD_FAILURE() << what << ": token " << i << " is " << got[i] << ", expected "
                          << expected[i];
            return;
        }
    }
    EXPECT_EQ(expected.size(), got.size()) << what << ": tokens";
}

void Commands(std::vector<std::string>* out, std::initializer_list<uint8_t> bytes) {
    char token[8];
    for (uint8_t b : bytes) {
        std::snprintf(token, sizeof token, "C:%02x", b);
        out->push_back(token);
    }
}

void Data(std::vector<std::string>* out, const std::vector<uint8_t>& image, size_t first,
          size_t count) {
    char token[8];
    for (size_t i = first; i < first + count; i++) {
        std::snprintf(token, sizeof token, "D:%02x", image[i]);
        out->push_back(token);
    }
}

void Reads(std::vector<std::string>* out, size_t count) {
    out->insert(out->end(), count, "R");
}

// ---- Screens ------------------------------------------------------------------------------

// The fields screen as the rig draws it, before any flash command.
std::vector<ScreenRow> FieldsScreen() {
    std::vector<ScreenRow> s;
    s.push_back(FrameLine(U'╔', U'═', U'╗', kFrame));
    s.push_back(FramedRow(kFrame));
    Put(&s.back(), 4, "Flash Memory Download Utility for EC ITE8587    Revision : 2.5   2015/04/28",
        kTitle);
    s.push_back(FrameLine(U'╠', U'═', U'╣', kFrame));
    const std::string dots = Repeat("∙", 16);
    const char* const left[] = {"File Name :",  "Check Sum :",  "",
                                "Erase Blocks", "Program Data", "Verify  Data"};
    const char* const right[] = {"Project Name :", "Old ITE Ver  :", "Update Ver   :", "", "",
                                 "Flash Bytes  :"};
    for (int i = 0; i < 6; i++) {
        s.push_back(FramedRow(kFrame));
        Put(&s.back(), 4, left[i]);
        if (i >= 3) {
            Put(&s.back(), 17, dots);
        }
        Put(&s.back(), 42, right[i]);
    }
    s.push_back(FramedRow(kFrame));
    Put(&s.back(), 3, "┌" + Repeat("─", 74) + "┐");
    s.push_back(FramedRow(kFrame));
    Put(&s.back(), 3, "│" + Repeat("░", 74) + "│");
    s.push_back(FramedRow(kFrame));
    Put(&s.back(), 3, "└" + Repeat("─", 74) + "┘");
    s.push_back(FramedRow(kFrame));
    s.push_back(FrameLine(U'╚', U'═', U'╝', kFrame));
    while (s.size() < 25) {
        s.push_back(BlankRow(kCleared));
    }
    return s;
}

ScreenRow& Row(std::vector<ScreenRow>& s, int row) {
    return s[(size_t)row - 1];
}

// Cells of row 11 from `column`, one attribute each.
void Cells(std::vector<ScreenRow>* s, int column, const std::vector<uint8_t>& attributes) {
    for (size_t i = 0; i < attributes.size(); i++) {
        Put(&Row(*s, 11), column + (int)i, "█", attributes[i]);
    }
}

// ---- Byte streams -------------------------------------------------------------------------

// One attempt of each layout against a ready EC: the exact traffic, the flash and the
// read-back equal to the image, and two port accesses per byte.
TEST(DosFlashCommands, TheFourLayoutsStreamExactlyTheirBytes) {
    const Layout layouts[] = {
        {"64 KB", 65536, false},
        {"64 KB /m", 65536, true},
        {"128 KB", 131072, false},
        {"128 KB /m", 131072, true},
    };
    for (const Layout& layout : layouts) {
        for (SimEcReplies replies : {SimRepliesKeep, SimRepliesDrop}) {
            SCOPED_TRACE(std::string(layout.name) +
                         (replies == SimRepliesKeep ? ", replies kept" : ", replies dropped"));
            bool twoBanks = layout.imageBytes > 65536;
            FlashRig rig(twoBanks ? 128 : 64);
            rig.m.config.ecReplies = replies;
            std::vector<uint8_t> image = TestImage(layout.imageBytes);
            uint8_t result = 9;
            std::vector<std::string> afterErase;
            rig.Run(image, layout.imageBytes, layout.signatureLast, [&] {
                FlashErase(0);
                DelayMilliseconds(1000); // as the main sequence waits before the first pass
                afterErase = rig.Traffic();
                rig.m.trace.clear();
                rig.erasedAccesses = rig.Accesses();
                result = FlashProgramImage(FlashSettingsFor(gOptions));
            });
            EXPECT_EQ(1, result);
            EXPECT_EQ((std::vector<std::string>{"C:01", "C:d8", "C:00", "C:00", "C:00"}),
                      afterErase);

            std::vector<std::string> expected;
            bool m = layout.signatureLast;
            Commands(&expected, {0x02, 0x02, 0x00, (uint8_t)(m ? 0x04 : 0x00), 0x00});
            Data(&expected, image, m ? 1024 : 0, m ? 65536 - 1024 : 65536);
            if (twoBanks) {
                Commands(&expected, {0x02, 0x02, 0x01, 0x00, 0x00});
                Data(&expected, image, 65536, 65536);
            }
            if (m) {
                Commands(&expected, {0x06});
                Data(&expected, image, 0, 1024);
            }
            Commands(&expected, {0x03, 0x00});
            Reads(&expected, 65536);
            if (twoBanks) {
                Commands(&expected, {0x03, 0x01});
                Reads(&expected, 65536);
            }
            ExpectTraffic(expected, rig.Traffic(), "traffic");
            // Every command, data and read-back byte: one status read and one data-port access.
            EXPECT_EQ(2 * expected.size(), rig.Accesses() - rig.erasedAccesses);

            EXPECT_TRUE(rig.m.flash == image) << "the flash holds the image";
            std::vector<uint8_t> readBack;
            for (const auto& block : rig.readBack) {
                readBack.insert(readBack.end(), block.begin(), block.end());
            }
            EXPECT_TRUE(readBack == image) << "the read-back buffers hold the flash";
            EXPECT_EQ(layout.imageBytes, gFlashProgress.flashedByteCount);
            EXPECT_FALSE(gFlashProgress.verifyFailed);
        }
    }
}

// ---- The progress display -----------------------------------------------------------------

// A 64 KB image draws a cell every 886 bytes of each buffer, starting with its first byte:
// 37 per buffer, 74 in all.
TEST(DosFlashCommands, AGoodPassFillsTheBarAndMarksTheVerify) {
    FlashRig rig;
    std::vector<uint8_t> image = TestImage(65536);
    uint8_t result = 9;
    rig.Run(image, 65536, false, [&] { result = FlashProgramImage(FlashSettingsFor(gOptions)); });
    EXPECT_EQ(1, result);
    std::vector<ScreenRow> expected = FieldsScreen();
    Cells(&expected, 4, std::vector<uint8_t>(74, kFrame)); // the verify drew them in white
    Put(&Row(expected, 9), 17, "*", kValue);
    Put(&Row(expected, 9), 57, "65536   ", kValue);
    Put(&Row(expected, 13), 4, "Verify....   ", kError);
    ExpectScreen(rig.m, expected);
}

// The EC stops taking bytes after 10,000: the 10,001st is written but never taken, the next
// one waits out the clock. The bar stands as it was: 12 yellow cells (bytes 0, 886, ...,
// 9,746), the count as of the last cell, and no verify.
TEST(DosFlashCommands, TheBarMidPassWhenTheEcStopsTakingBytes) {
    FlashRig rig;
    rig.m.config.faults.stopAfterDataBytes = 10000;
    std::vector<uint8_t> image = TestImage(65536);
    uint8_t result = 9;
    rig.Run(image, 65536, false, [&] { result = FlashProgramImage(FlashSettingsFor(gOptions)); });
    EXPECT_EQ(0, result);
    std::vector<ScreenRow> expected = FieldsScreen();
    Cells(&expected, 4, std::vector<uint8_t>(12, kValue));
    Put(&Row(expected, 9), 57, "9747", kValue);
    Put(&Row(expected, 13), 4, "Program....  ", kError);
    ExpectScreen(rig.m, expected);
    EXPECT_EQ(10001u, gFlashProgress.flashedByteCount);

    std::vector<std::string> traffic = rig.Traffic();
    ASSERT_EQ(5u + 10001u, traffic.size());
    std::vector<std::string> last;
    Data(&last, image, 10000, 1);
    EXPECT_EQ(last[0], traffic.back());
    // The byte after the one not taken gave up after 15-16 s on the seconds clock.
    EXPECT_GT(rig.Elapsed(), 15 * kSecond);
    EXPECT_LE(rig.Elapsed(), 16 * kSecond + kAccess * (2 * (5 + 10001) + 1));
}

// An EC that takes nothing: the begin command goes out after its waits, the first data byte
// is never written, and only the bar row and "Program....  " are drawn.
TEST(DosFlashCommands, ATimeOutOnTheFirstDataByteDrawsOnlyTheBar) {
    FlashRig rig;
    rig.m.config.faults.ibfStuck = true;
    uint8_t result = 9;
    rig.Run(TestImage(65536), 65536, false,
            [&] { result = FlashProgramImage(FlashSettingsFor(gOptions)); });
    EXPECT_EQ(0, result);
    std::vector<ScreenRow> expected = FieldsScreen();
    Put(&Row(expected, 13), 4, "Program....  ", kError);
    ExpectScreen(rig.m, expected);
    EXPECT_EQ((std::vector<std::string>{"C:02", "C:02", "C:00", "C:00", "C:00"}), rig.Traffic());
    EXPECT_EQ(0u, gFlashProgress.flashedByteCount);
    // The first parameter byte waits for an EC at work and finds it gone; the rest wait their
    // busy polls only.
    const uint64_t workWait = kWorkWaitMs * (1000 + kAccess);
    EXPECT_GT(rig.Elapsed(), kAccess * 5 * kGaveUpAccesses + workWait + 15 * kSecond);
    EXPECT_LE(rig.Elapsed(), kAccess * (5 * kGaveUpAccesses + 1) + workWait + 16 * kSecond);
}

// Byte 5,000 programs wrong: the verify reads on to the end, the cell drawn after the
// mismatch (at byte 5,316, the seventh) is red, the others white, and the mark light red.
TEST(DosFlashCommands, AMismatchTurnsItsCellRedAndTheMarkLightRed) {
    FlashRig rig;
    rig.m.config.faults.flipBitAddress = 5000;
    std::vector<uint8_t> image = TestImage(65536);
    uint8_t result = 9;
    rig.Run(image, 65536, false, [&] { result = FlashProgramImage(FlashSettingsFor(gOptions)); });
    EXPECT_EQ(0, result);
    std::vector<ScreenRow> expected = FieldsScreen();
    std::vector<uint8_t> cells(74, kFrame);
    cells[6] = kRedCell;
    Cells(&expected, 4, cells);
    Put(&Row(expected, 9), 17, "*", kError);
    Put(&Row(expected, 9), 57, "65536   ", kValue);
    Put(&Row(expected, 13), 4, "Verify....   ", kError);
    ExpectScreen(rig.m, expected);
    EXPECT_TRUE(gFlashProgress.verifyFailed);
    ASSERT_EQ(2u, rig.readBack.size());
    EXPECT_NE(image[5000], rig.readBack[0][5000]);
    EXPECT_EQ(rig.m.flash[65535], rig.readBack[1][32767]) << "the read-back ran to the end";
}

// A 40,000-byte file in 64 KB mode: all 65,536 bytes are programmed (0xFF behind the file),
// the count stops at 40,000, and a cell every 541 bytes (122 in all) ends the bar at 77.
TEST(DosFlashCommands, AShortImageCountsOnlyItsOwnBytes) {
    FlashRig rig;
    std::vector<uint8_t> image = TestImage(40000);
    std::vector<uint8_t> padded = image;
    padded.resize(65536, 0xFF);
    uint8_t result = 9;
    rig.Run(image, 40000, false, [&] { result = FlashProgramImage(FlashSettingsFor(gOptions)); });
    EXPECT_EQ(1, result);
    EXPECT_EQ(40000u, gFlashProgress.flashedByteCount);
    EXPECT_EQ(77u, gFlashProgress.programColumn);
    EXPECT_EQ(77u, gFlashProgress.verifyColumn);
    EXPECT_TRUE(rig.m.flash == padded);
    size_t data = 0;
    for (const std::string& t : rig.Traffic()) {
        data += t[0] == 'D';
    }
    EXPECT_EQ(65536u, data);
    std::vector<ScreenRow> expected = FieldsScreen();
    Cells(&expected, 4, std::vector<uint8_t>(74, kFrame));
    Put(&Row(expected, 9), 17, "*", kValue);
    Put(&Row(expected, 9), 57, "40000   ", kValue);
    Put(&Row(expected, 13), 4, "Verify....   ", kError);
    ExpectScreen(rig.m, expected);
}

// A slow EC is waited for byte by byte, as a ready one: the same traffic, a good verify. An
// EC that never presents a read-back byte fails the verify whatever its data register holds:
// the first read waits out its bound, the rest poll once, and every cell turns red.
TEST(DosFlashCommands, ASlowEcIsWaitedForAndASilentOneFailsTheVerify) {
    std::vector<uint8_t> image = TestImage(65536);
    FlashRig ready;
    ready.Run(image, 65536, false,
              [] { EXPECT_EQ(1, FlashProgramImage(FlashSettingsFor(gOptions))); });

    FlashRig slow;
    slow.m.config.ibfLatencyPolls = 40;
    slow.m.config.ibfLatencyMicroseconds = 1000;
    slow.m.config.obfLatencyPolls = 150;
    slow.Run(image, 65536, false,
             [] { EXPECT_EQ(1, FlashProgramImage(FlashSettingsFor(gOptions))); });
    EXPECT_TRUE(slow.Traffic() == ready.Traffic());
    EXPECT_FALSE(gFlashProgress.readTimedOut);
    EXPECT_GT(SimReadCount(slow.m, kEcCommandPort), 150u * 65536);

    FlashRig silent;
    silent.m.config.faults.obfNever = true;
    silent.Run(image, 65536, false,
               [] { EXPECT_EQ(0, FlashProgramImage(FlashSettingsFor(gOptions))); });
    EXPECT_TRUE(silent.Traffic() == ready.Traffic());
    EXPECT_TRUE(gFlashProgress.readTimedOut);
    EXPECT_TRUE(silent.readBack[0] == std::vector<uint8_t>(image.begin(), image.begin() + 32768))
        << "the data register held the flash all along, yet no byte was presented";
    std::vector<ScreenRow> expected = FieldsScreen();
    Cells(&expected, 4, std::vector<uint8_t>(74, kRedCell));
    Put(&Row(expected, 9), 17, "*", kError);
    Put(&Row(expected, 9), 57, "65536   ", kValue);
    Put(&Row(expected, 13), 4, "Verify....   ", kError);
    ExpectScreen(silent.m, expected);
}

// ---- The read-out ---------------------------------------------------------------------------

struct ReadOutCase {
    const char* name;
    std::function<void(SimConfig&)> fault;
    bool result;
    bool fileWritten; // ECRom.bin holds the first 64 KB of the flash
    bool fileExists;
    const char* message; // light red; nullptr: the closing message in yellow
    int reads;           // of the bank: a second confirms the first unless the EC gave up
};

// Bank 0 of a 128 KB flash into ECRom.bin, and what is left when the file or the EC fails.
TEST(DosFlashCommands, ReadOutWritesTheFirstBankToECRomBin) {
    const ReadOutCase cases[] = {
        {"good", [](SimConfig&) {}, true, true, true, nullptr, 2},
        {"create fails", [](SimConfig& c) { c.volumes[0].faults.create = true; }, false, false,
         false, "Can not create ECRom.bin !", 2},
        {"write fails", [](SimConfig& c) { c.volumes[0].faults.write = true; }, false, false, true,
         "Can not write ECRom.bin, the file is incomplete !", 2},
        {"EC never presents a byte", [](SimConfig& c) { c.faults.obfNever = true; }, false, false,
         false, "The EC did not answer the read, ECRom.bin was not written !", 1},
    };
    const std::vector<uint8_t> flash = TestImage(131072);
    for (const ReadOutCase& c : cases) {
        for (SimEcReplies replies : {SimRepliesKeep, SimRepliesDrop}) {
            SCOPED_TRACE(std::string(c.name) +
                         (replies == SimRepliesKeep ? ", replies kept" : ", replies dropped"));
            FlashRig rig(128);
            rig.m.config.ecReplies = replies;
            rig.m.config.flashContents = flash;
            c.fault(rig.m.config);
            bool result = !c.result;
            rig.Run(TestImage(65536), 65536, false,
                    [&] { result = ReadRomToFile(0, FlashSettingsFor(gOptions)); });
            EXPECT_EQ(c.result, result);
            ASSERT_EQ(c.fileExists, rig.dir.Exists("ECRom.bin"));
            if (c.fileWritten) {
                std::vector<uint8_t> bank0(flash.begin(), flash.begin() + 65536);
                EXPECT_TRUE(rig.dir.Read("ECRom.bin") == bank0);
            }
            std::vector<std::string> traffic = rig.Traffic();
            std::vector<std::string> expected;
            for (int read = 0; read < c.reads; read++) {
                Commands(&expected, {0x03, 0x00});
                Reads(&expected, 65536);
            }
            ExpectTraffic(expected, traffic, "traffic");

            // 65,536 bytes at a cell every 885 fill the 74 cells.
            std::vector<ScreenRow> screen = FieldsScreen();
            Cells(&screen, 4, std::vector<uint8_t>(74, kFrame));
            if (c.message == nullptr) {
                Put(&Row(screen, 13), 4,
                    "Reading finish now ..... Will be Save to file(\"ECRom.bin\")", kValue);
            } else {
                Put(&Row(screen, 13), 4, std::string(71, ' '), kError);
                Put(&Row(screen, 13), 4, c.message, kError);
            }
            ExpectScreen(rig.m, screen);
        }
    }
}

// ---- Bounded time ---------------------------------------------------------------------------

struct BoundCase {
    const char* name;
    uint32_t imageBytes;
    std::function<void(SimConfig&)> fault;
    std::function<void()> command;
    uint64_t accesses; // exactly, where the wait is a poll count
    bool clockWait;    // ... plus one wait of 15-16 s on the seconds clock
    bool workWait;     // ... plus the 15,000 polls 1 ms apart of a command byte that finds
                       // the EC gone (counted in `accesses`)
};

// Each command's worst case per EC fault, in port accesses: a timed-out
// command or read costs 30,002 accesses, a data byte the EC does not take 15-16 s, the first
// command byte the EC does not take 15,000 polls 1 ms apart more; once the EC has shown that
// it is gone the remaining read-back bytes cost a status read and a data read each, and an
// absent EC's 0xFF, which shows OBF, is read away 65,600 times before an erase or a read.
// docs/tarvik15.md carries the same figures.
TEST(DosFlashCommands, EachCommandEndsInItsWorstCaseWhateverTheEcDoes) {
    const uint64_t W = kGaveUpAccesses;
    const uint64_t X = kWorkWaitMs;             // the polls of the work wait that runs out
    const uint64_t D = 2 * 65600;               // an absent EC's drain
    const uint64_t program = 2 * (11 + 131072); // 128 KB /m: 11 command bytes, 131,072 data
    const uint64_t bankRead = 2 * 65536;
    const auto absent = [](SimConfig& c) { c.faults.ecAbsent = true; };
    const auto ibfStuck = [](SimConfig& c) { c.faults.ibfStuck = true; };
    const auto obfNever = [](SimConfig& c) { c.faults.obfNever = true; };
    const auto stopAfter = [](int64_t n) {
        return [n](SimConfig& c) { c.faults.stopAfterDataBytes = n; };
    };
    const auto erase = [] { FlashErase(0); };
    const auto image = [] { FlashProgramImage(FlashSettingsFor(gOptions)); };
    const auto image64 = [] {
        gOptions.signatureLast = false;
        FlashProgramImage(FlashSettingsFor(gOptions));
    };
    const auto readOut = [] { ReadRomToFile(0, FlashSettingsFor(gOptions)); };
    const BoundCase cases[] = {
        {"erase, ready", 65536, [](SimConfig&) {}, erase, 10, false, false},
        {"erase, EC absent", 65536, absent, erase, D + 5 * W + X, false, true},
        {"erase, IBF stuck", 65536, ibfStuck, erase, 5 * W + X, false, true},
        {"program 128 KB /m, ready", 131072, [](SimConfig&) {}, image, program + 2 * (4 + bankRead),
         false, false},
        {"program 128 KB /m, EC absent", 131072, absent, image, 5 * W + X, true, true},
        {"program 128 KB /m, IBF stuck", 131072, ibfStuck, image, 5 * W + X, true, true},
        {"program 128 KB /m, stops before the last byte", 131072, stopAfter(131070), image,
         program - 2, true, false},
        // The 0x03 still goes out at once (the last byte was taken), the three bytes after it
        // wait out their bound, the first of them the EC's work too.
        {"program 128 KB /m, stops after the last byte", 131072, stopAfter(131072), image,
         program + 2 + 3 * W + X + 2 * bankRead, false, true},
        {"program 128 KB /m, OBF never", 131072, obfNever, image,
         program + (4 + W + bankRead - 2) + (4 + bankRead), false, false},
        {"program 64 KB, ready", 65536, [](SimConfig&) {}, image64, 2 * (5 + 65536 + 2 + 65536),
         false, false},
        {"program 64 KB, stops before the last byte", 65536, stopAfter(65534), image64,
         2 * (5 + 65535), true, false},
        {"program 64 KB, OBF never", 65536, obfNever, image64,
         2 * (5 + 65536) + 4 + W + bankRead - 2, false, false},
        // Read twice; the status read of the second read's 0x03 finds nothing left over.
        {"read-out, ready", 65536, [](SimConfig&) {}, readOut, 2 * (4 + bankRead), false, false},
        {"read-out, EC absent", 65536, absent, readOut, D + 2 * W + X + bankRead, false, true},
        {"read-out, IBF stuck", 65536, ibfStuck, readOut, 2 * W + X + bankRead, false, true},
        {"read-out, OBF never", 65536, obfNever, readOut, 4 + W + bankRead - 2, false, false},
    };
    for (const BoundCase& c : cases) {
        SCOPED_TRACE(c.name);
        FlashRig rig(c.imageBytes > 65536 ? 128 : 64);
        c.fault(rig.m.config);
        rig.Run(TestImage(c.imageBytes), c.imageBytes, true, c.command);
        const uint64_t delays = c.workWait ? kWorkWaitMs * 1000 : 0;
        if (!c.clockWait) {
            EXPECT_EQ(c.accesses, rig.Accesses());
            EXPECT_EQ(kAccess * c.accesses + delays, rig.Elapsed());
        } else {
            // The clock counts whole seconds: the byte waits more than 15 s, at most 16 s.
            EXPECT_GT(rig.Elapsed(), kAccess * c.accesses + delays + 15 * kSecond);
            EXPECT_LE(rig.Elapsed(), kAccess * (c.accesses + 1) + delays + 16 * kSecond);
        }
    }
}

} // namespace
