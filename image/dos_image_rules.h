// tarvik15's image rules, written once for any reader and writer of the blocks that hold the
// image. The program takes them with the platform's FarRead8 and FarWrite8 (dos_image.cpp), so
// that its scans call those directly; a tool that holds the image in memory of its own takes
// them with functions of its own, with segments that mean what it chooses.
#pragma once
#include "image/dos_image.h"

namespace tarvik15 {

typedef uint8_t (*FarReader)(FarSegment segment, uint16_t offset);
typedef void (*FarWriter)(FarSegment segment, uint16_t offset, uint8_t value);

namespace image_rules {

constexpr char kTextEnd = '$';

template <FarReader Read>
static bool MarkerAt(FarSegment image, uint32_t offset, uint32_t length, const char* marker) {
    for (uint32_t i = 0; marker[i] != '\0'; i++) {
        if (offset + i >= length || Read(image, (uint16_t)(offset + i)) != (uint8_t)marker[i]) {
            return false;
        }
    }
    return true;
}

// The text behind a marker, up to '$' or a zero byte, at most `limit` characters, and never
// past the bytes read.
template <FarReader Read>
static void CopyMarkerText(FarSegment image, uint32_t start, uint32_t length, char* text,
                           uint16_t limit) {
    uint16_t n = 0;
    for (uint32_t offset = start; n < limit && offset < length; offset++) {
        char c = (char)Read(image, (uint16_t)offset);
        if (c == kTextEnd || c == '\0') {
            break;
        }
        text[n++] = c;
    }
    text[n] = '\0';
}

// A5 A5 xx 85 at the start of the signature; bytes 2 and 8 carry the setting.
constexpr uint8_t kSignatureMark = 0xA5;
constexpr uint8_t kSignatureByte3 = 0x85;
constexpr uint16_t kSignatureSetting1 = 2;
constexpr uint16_t kSignatureSetting2 = 8;
constexpr uint32_t kSignatureLength = 9;
constexpr uint32_t kFirstBufferLength = 32768;

template <FarReader Read> static bool SignatureAt(FarSegment buffer, uint16_t position) {
    return Read(buffer, position) == kSignatureMark &&
           Read(buffer, (uint16_t)(position + 1)) == kSignatureMark &&
           Read(buffer, (uint16_t)(position + 3)) == kSignatureByte3;
}

} // namespace image_rules

// ScanImageMarkers (dos_image.h) for blocks read by `Read`.
template <FarReader Read>
static void ScanImageMarkersWith(FarSegment image, uint32_t length, ImageMarkers* markers) {
    using namespace image_rules;
    *markers = ImageMarkers{};
    if (length > 65536) {
        length = 65536;
    }
    for (uint32_t offset = 0; offset < length; offset++) {
        uint8_t first = Read(image, (uint16_t)offset);
        if (first == 'V' && MarkerAt<Read>(image, offset, length, "VER:")) {
            markers->versionFound = true;
            CopyMarkerText<Read>(image, offset + 4, length, markers->version, kImageVersionLength);
        } else if (first == 'P' && MarkerAt<Read>(image, offset, length, "PRJ:")) {
            markers->projectFound = true;
            CopyMarkerText<Read>(image, offset + 4, length, markers->project, kImageProjectLength);
        } else if (first == 'I' && MarkerAt<Read>(image, offset, length, "IT85")) {
            // A chip number cut off by the end of the bytes read keeps only what was read; the
            // rest stays zero, so that such an id matches no EC's and the user is asked.
            markers->chipFound = true;
            for (uint32_t i = 0; i < kImageChipIdLength; i++) {
                uint32_t at = offset + 4 + i;
                markers->chipId[i] = at < length ? (char)Read(image, (uint16_t)at) : '\0';
            }
        }
    }
}

// AddImageChecksum (dos_image.h) for blocks read by `Read`.
template <FarReader Read>
static uint16_t AddImageChecksumWith(uint16_t checksum, FarSegment block, uint32_t count) {
    for (uint32_t offset = 0; offset < count && offset < 65536; offset++) {
        checksum = (uint16_t)(checksum + Read(block, (uint16_t)offset));
    }
    return checksum;
}

// FindAutoloadSignature (dos_image.h) for blocks read by `Read`.
template <FarReader Read> static int32_t FindAutoloadSignatureWith(FarSegment firstBuffer) {
    using namespace image_rules;
    // A match counts only when all nine bytes of the signature lie inside the buffer.
    for (uint32_t position = 0; position + kSignatureLength <= kFirstBufferLength; position++) {
        if (SignatureAt<Read>(firstBuffer, (uint16_t)position)) {
            return (int32_t)position;
        }
    }
    return -1;
}

// PatchAutoloadSignature (dos_image.h) for blocks read by `Read` and written by `Write`.
template <FarReader Read, FarWriter Write>
static int32_t PatchAutoloadSignatureWith(FarSegment firstBuffer, uint8_t autoloadMode,
                                          uint8_t romSizeCode) {
    using namespace image_rules;
    // By mode - 1 (disable, on, off): byte 2, then byte 8 in the 64 KB and in the 128 KB mode.
    static const uint8_t kSettings[3][3] = {
        {0x94, 0x00, 0x00},
        {0x94, 0x3F, 0x7F},
        {0xB5, 0xAA, 0xAA},
    };
    if (autoloadMode - 1u > 2u) {
        return -1;
    }
    int32_t position = FindAutoloadSignatureWith<Read>(firstBuffer);
    if (position < 0) {
        return -1;
    }
    const uint8_t* setting = kSettings[autoloadMode - 1];
    Write(firstBuffer, (uint16_t)(position + kSignatureSetting1), setting[0]);
    Write(firstBuffer, (uint16_t)(position + kSignatureSetting2),
          setting[romSizeCode == 2 ? 2 : 1]);
    return position;
}

} // namespace tarvik15
