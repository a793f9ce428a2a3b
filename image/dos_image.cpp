// tarvik15's reading of the image: markers by their last occurrence in the first 64 KB, the
// autoload signature by its first match in the first 32 KB.
#include "image/dos_image.h"

#include "dos/updater/options.h"
#include "dos/updater/screen.h"

namespace tarvik15 {

namespace {

const char kTextEnd = '$';

bool MarkerAt(FarSegment image, uint32_t offset, uint32_t length, const char* marker) {
    for (uint32_t i = 0; marker[i] != '\0'; i++) {
        if (offset + i >= length || FarRead8(image, (uint16_t)(offset + i)) != (uint8_t)marker[i]) {
            return false;
        }
    }
    return true;
}

// The text behind a marker, up to '$' or a zero byte, at most `limit` characters, and never
// past the bytes read.
void CopyMarkerText(FarSegment image, uint32_t start, uint32_t length, char* text, uint16_t limit) {
    uint16_t n = 0;
    for (uint32_t offset = start; n < limit && offset < length; offset++) {
        char c = (char)FarRead8(image, (uint16_t)offset);
        if (c == kTextEnd || c == '\0') {
            break;
        }
        text[n++] = c;
    }
    text[n] = '\0';
}

} // namespace

void ScanImageMarkers(FarSegment image, uint32_t length, ImageMarkers* markers) {
    *markers = ImageMarkers{};
    if (length > 65536) {
        length = 65536;
    }
    for (uint32_t offset = 0; offset < length; offset++) {
        uint8_t first = FarRead8(image, (uint16_t)offset);
        if (first == 'V' && MarkerAt(image, offset, length, "VER:")) {
            markers->versionFound = true;
            CopyMarkerText(image, offset + 4, length, markers->version, kImageVersionLength);
        } else if (first == 'P' && MarkerAt(image, offset, length, "PRJ:")) {
            markers->projectFound = true;
            CopyMarkerText(image, offset + 4, length, markers->project, kImageProjectLength);
        } else if (first == 'I' && MarkerAt(image, offset, length, "IT85")) {
            // A chip number cut off by the end of the bytes read keeps only what was read; the
            // rest stays zero, so that such an id matches no EC's and the user is asked.
            markers->chipFound = true;
            for (uint32_t i = 0; i < kImageChipIdLength; i++) {
                uint32_t at = offset + 4 + i;
                markers->chipId[i] = at < length ? (char)FarRead8(image, (uint16_t)at) : '\0';
            }
        }
    }
}

uint16_t AddImageChecksum(uint16_t checksum, FarSegment block, uint32_t count) {
    for (uint32_t offset = 0; offset < count && offset < 65536; offset++) {
        checksum = (uint16_t)(checksum + FarRead8(block, (uint16_t)offset));
    }
    return checksum;
}

// ---- Autoload signature ---------------------------------------------------------------------

namespace {

// A5 A5 xx 85 at the start of the signature; bytes 2 and 8 carry the setting.
const uint8_t kSignatureMark = 0xA5;
const uint8_t kSignatureByte3 = 0x85;
const uint16_t kSignatureSetting1 = 2;
const uint16_t kSignatureSetting2 = 8;
const uint32_t kSignatureLength = 9;
const uint32_t kFirstBufferLength = 32768;

bool SignatureAt(FarSegment buffer, uint16_t position) {
    return FarRead8(buffer, position) == kSignatureMark &&
           FarRead8(buffer, (uint16_t)(position + 1)) == kSignatureMark &&
           FarRead8(buffer, (uint16_t)(position + 3)) == kSignatureByte3;
}

} // namespace

int32_t FindAutoloadSignature(FarSegment firstBuffer) {
    // A match counts only when all nine bytes of the signature lie inside the buffer.
    for (uint32_t position = 0; position + kSignatureLength <= kFirstBufferLength; position++) {
        if (SignatureAt(firstBuffer, (uint16_t)position)) {
            return (int32_t)position;
        }
    }
    return -1;
}

void ApplyAutoload(FarSegment firstBuffer) {
    uint8_t setting1;
    uint8_t setting2;
    const char* notice;
    switch (gOptions.autoloadMode) {
    case AutoloadDisable:
        setting1 = 0x94;
        setting2 = 0x00;
        notice = "AutoLoad Disable";
        break;
    case AutoloadOn:
        setting1 = 0x94;
        setting2 = gOptions.romSizeCode == RomSize128K ? 0x7F : 0x3F;
        notice = "AutoLoad On";
        break;
    case AutoloadOff:
        setting1 = 0xB5;
        setting2 = 0xAA;
        notice = "AutoLoad Off";
        break;
    default:
        return;
    }
    int32_t position = FindAutoloadSignature(firstBuffer);
    if (position < 0) {
        return;
    }
    FarWrite8(firstBuffer, (uint16_t)(position + kSignatureSetting1), setting1);
    FarWrite8(firstBuffer, (uint16_t)(position + kSignatureSetting2), setting2);
    PrintAt(16, 6, "%s", notice);
}

} // namespace tarvik15
