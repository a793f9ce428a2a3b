// The read-out's block reads: the read command 0x03 and the block's 65,536 bytes, with a short
// wait per byte once the block is lost and the rest read away after it.
#include "uefi/ecflash/rom_read.h"

#include "uefi/ecflash/ec_commands.h"
#include "uefi/ecflash/ec_port.h"
#include "uefi/ecflash/flash_ops.h"
#include "uefi/ecflash/flash_progress.h"

namespace tarvik64 {

// A block is shown as 64 stars, one for every fourth of its 256 pages.
constexpr uint32_t kPagesPerBlock = kFlashBlockBytes / kFlashPageBytes;
constexpr uint32_t kPagesPerStar = 4;

// Reads away what the EC still sends after a block's 65,536 bytes, up to the first short wait
// that finds nothing (at most a block's worth); true when there was anything. An EC in step has
// sent the block and no more: a byte beyond it came twice or unasked, and the block's bytes
// stand one place off. After a block lost to a pause the EC still owes the rest of the block,
// which would otherwise hold up the next block's command and become its first bytes.
static bool DrainBlockRest() {
    return EcTakeOwedReplies(kEcLostBlockPollLimit);
}

// Reads one block into `out`, behind its progress line when `shown`. Every byte is stored
// whatever the read reports, so that the file always has the block's place and size.
static BlockRead ReadBlock(uint8_t block, uint8_t* out, bool shown) {
    bool answered = EcWriteCommand(kEcCommandReadBlock);
    answered = EcWriteCommand(block) && answered;
    if (shown) {
        ShowRomReadBlock(block);
    }
    bool lost = false;
    for (uint32_t page = 0; page < kPagesPerBlock; ++page) {
        for (uint32_t i = 0; i < kFlashPageBytes; ++i) {
            // The rest of a block that already lost a byte: the short wait, then the data port is
            // read either way.
            bool ready = lost ? EcReadDataWithin(out, kEcLostBlockPollLimit) : EcReadData(out);
            lost = lost || !ready;
            ++out;
        }
        if (shown && page % kPagesPerStar == 0) {
            ShowFlashMark(FlashMarkDone);
        }
    }
    const bool beyond = DrainBlockRest();
    if (shown) {
        ShowRomReadBlockEnd();
    }
    if (!answered || lost) {
        return kBlockNotAnswered;
    }
    return beyond ? kBlockOutOfStep : kBlockInStep;
}

static bool SameBytes(const uint8_t* a, const uint8_t* b, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) {
            return false;
        }
    }
    return true;
}

BlockRead RomReadBlockChecked(uint8_t block, uint8_t* out, uint8_t* spare) {
    const BlockRead first = ReadBlock(block, out, true);
    if (first == kBlockNotAnswered) {
        return first;
    }
    const BlockRead second = ReadBlock(block, spare, false);
    if (second == kBlockNotAnswered) {
        return second;
    }
    if (first == kBlockInStep && second == kBlockInStep &&
        SameBytes(out, spare, kFlashBlockBytes)) {
        return kBlockInStep;
    }
    // The third read stands in for the second when that one was out of step, else for the first.
    const bool replaceSecond = second == kBlockOutOfStep;
    const BlockRead third = ReadBlock(block, replaceSecond ? spare : out, false);
    if (third == kBlockNotAnswered) {
        return third;
    }
    const bool agreed = third == kBlockInStep && (replaceSecond ? first : second) == kBlockInStep &&
                        SameBytes(out, spare, kFlashBlockBytes);
    return agreed ? kBlockInStep : kBlockOutOfStep;
}

} // namespace tarvik64
