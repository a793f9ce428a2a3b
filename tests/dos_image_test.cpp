// tarvik15's reading of the image: the last occurrence of each marker within the bytes read,
// texts that never run past them, the 16-bit checksum and the autoload patch of the first
// 32 KB buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "dos/updater/options.h"
#include "dos/updater/image_messages.h"
#include "image/dos_image.h"
#include "platform/dos_console.h"
#include "platform/text_cells.h"
#include "support/dos_bench.h"

namespace {

using namespace tarvik15;

class DosImage : public ::testing::Test {
  protected:
    void SetUp() override {
        SimSetCurrent(&m);
        SimPowerOn(m);
        TextConsoleRestart();
        gOptions = UpdateOptions{};
    }
    void TearDown() override { SimSetCurrent(nullptr); }

    // A DOS block of `blockBytes` holding `bytes` at its start.
    FarSegment Load(const std::vector<uint8_t>& bytes, uint32_t blockBytes) {
        FarSegment block = DosAllocateBlock(blockBytes);
        // The function returns a value, and gtest's ASSERT macros need a void function, so a
        // failed allocation is recorded with EXPECT and the code goes on.
        EXPECT_NE(0, block);
        for (size_t i = 0; i < bytes.size(); i++) {
            // Offsets within a segment are 16 bits wide. 65,536 bytes use offsets 0 to 65535 and
            // just fit; a longer vector would wrap and overwrite the start of the block.
            FarWrite8(block, (uint16_t)i, bytes[i]);
        }
        return block;
    }
    std::vector<uint8_t> Read(FarSegment block, uint32_t count) {
        std::vector<uint8_t> out;
        for (uint32_t i = 0; i < count; i++) {
            out.push_back(FarRead8(block, (uint16_t)i));
        }
        return out;
    }

    std::string TextAt(int column, int row) {
        // Columns count from 1, so 81 - column cells reach exactly to column 80: from column 16
        // that is 65 cells.
        std::string text = DosTextAt(m, column, row, 81 - column);
        // On a blank row find_last_not_of returns npos, and npos + 1 wraps to 0, which gives the
        // empty string. The autoload table relies on this for its case without a notice.
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }

