// tarvik15's image rules on arbitrary files: the marker scan over the bytes read, the checksum
// and the autoload patch of the first programming buffer. The scan reads a DOS block of exactly
// the bytes read, so that a look past them is a far access outside its block, which stops the
// fuzzer (dos_memory_fake.cpp); the markers found are checked against a plain restatement of
// the last-occurrence rule.
#include <cstring>

#include "dos/updater/options.h"
#include "dos/updater/image_messages.h"
#include "image/dos_image.h"
#include "tests/fuzz/dos_memory_fake.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

struct Case {
    uint8_t autoloadMode;
    uint8_t romSizeCode;
    std::vector<uint8_t> image;
};

void ExpectText(const std::vector<uint8_t>& image, size_t from, size_t limit, const char* text,
                const char* what) {
    size_t n = 0;
    for (size_t at = from; n < limit && at < image.size(); at++, n++) {
        if (image[at] == '$' || image[at] == 0) {
            break;
        }
        FuzzCheck(text[n] == (char)image[at], what);
    }
    FuzzCheck(text[n] == '\0', what);
}

void CheckMarkers(const std::vector<uint8_t>& image, const tarvik15::ImageMarkers& found) {
    long version = -1, project = -1, chip = -1;
    for (size_t at = 0; at < image.size(); at++) {
        const uint8_t* rest = image.data() + at;
        size_t left = image.size() - at;
        if (left >= 4 && SameBytes(rest, "VER:", 4)) {
            version = (long)at;
        } else if (left >= 4 && SameBytes(rest, "PRJ:", 4)) {
            project = (long)at;
        } else if (left >= 4 && SameBytes(rest, "IT85", 4)) {
            chip = (long)at;
        }
    }
    FuzzCheck(found.versionFound == (version >= 0), "VER: found or not");
    FuzzCheck(found.projectFound == (project >= 0), "PRJ: found or not");
    FuzzCheck(found.chipFound == (chip >= 0), "IT85 found or not");
    if (version >= 0) {
        ExpectText(image, (size_t)version + 4, tarvik15::kImageVersionLength, found.version,
                   "the version is not the text after the last VER:");
    }
    if (project >= 0) {
        ExpectText(image, (size_t)project + 4, tarvik15::kImageProjectLength, found.project,
                   "the project is not the text after the last PRJ:");
    }
    if (chip >= 0) {
        for (size_t i = 0; i < 2; i++) {
            size_t at = (size_t)chip + 4 + i;
            char want = at < image.size() ? (char)image[at] : '\0';
            FuzzCheck(found.chipId[i] == want, "the chip id is not the two bytes after IT85");
        }
    }
}

void Check(const Case& c) {
    uint32_t length = (uint32_t)c.image.size();

    // The scan: a block of exactly the bytes read (at least one byte, which DOS needs).
    FarSegment scan = DosAllocateBlock(length != 0 ? length : 1);
    FuzzCheck(scan != 0, "no scan block");
    if (length != 0) {
        std::memcpy(FakeDosBlockMemory(scan), c.image.data(), length);
    }
    tarvik15::ImageMarkers markers;
    tarvik15::ScanImageMarkers(scan, length, &markers);
    CheckMarkers(c.image, markers);

    uint16_t sum = 0;
    for (uint8_t b : c.image) {
        sum = (uint16_t)(sum + b);
    }
    FuzzCheck(tarvik15::AddImageChecksum(0, scan, length) == sum, "checksum");
    DosFreeBlock(scan);

    // The first programming buffer is always 32 KB; the image fills its front.
    const uint32_t kBuffer = 32768;
    FarSegment buffer = DosAllocateBlock(kBuffer);
    FuzzCheck(buffer != 0, "no programming buffer");
    std::vector<uint8_t> before(kBuffer, 0xFF);
    for (uint32_t i = 0; i < length && i < kBuffer; i++) {
        before[i] = c.image[i];
    }
    uint8_t* bytes = FakeDosBlockMemory(buffer);
    std::memcpy(bytes, before.data(), kBuffer);
    tarvik15::gOptions = tarvik15::UpdateOptions{};
    tarvik15::gOptions.autoloadMode = (tarvik15::AutoloadMode)c.autoloadMode;
    tarvik15::gOptions.romSizeCode = c.romSizeCode;
    tarvik15::ApplyAutoload(buffer);
    if (c.autoloadMode >= 1 && c.autoloadMode <= 3) {
        // Only bytes 2 and 8 of the first signature may change.
        for (uint32_t at = 0; at + 9 <= kBuffer; at++) {
            if (before[at] == 0xA5 && before[at + 1] == 0xA5 && before[at + 3] == 0x85) {
                before[at + 2] = bytes[at + 2];
                before[at + 8] = bytes[at + 8];
                break;
            }
        }
    }
    FuzzCheck(SameBytes(bytes, before.data(), kBuffer), "the autoload patch changed another byte");
    DosFreeBlock(buffer);
}

} // namespace

// Byte 0: the autoload mode (0-4, one beyond the parser's), byte 1: the ROM size code (0-3);
// the rest is the file's first 64 KB as read.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzReader in(data, size);
    Case c;
    c.autoloadMode = (uint8_t)(in.Byte() % 5);
    c.romSizeCode = (uint8_t)(in.Byte() % 4);
    c.image = in.Rest();
    if (c.image.size() > 65536) {
        c.image.resize(65536);
    }
    Check(c);
    FakeDosFreeAll();
    return 0;
}
