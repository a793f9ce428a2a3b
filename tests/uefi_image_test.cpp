// The image as tarvik64 reads it: the project, version and date markers (first occurrence, the
// "1." rule, texts cut by the image's end), the checksum, and the autoload patch table.
// Images are vectors of exactly their size, so that a read past the end shows under ASan.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "uefi/updater/image_messages.h"
#include "platform/uefi_console.h"
#include "support/uefi_bench.h"
#include "uefi/updater/options.h"

namespace {

using namespace tarvik64;

// The vector is exactly as long as the text, with no terminator, and zero bytes inside the string
// are kept.
std::vector<uint8_t> Bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Taking the array by reference keeps its full size, so sizeof covers the whole buffer and a zero
// byte does not cut the comparison short. A pointer parameter would compare only the size of a
// pointer.
std::string Kept(const ImageTextBuffer& text) {
    return std::string((const char*)text, sizeof text);
}

// One row for the project and version tests: the image text, what the buffer must hold afterwards,
// and the console output with each attribute change written as <XX>.
struct MarkerCase {
    const char* name;
    std::string image;
    std::string kept; // all 16 bytes of the buffer
    const char* printed;
};

// What the buffer must hold when nothing was found: the tests fill it with 0xAA first, so zeros
// prove that it was cleared.
const std::string kZeros(16, '\0');

// The text must be at most 16 bytes: with a longer one, 16 - size wraps round and the string
// constructor throws.
std::string Padded(const std::string& text) {
    return text + std::string(16 - text.size(), '\0');
}

// Checks the kept bytes as well as the printed line. The '$' stays in the buffer but is not
// printed, and a text that starts with a zero byte gets the same refusal as a missing marker.
TEST(UefiImage, ProjectComesFromTheFirstMarker) {
    // Rows with a zero byte give the string's length explicitly, because a plain literal would end
    // at the zero.
    const MarkerCase cases[] = {
        {"plain", "xxPRJ:ABC$yy", Padded("ABC$"), "<0F>File EC Project: <3F>ABC\r\n"},
        {"first of two", "PRJ:ONE$ PRJ:TWO$", Padded("ONE$"), "<0F>File EC Project: <3F>ONE\r\n"},
        {"sixteen without end", "PRJ:0123456789ABCDEFGH$", "0123456789ABCDEF",
         "<0F>File EC Project: <3F>0123456789ABCDEF\r\n"},
        {"cut by the image's end", "PRJ:AB", Padded("AB"), "<0F>File EC Project: <3F>AB\r\n"},
        {"no marker", "PRJ ABC$ PR", kZeros, "<4F>This file is not EC file, Check it, Please.\n\r"},
        {"marker at the very end", "xxPRJ:", kZeros,
         "<4F>This file is not EC file, Check it, Please.\n\r"},
        // The first marker counts even when a good one follows.
        {"zero after the marker", std::string("PRJ:\0AB$ PRJ:GOOD$", 18),
         Padded(std::string("\0AB$", 4)), "<4F>This file is not EC file, Check it, Please.\n\r"},
    };
    for (const MarkerCase& c : cases) {
        SCOPED_TRACE(c.name);
        UefiBench bench;
        std::vector<uint8_t> image = Bytes(c.image);
        ImageTextBuffer text;
        // A fill that no case expects: any byte the function leaves unwritten, such as the padding
        // after a short text, shows as 0xAA.
        memset(text, 0xAA, sizeof text);
        bench.Inside([&] {
            UefiConSetAttribute(0x0F);
            ShowImageProject(text, image.data(), (uint32_t)image.size());
        });
        EXPECT_EQ(Kept(text), c.kept);
        EXPECT_EQ(bench.Styled(), c.printed);
        // The text goes out in 3F or 4F, so 0F here shows that the attribute is put back on both
        // the found and the refused path.
        EXPECT_EQ(bench.m.uefiAttribute, 0x0F);
    }
}

// The first line of ShowImageVersion, up to the build date label.
std::string VersionLine(const std::string& styled) {
    // The attribute mark before the label stays in the result, which is why the expected lines end
    // in <0F>. Without the label, find gives npos and the whole text is returned.
    return styled.substr(0, styled.find("File EC Build Date: "));
}

// The buffer holds only what follows "1.", and the printed line puts "1." back in front. In
// "11.1.2" the first two bytes are used up together, the '.' is stepped over, then "1." matches
// and "2$" is kept.
TEST(UefiImage, VersionStartsPastTheFirstOneDot) {
    // In "VER:221" the last '1' has no byte after it, so it cannot match and the buffer stays
    // zero. The literals with a zero are split after \0 because "\05" would be read as a single
    // octal escape.
    const MarkerCase cases[] = {
        {"plain", "VER:1.05.03$", Padded("05.03$"), "<0F>File EC Version: <5F>1.05.03\r\n<0F>"},
        {"blank before", "VER: 1.07$", Padded("07$"), "<0F>File EC Version: <5F>1.07\r\n<0F>"},
        // A '1' that is not followed by '.' uses up both bytes: "11.1.2" is version 1.2.
        {"one one dot", "VER:11.1.2$", Padded("2$"), "<0F>File EC Version: <5F>1.2\r\n<0F>"},
        {"first of two", "VER:1.01$VER:1.02$", Padded("01$"),
         "<0F>File EC Version: <5F>1.01\r\n<0F>"},
        // Without "1." in sixteen steps the text starts where the steps ended.
        {"no one dot", "VER:ABCDEFGHIJKLMNOPQRS$", Padded("QRS$"),
         "<0F>File EC Version: <5F>1.QRS\r\n<0F>"},
        {"cut by the image's end", "VER:1.0", Padded("0"), "<0F>File EC Version: <5F>1.0\r\n<0F>"},
        {"one at the very end", "VER:221", kZeros,
         "<4F>This file can not get EC version, Check it, Please.\n\r<0F>"},
        {"no marker", "VERS:1.0$", kZeros,
         "<4F>This file can not get EC version, Check it, Please.\n\r<0F>"},
        {"zero after the one dot",
         std::string("VER:1.\0"
                     "5$",
                     9),
         Padded(std::string("\0"
                            "5$",
                            3)),
         "<4F>This file can not get EC version, Check it, Please.\n\r<0F>"},
    };
    for (const MarkerCase& c : cases) {
        SCOPED_TRACE(c.name);
        UefiBench bench;
        std::vector<uint8_t> image = Bytes(c.image);
        ImageTextBuffer text;
        memset(text, 0xAA, sizeof text);
        bench.Inside([&] {
            UefiConSetAttribute(0x0F);
            ShowImageVersion(text, image.data(), (uint32_t)image.size());
        });
        EXPECT_EQ(Kept(text), c.kept);
        EXPECT_EQ(VersionLine(bench.Styled()), c.printed);
    }
}

// The sum covers the whole image, markers included: "VER:1.1$" is 0x127 for "VER:" plus 0xB4 for
// "1.1$", which gives 01DB. A missing date leaves its place empty and a long one stops at 16
// characters.
TEST(UefiImage, SecondLineShowsTheBuildDateAndTheChecksum) {
    struct Case {
        const char* name;
        std::string image;
        const char* line; // from the build date label on
    };
    const Case cases[] = {
        {"date", "DATE:2015/06/09$VER:1.1$",
         "File EC Build Date: 2015/06/09        Check Sum: <6F>054C\r\n"},
        {"no date", "VER:1.1$", "File EC Build Date:         Check Sum: <6F>01DB\r\n"},
        {"date cut by the end", "VER:1.1$DATE:2015",
         "File EC Build Date: 2015        Check Sum: <6F>03FB\r\n"},
        {"long date", "DATE:0123456789ABCDEFG$",
         "File EC Build Date: 0123456789ABCDEF        Check Sum: <6F>0565\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UefiBench bench;
        std::vector<uint8_t> image = Bytes(c.image);
        ImageTextBuffer text;
        bench.Inside([&] { ShowImageVersion(text, image.data(), (uint32_t)image.size()); });
        std::string styled = bench.Styled();
        // Stops the test here when the label is missing, since substr with npos would throw on the
        // next line.
        ASSERT_NE(styled.find("File EC Build Date: "), std::string::npos);
        EXPECT_EQ(styled.substr(styled.find("File EC Build Date: ")), c.line);
        EXPECT_EQ(bench.m.uefiAttribute, 0x0F);
    }
}

TEST(UefiImage, ChecksumIsTheByteSumModulo65536) {
    struct Case {
        size_t size;
        uint8_t fill;
        uint16_t sum;
    };
    // The sizes sit on both sides of the wrap: 257 * 255 = 65535 still fits, while 258 * 255 =
    // 65790 leaves 254, or 00FE. Size 0 must give 0 without reading a byte.
    const Case cases[] = {{0, 0xFF, 0x0000},     {1, 0x7F, 0x007F},     {257, 0xFF, 0xFFFF},
                          {258, 0xFF, 0x00FE},   {65536, 0xFF, 0x0000}, {262144, 0x01, 0x0000},
                          {262145, 0x01, 0x0001}};
    for (const Case& c : cases) {
        std::vector<uint8_t> image(c.size, c.fill);
        EXPECT_EQ(ImageChecksum(image.data(), (uint32_t)image.size()), c.sum) << c.size;
    }
}

// The signature A5 A5 .. .. .. 5A .. .. .. at 0x40 of a 256-byte image.
std::vector<uint8_t> SignedImage(size_t size = 256, size_t at = 0x40) {
    // The size must reach past at + 5, the last byte written here. The patch also needs at + 8, so
    // with the default position 0x48 bytes are one too few and 0x49 are just enough.
    std::vector<uint8_t> image(size, 0x00);
    image[at] = 0xA5;
    image[at + 1] = 0xA5;
    image[at + 5] = 0x5A;
    return image;
}

// Size codes 1 and 2 share their values, as do 3 and 4. Byte 2 depends on mode and size, while
// byte 8 depends on the size only for AutoloadOn.
TEST(UefiImage, AutoloadPatchFollowsTheTableForEveryModeAndSize) {
    struct Case {
        AutoloadMode mode;
        RomSizeCode rom;
        // Values expected at offsets 2 and 8 from the start of the signature.
        uint8_t byte2, byte8;
        const char* message;
    };
    const Case cases[] = {
        {AutoloadDisable, 1, 0x94, 0x00, "               AutoLoad Disabled\r\n"},
        {AutoloadDisable, 2, 0x94, 0x00, "               AutoLoad Disabled\r\n"},
        {AutoloadDisable, 3, 0x85, 0x00, "               AutoLoad Disabled\r\n"},
        {AutoloadDisable, 4, 0x85, 0x00, "               AutoLoad Disabled\r\n"},
        {AutoloadOn, 1, 0x94, 0x7F, "               AutoLoad On\r\n"},
        {AutoloadOn, 2, 0x94, 0x7F, "               AutoLoad On\r\n"},
        {AutoloadOn, 3, 0x85, 0xBE, "               AutoLoad On\r\n"},
        {AutoloadOn, 4, 0x85, 0xBE, "               AutoLoad On\r\n"},
        {AutoloadOff, 1, 0xA5, 0xAA, "               AutoLoad Off\r\n"},
        {AutoloadOff, 2, 0xA5, 0xAA, "               AutoLoad Off\r\n"},
        {AutoloadOff, 3, 0xB5, 0xAA, "               AutoLoad Off\r\n"},
        {AutoloadOff, 4, 0xB5, 0xAA, "               AutoLoad Off\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << (int)c.mode << " rom " << (int)c.rom);
        UefiBench bench;
        std::vector<uint8_t> image = SignedImage();
        // Starts as a copy of the input, so a change to any byte other than the two patched ones
        // fails the comparison.
        std::vector<uint8_t> expected = image;
        expected[0x42] = c.byte2;
        expected[0x48] = c.byte8;
        bench.Inside([&] {
            // gOptions is global, so it is reset for each case to keep the options of the case
            // before from carrying over.
            gOptions = UpdateOptions{};
            gOptions.autoloadMode = c.mode;
            gOptions.romSizeCode = c.rom;
            // Neither the message's 0E nor the final 0F, so both checks below depend on
            // ApplyAutoload setting the attribute itself.
            UefiConSetAttribute(0x04);
            ApplyAutoload(image.data(), (uint32_t)image.size());
        });
        EXPECT_EQ(image, expected);
        EXPECT_EQ(bench.Styled(), std::string("<0E>") + c.message);
        EXPECT_EQ(bench.m.uefiAttribute, 0x0F);
    }
}

TEST(UefiImage, AutoloadPatchesOnlyAWholeFirstSignature) {
    struct Case {
        const char* name;
        std::vector<uint8_t> image;
        AutoloadMode mode;
        int patchedAt; // -1: unchanged
    };
    std::vector<uint8_t> two = SignedImage();
    two[0x80] = 0xA5;
    two[0x81] = 0xA5;
    two[0x85] = 0x5A;
    std::vector<uint8_t> noTail = SignedImage();
    // Offset 5 of the signature: the two A5 marks alone must not be enough for a patch.
    noTail[0x45] = 0x5B;
    // At 0 the marks match but byte 5 is 0; at 1 byte 6 is the 5A. A search that jumped over both
    // marks after the failed try would miss it.
    std::vector<uint8_t> overlapping(16, 0x00); // A5 A5 A5 .. .. .. 5A: the match is at 1
    overlapping[0] = overlapping[1] = overlapping[2] = 0xA5;
    overlapping[6] = 0x5A;
    const Case cases[] = {
        {"leave", SignedImage(), AutoloadLeave, -1},
        {"two signatures", two, AutoloadOn, 0x40},
        {"no 5A", noTail, AutoloadOn, -1},
        {"byte 8 would be past the end", SignedImage(0x48), AutoloadOn, -1},
        {"byte 8 is the last byte", SignedImage(0x49), AutoloadOn, 0x40},
        {"overlapping marks", overlapping, AutoloadOff, 1},
        {"empty image", {}, AutoloadOn, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UefiBench bench;
        std::vector<uint8_t> image = c.image;
        std::vector<uint8_t> expected = c.image;
        if (c.patchedAt >= 0) {
            // These values hold only for size code 1, which is set below; another code needs the
            // other rows of the table above.
            expected[c.patchedAt + 2] = c.mode == AutoloadOn ? 0x94 : 0xA5;
            expected[c.patchedAt + 8] = c.mode == AutoloadOn ? 0x7F : 0xAA;
        }
        // An exact-size copy, so that a look past the end shows.
        std::vector<uint8_t>* data = &image;
        bench.Inside([&] {
            gOptions = UpdateOptions{};
            gOptions.autoloadMode = c.mode;
            gOptions.romSizeCode = 1;
            // An empty image is passed as a null pointer with length 0, so the length must be
            // checked before any read.
            ApplyAutoload(data->empty() ? nullptr : data->data(), (uint32_t)data->size());
        });
        EXPECT_EQ(image, expected);
        // The message appears exactly when a patch was made: leaving the image alone must also
        // print nothing.
        EXPECT_EQ(bench.Text().empty(), c.patchedAt < 0);
    }
}

} // namespace
