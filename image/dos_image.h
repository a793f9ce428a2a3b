// The EC firmware image as tarvik15 reads it: the text markers of its first 64 KB, the
// checksum of the bytes it programs, and the autoload signature it patches. The image lies in
// DOS memory blocks outside the program's segment.
#pragma once
#include "platform/dos_memory.h"
#include "platform/types.h"

namespace tarvik15 {

enum {
    kImageProjectLength = 16,
    kImageVersionLength = 30,
    kImageChipIdLength = 2, // the characters behind "IT85"
};

struct ImageMarkers {
    bool versionFound;
    bool projectFound;
    bool chipFound;
    char version[kImageVersionLength + 1];
    char project[kImageProjectLength + 1];
    char chipId[kImageChipIdLength]; // zero where the bytes read ended before a character
};

// Scans the first `length` bytes of the block (at most 65,536) for "VER:", "PRJ:" and "IT85";
// the last occurrence of each wins, and nothing is read beyond `length`.
void ScanImageMarkers(FarSegment image, uint32_t length, ImageMarkers* markers);

// Adds `count` bytes of the block to a 16-bit checksum, wrapping.
uint16_t AddImageChecksum(uint16_t checksum, FarSegment block, uint32_t count);

// The position of the first autoload signature (A5 A5 .. 85) whose nine bytes all lie in the
// 32 KB first programming buffer, or -1 when it holds none.
int32_t FindAutoloadSignature(FarSegment firstBuffer);

// Patches the first autoload signature in the 32 KB first programming buffer according to the
// options' autoloadMode and romSizeCode, and shows the notice at column 16, row 6.
void ApplyAutoload(FarSegment firstBuffer);

} // namespace tarvik15
