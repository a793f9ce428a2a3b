// The image rules of tarvik64: markers are searched from the image's start and the first
// occurrence counts; every search and copy stays inside the image.
#include "image/uefi_image.h"

namespace tarvik64 {

// ---- Markers --------------------------------------------------------------------------------

// Returns the offset just past the first occurrence of the marker, or -1 when the image holds
// none. A marker counts only when all its bytes lie inside the image.
static int64_t FindMarkerEnd(const uint8_t* image, uint32_t size, const char* marker) {
    uint32_t length = 0;
    while (marker[length] != 0) {
        ++length;
    }
    for (uint64_t at = 0; at + length <= size; ++at) {
        uint32_t i = 0;
        while (i < length && image[at + i] == (uint8_t)marker[i]) {
            ++i;
        }
        if (i == length) {
            return (int64_t)(at + length);
        }
    }
    return -1;
}

// Copies the text at `from` into the buffer, at most 16 bytes and never past the image's end,
// stopping after a '$'. Returns the number of bytes copied.
static uint32_t CopyText(ImageTextBuffer& text, const uint8_t* image, uint32_t size,
                         uint64_t from) {
    uint32_t count = 0;
    while (count < kImageTextMax && from + count < size) {
        uint8_t b = image[from + count];
        text[count++] = b;
        if (b == kImageTextEnd) {
            break;
        }
    }
    return count;
}

static void ClearText(ImageTextBuffer& text) {
    // Clearing every byte, not only the first, keeps bytes the copy did not reach out of the
    // project comparison.
    for (uint8_t i = 0; i < kImageTextMax; ++i) {
        text[i] = 0;
    }
}

// The text after the first occurrence of the marker, or -1 without one.
static int32_t TakeMarkerText(ImageTextBuffer& text, const uint8_t* image, uint32_t size,
                              const char* marker) {
    ClearText(text);
    int64_t at = FindMarkerEnd(image, size, marker);
    return at >= 0 ? (int32_t)CopyText(text, image, size, (uint64_t)at) : -1;
}

int32_t TakeImageProject(ImageTextBuffer& text, const uint8_t* image, uint32_t size) {
    return TakeMarkerText(text, image, size, "PRJ:");
}

// The version is shown behind a printed "1.": its text starts past the first "1." within 16
// steps after the marker, where a '1' without a '.' after it uses up both bytes.
static uint64_t SkipVersionPrefix(const uint8_t* image, uint32_t size, uint64_t at) {
    for (uint32_t step = 0; step < kImageTextMax && at < size; ++step) {
        if (image[at++] == '1' && at < size) {
            if (image[at++] == '.') {
                break;
            }
        }
    }
    return at;
}

int32_t TakeImageVersion(ImageTextBuffer& text, const uint8_t* image, uint32_t size) {
    ClearText(text);
    int64_t at = FindMarkerEnd(image, size, "VER:");
    if (at < 0) {
        return -1;
    }
    return (int32_t)CopyText(text, image, size, SkipVersionPrefix(image, size, (uint64_t)at));
}

int32_t TakeImageDate(ImageTextBuffer& text, const uint8_t* image, uint32_t size) {
    return TakeMarkerText(text, image, size, "DATE:");
}

uint16_t ImageChecksum(const uint8_t* image, uint32_t size) {
    uint16_t sum = 0;
    for (uint32_t i = 0; i < size; ++i) {
        sum = (uint16_t)(sum + image[i]);
    }
    return sum;
}

// ---- Autoload signature ---------------------------------------------------------------------

// The signature: 0xA5 0xA5 at offsets 0 and 1, 0x5A at offset 5; offsets 2 and 8 carry the
// setting, so a match counts only when all nine bytes lie inside the image.
constexpr uint8_t kSignatureMark = 0xA5;
constexpr uint8_t kSignatureTail = 0x5A;
constexpr uint8_t kSignatureTailOffset = 5;
constexpr uint8_t kSignatureFirstPatch = 2;
constexpr uint8_t kSignatureSecondPatch = 8;
constexpr uint8_t kSignatureLength = 9;

struct AutoloadPatch {
    uint8_t byte2Small; // 64 and 128 KB parts (RomSizeCode 1 and 2)
    uint8_t byte8Small;
    uint8_t byte2Large; // every other RomSizeCode
    uint8_t byte8Large;
};

// Indexed by the autoload mode - 1: disable, on, off.
constexpr AutoloadPatch kAutoloadPatches[] = {
    {0x94, 0x00, 0x85, 0x00},
    {0x94, 0x7F, 0x85, 0xBE},
    {0xA5, 0xAA, 0xB5, 0xAA},
};

int64_t FindAutoloadSignature(const uint8_t* image, uint32_t size) {
    for (uint64_t at = 0; at + kSignatureLength <= size; ++at) {
        if (image[at] == kSignatureMark && image[at + 1] == kSignatureMark &&
            image[at + kSignatureTailOffset] == kSignatureTail) {
            return (int64_t)at;
        }
    }
    return -1;
}

int64_t PatchAutoloadSignature(uint8_t* image, uint32_t size, uint8_t autoloadMode,
                               uint8_t romSizeCode) {
    if (autoloadMode < 1 || autoloadMode > 3) {
        return -1;
    }
    int64_t at = FindAutoloadSignature(image, size);
    if (at < 0) {
        return -1;
    }
    const AutoloadPatch& patch = kAutoloadPatches[autoloadMode - 1];
    bool small = romSizeCode == 1 || romSizeCode == 2;
    image[at + kSignatureFirstPatch] = small ? patch.byte2Small : patch.byte2Large;
    image[at + kSignatureSecondPatch] = small ? patch.byte8Small : patch.byte8Large;
    return at;
}

} // namespace tarvik64
