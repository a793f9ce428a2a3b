// tarvik15's reading of the image: markers by their last occurrence in the first 64 KB, the
// autoload signature by its first match in the first 32 KB. The rules themselves are in
// dos_image_rules.h; here they read and write the program's DOS memory blocks.
#include "image/dos_image.h"

#include "image/dos_image_rules.h"

namespace tarvik15 {

void ScanImageMarkers(FarSegment image, uint32_t length, ImageMarkers* markers) {
    ScanImageMarkersWith<FarRead8>(image, length, markers);
}

uint16_t AddImageChecksum(uint16_t checksum, FarSegment block, uint32_t count) {
    return AddImageChecksumWith<FarRead8>(checksum, block, count);
}

int32_t PatchAutoloadSignature(FarSegment firstBuffer, uint8_t autoloadMode, uint8_t romSizeCode) {
    return PatchAutoloadSignatureWith<FarRead8, FarWrite8>(firstBuffer, autoloadMode, romSizeCode);
}

} // namespace tarvik15
