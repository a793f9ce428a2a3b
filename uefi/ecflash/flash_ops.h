// tarvik64's flash operations: the EC erases, programs and reads its own flash on command, and
// each operation prints its own progress line per 64 KB block. The EC must be in flash access
// (0xDE, 0xDC) before the first of them.
#pragma once
#include "platform/types.h"

namespace tarvik64 {

// The flash size in 64 KB blocks, 1 to 4.
typedef signed char RomSizeCode;

constexpr uint32_t kFlashBlockBytes = 65536;
constexpr uint32_t kFlashPageBytes = 256;
constexpr uint32_t kFlashSectorBytes = 1024;
constexpr uint32_t kFlashFirstKbBytes = 1024;
// The sector erase stops here, below the G-sensor data kept in the last 2 KB of block 2.
constexpr uint32_t kFlashReservedStart = 0x2F800; // 194,560 bytes
constexpr uint32_t kFlashReservedEnd = 0x30000;
// Only a part that ends there has the reserved area: 192 KB.
constexpr uint32_t kFlashReserveRomSizeCode = kFlashReservedEnd / kFlashBlockBytes;

// The small parts send no completion byte: the erase is given 64 steps of 15 ms, one star each.
constexpr uint32_t kEraseSteps = 64;
constexpr uint32_t kEraseStepMicroseconds = 15000;
constexpr uint32_t kSectorEraseMicroseconds = 1000;
constexpr uint32_t kEraseDoneWaits = 4;

// The 64 KB blocks that `length` bytes take: the length divided by 64 KB, rounded up.
uint32_t BlocksFor(uint64_t length);

// The next operation's handshakes may wait for an EC that has stopped taking bytes for a
// while, up to kEcAwayLimitMicroseconds: called before each new attempt.
void FlashAllowEcAway();
// Shows the identification bytes of a part of `romSizeCode` blocks and the size that the run
// goes on with, which it returns: 2 for an image of exactly two blocks (a 128 KB part reports
// 64 KB), else `romSizeCode`.
RomSizeCode FlashIdentify(RomSizeCode romSizeCode, uint64_t imageLength);
// Erases the whole chip of a part of `romSizeCode` blocks; true when the erase is confirmed
// (0xF8 on 192/256 KB parts, the fixed wait otherwise).
bool FlashChipErase(RomSizeCode romSizeCode);
// Erases sectors 0 to 189, leaving the reserved area; always true.
bool FlashSectorErase();
// Reads every block of a part of `romSizeCode` blocks whole; true when every judged byte read
// as 0xFF. With `reserve` the reserved area is read but not judged.
bool FlashBlankCheck(RomSizeCode romSizeCode, bool reserve);
// Programs ceil(length / 64 KB) blocks from `image`; bytes past `length` go as 0xFF. `image`
// holds `imageBytes` bytes: nothing past them is read (the /g length may exceed the file).
// Always true: the verify judges.
bool FlashWrite(const uint8_t* image, uint32_t imageBytes, uint32_t length);
// As FlashWrite, with the first kilobyte programmed last (0x06).
bool FlashUpdate(const uint8_t* image, uint32_t imageBytes, uint32_t length);
// Reads the programmed blocks back; true when every byte up to `length` equals the image
// (0xFF standing for bytes past `imageBytes`).
bool FlashVerify(const uint8_t* image, uint32_t imageBytes, uint32_t length);

} // namespace tarvik64