    SimMachine m;
};

std::vector<uint8_t> Bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

TEST_F(DosImage, MarkersLastOccurrenceWithinTheBytesRead) {
    // The byte strings with an embedded zero carry an explicit length, since a plain literal would
    // end at the zero. In the zero-byte case the pieces join as VERPRJ:X, so the second VER has no
    // colon behind it and must not replace 1.07.
    const struct {
        const char* name;
        std::string bytes;
        bool version, project, chip;
        std::string versionText, projectText, chipId;
    } cases[] = {
        {"later markers win", "VER:1.01$PRJ:AAA$IT8518 VER:1.02$PRJ:BBB$IT8587", true, true, true,
         "1.02", "BBB", "87"},
        {"texts end at a zero byte", std::string("VER:1.07\0VER", 12) + std::string("PRJ:X\0Y$", 8),
         true, true, false, "1.07", "X", ""},
        {"project cut after 16", "PRJ:0123456789ABCDEFGH$", false, true, false, "",
         "0123456789ABCDEF", ""},
        {"version cut after 30", "VER:0123456789012345678901234567890123$", true, false, false,
         "012345678901234567890123456789", "", ""},
        {"text ends with the bytes read", "xxPRJ:AB", false, true, false, "", "AB", ""},
        {"marker as the last bytes", "xxxxVER:", true, false, false, "", "", ""},
        {"marker cut by the end", "xxxxVER", false, false, false, "", "", ""},
        {"chip marker cut by the end", "xxxxIT8", false, false, false, "", "", ""},
        // The marker itself lies inside: it counts, with only the characters that were read.
        {"chip number cut by the end", "xxIT858", false, false, true, "", "",
         std::string("8\0", 2)},
        {"chip number missing", "xxIT85", false, false, true, "", "", std::string("\0\0", 2)},
        {"chip number as the last bytes", "xxIT8587", false, false, true, "", "", "87"},
    };
    for (const auto& c : cases) {
        FarSegment block = Load(Bytes(c.bytes), 65536);
        // Whatever lies in the block behind the bytes read must not be seen.
        for (uint32_t i = (uint32_t)c.bytes.size(); i < c.bytes.size() + 40; i++) {
            // The filler would show up in a result if the scan ran on: xxPRJ:AB would give AB
            // followed by Zs instead of AB.
            FarWrite8(block, (uint16_t)i, 'Z');
        }
        ImageMarkers markers;
        ScanImageMarkers(block, (uint32_t)c.bytes.size(), &markers);
        EXPECT_EQ(c.version, markers.versionFound) << c.name;
        EXPECT_EQ(c.project, markers.projectFound) << c.name;
        EXPECT_EQ(c.chip, markers.chipFound) << c.name;
        // Building a string from the array reads up to its zero, so the scan has to terminate both
        // texts, and leave them empty when the marker is absent.
        EXPECT_EQ(c.versionText, std::string(markers.version)) << c.name;
        EXPECT_EQ(c.projectText, std::string(markers.project)) << c.name;
        if (c.chip) {
            // The two chip characters are compared by length, because a missing one is expected as
            // a zero byte that a C string comparison would stop at. Without a chip marker their
            // content is left open.
            EXPECT_EQ(c.chipId, std::string(markers.chipId, 2)) << c.name;
        }
        DosFreeBlock(block);
    }
}

TEST_F(DosImage, MarkerInTheLastBytesOfAFullScanBuffer) {
    std::vector<uint8_t> image(65536, 0xFF);
    // The eight characters fill offsets 65528 to 65535. Neither a $ nor a zero follows, so the end
    // of the buffer alone must end the text.
    PutText(&image, 65536 - 8, "VER:1.09");
    FarSegment block = Load(image, 65536);
    ImageMarkers markers;
    // The count 65536 does not fit in 16 bits, and an offset one past the end would wrap to 0,
    // where the 0xFF filler would be added to the version.
    ScanImageMarkers(block, 65536, &markers);
    EXPECT_TRUE(markers.versionFound);
    EXPECT_STREQ("1.09", markers.version);
}

TEST_F(DosImage, ChecksumIsTheByteSumModulo65536) {
    FarSegment block = Load(std::vector<uint8_t>(32768, 0xFF), 32768);
    // 32,768 * 0xFF = 0x7F8000: only the low 16 bits remain, and a sum carries on.
    EXPECT_EQ(0x8000, AddImageChecksum(0, block, 32768));
    // A start value of 5 gives 0x7F8005, cut to 0x8005. This is what lets an image be summed
    // buffer by buffer.
    EXPECT_EQ(0x8005, AddImageChecksum(5, block, 32768));
    // Two bytes give 0x01FE, which shows that the count is obeyed and that the carry out of the
    // low byte is kept.
    EXPECT_EQ(0x00FF + 0x00FF, AddImageChecksum(0, block, 2));
}

// Offsets 2 and 8 of the signature hold 0x11 and 0x55, values that no patch writes, so a patched
// byte can be told from an untouched one. The second loop condition cuts a signature that would
// run past the buffer: at 32760 the ninth byte is lost.
std::vector<uint8_t> WithSignature(size_t at, uint8_t byte3) {
    std::vector<uint8_t> buffer(32768, 0x00);
    const uint8_t signature[9] = {0xA5, 0xA5, 0x11, byte3, 0x22, 0x5A, 0x33, 0x44, 0x55};
    for (size_t i = 0; i < 9 && at + i < buffer.size(); i++) {
        buffer[at + i] = signature[i];
    }
    return buffer;
}

TEST_F(DosImage, AutoloadPatchTable) {
    const struct {
        AutoloadMode mode;
        uint8_t romSize;
        uint8_t byte2, byte8;
        const char* notice;
    } cases[] = {
        {AutoloadUnchanged, 1, 0x11, 0x55, ""},
        {AutoloadDisable, 1, 0x94, 0x00, "AutoLoad Disable"},
        {AutoloadDisable, 2, 0x94, 0x00, "AutoLoad Disable"},
        {AutoloadOn, 1, 0x94, 0x3F, "AutoLoad On"},
        {AutoloadOn, 2, 0x94, 0x7F, "AutoLoad On"},
        {AutoloadOff, 1, 0xB5, 0xAA, "AutoLoad Off"},
        {AutoloadOff, 2, 0xB5, 0xAA, "AutoLoad Off"},
    };
    for (const auto& c : cases) {
        std::memset(m.dosChars, ' ', sizeof m.dosChars);
        gOptions.autoloadMode = c.mode;
        gOptions.romSizeCode = c.romSize;
        std::vector<uint8_t> before = WithSignature(0x40, 0x85);
        FarSegment buffer = Load(before, 32768);
        ApplyAutoload(buffer);
        std::vector<uint8_t> expected = before;
        expected[0x42] = c.byte2;
        expected[0x48] = c.byte8;
        EXPECT_EQ(expected, Read(buffer, 32768)) << c.notice;
        EXPECT_EQ(c.notice, TextAt(16, 6));
        DosFreeBlock(buffer);
    }
}

TEST_F(DosImage, AutoloadTakesOnlyAWholeFirstSignature) {
    gOptions.autoloadMode = AutoloadOff;
    const struct {
        const char* name;
        std::vector<uint8_t> buffer;
        size_t patchedAt; // 0: nothing patched
    } cases[] = {
        {"byte 3 must be 0x85", WithSignature(0x40, 0x00), 0},
        {"the first of two",
         [] {
             std::vector<uint8_t> b = WithSignature(0x100, 0x85);
             std::vector<uint8_t> second = WithSignature(0x200, 0x85);
             std::copy(second.begin() + 0x200, second.begin() + 0x209, b.begin() + 0x200);
             return b;
         }(),
         0x100},
        {"ending on the buffer's last byte", WithSignature(32759, 0x85), 32759},
        {"running past the buffer", WithSignature(32760, 0x85), 0},
    };
    for (const auto& c : cases) {
        FarSegment buffer = Load(c.buffer, 32768);
        ApplyAutoload(buffer);
        std::vector<uint8_t> expected = c.buffer;
        if (c.patchedAt != 0) {
            expected[c.patchedAt + 2] = 0xB5;
            expected[c.patchedAt + 8] = 0xAA;
        }
        EXPECT_EQ(expected, Read(buffer, 32768)) << c.name;
        DosFreeBlock(buffer);
    }
}

} // namespace
