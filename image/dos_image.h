// The EC firmware image as tarvik15 reads it: the text markers of its first 64 KB, the
// checksum of the bytes it programs, and the autoload signature it patches. The image lies in
// DOS memory blocks outside the program's segment.
#pragma once
#include "platform/dos_memory.h"
#include "platform/types.h"

namespace tarvik15 {

constexpr int kImageProjectLength = 16;
constexpr int kImageVersionLength = 30;
constexpr int kImageChipIdLength = 2; // the characters behind "IT85"

struct ImageMarkers {
    bool versionFound;
    bool projectFound;
    bool chipFound;
    char version[kImageVersionLength + 1];
    char project[kImageProjectLength + 1];
    char chipId[kImageChipIdLength]; // zero where the bytes read ended before a character
};

// The rules these apply to the program's DOS memory blocks are in dos_image_rules.h.

// Scans the first `length` bytes of the block (at most 65,536) for "VER:", "PRJ:" and "IT85";
// the last occurrence of each wins, and nothing is read beyond `length`.
void ScanImageMarkers(FarSegment image, uint32_t length, ImageMarkers* markers);

// Adds `count` bytes of the block to a 16-bit checksum, wrapping.
uint16_t AddImageChecksum(uint16_t checksum, FarSegment block, uint32_t count);

// Patches the first autoload signature (A5 A5 .. 85) whose nine bytes all lie in the 32 KB
// first programming buffer, for an autoload mode as the options number it (1 disable, 2 on,
// 3 off) and the flash mode's romSizeCode (2: 128 KB). Returns the signature's position, or -1
// when nothing was patched: no signature, or a mode that patches nothing (0, or above 3), which
// is not searched for.
int32_t PatchAutoloadSignature(FarSegment firstBuffer, uint8_t autoloadMode, uint8_t romSizeCode);

} // namespace tarvik15
