// tarvik64's image rules on arbitrary files: the project and version lines, the checksum and
// the autoload patch. The image lies in a buffer of exactly its size, so a read or write past
// it is an AddressSanitizer report; the results are checked against plain restatements of the
// rules where that is cheap.
#include <cstring>

#include "uefi/updater/image_messages.h"
#include "tests/fuzz/fuzz_support.h"
#include "uefi/updater/options.h"

namespace {

struct Case {
    uint8_t autoloadMode;
    int8_t romSizeCode;
    std::vector<uint8_t> image;
};

// The offset of the first complete occurrence of `marker`, or -1.
long FirstAt(const std::vector<uint8_t>& image, const char* marker) {
    size_t length = std::strlen(marker);
    for (size_t at = 0; at + length <= image.size(); at++) {
        if (SameBytes(image.data() + at, marker, length)) {
            return (long)at;
        }
    }
    return -1;
}

int Body(void* context) {
    Case& c = *static_cast<Case*>(context);
    uint32_t size = (uint32_t)c.image.size();
    // A buffer of exactly the image's size (none at all for an empty file).
    uint8_t* image = size != 0 ? new uint8_t[size] : nullptr;
    if (size != 0) {
        std::memcpy(image, c.image.data(), size);
    }

    tarvik64::ImageTextBuffer project;
    tarvik64::ShowImageProject(project, image, size);
    long prj = FirstAt(c.image, "PRJ:");
    tarvik64::ImageTextBuffer expected = {};
    if (prj >= 0) {
        for (size_t i = 0; i < tarvik64::kImageTextMax && prj + 4 + i < size; i++) {
            expected[i] = image[prj + 4 + i];
            if (expected[i] == '$') {
                break;
            }
        }
    }
    FuzzCheck(SameBytes(project, expected, sizeof expected),
              "the project text is not the bytes after the first PRJ:");

    tarvik64::ImageTextBuffer version;
    tarvik64::ShowImageVersion(version, image, size);
    if (FirstAt(c.image, "VER:") < 0) {
        tarvik64::ImageTextBuffer none = {};
        FuzzCheck(SameBytes(version, none, sizeof none), "a version without VER:");
    }

    uint16_t sum = 0;
    for (uint8_t b : c.image) {
        sum = (uint16_t)(sum + b);
    }
    FuzzCheck(tarvik64::ImageChecksum(image, size) == sum, "checksum");

    tarvik64::gOptions = tarvik64::UpdateOptions{};
    tarvik64::gOptions.autoloadMode = (tarvik64::AutoloadMode)c.autoloadMode;
    tarvik64::gOptions.romSizeCode = c.romSizeCode;
    tarvik64::ApplyAutoload(image, size);
    // Only bytes 2 and 8 of the first signature may change, and only for modes 1 to 3.
    long signature = -1;
    for (size_t at = 0; at + 9 <= size; at++) {
        if (c.image[at] == 0xA5 && c.image[at + 1] == 0xA5 && c.image[at + 5] == 0x5A) {
            signature = (long)at;
            break;
        }
    }
    for (size_t i = 0; i < size; i++) {
        bool patchable = c.autoloadMode >= 1 && c.autoloadMode <= 3 && signature >= 0 &&
                         (i == (size_t)signature + 2 || i == (size_t)signature + 8);
        FuzzCheck(patchable || image[i] == c.image[i], "the autoload patch changed another byte");
    }
    delete[] image;
    return 0;
}

} // namespace

// Byte 0: the autoload mode (0-5, beyond the three the parser sets); byte 1: the ROM size code
// (-1 to 5); the rest is the file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzReader in(data, size);
    Case c;
    c.autoloadMode = (uint8_t)(in.Byte() % 6);
    c.romSizeCode = (int8_t)(in.Byte() % 7 - 1);
    c.image = in.Rest();
    SimMachine m;
    FuzzRun(m, Body, &c);
    return 0;
}
