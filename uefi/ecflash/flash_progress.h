// What the flash operations and the read-out's block reads tell as they go. The EC layer only
// reports; the updater puts it on the console (uefi/updater/ec_display.cpp).
#pragma once
#include "platform/types.h"
#include "uefi/ecflash/flash_ops.h"

namespace tarvik64 {

// The operations whose heading and result the progress shows.
enum FlashStep : uint8_t {
    FlashStepIdentify,
    FlashStepChipErase,
    FlashStepSectorErase,
    FlashStepBlankCheck,
    FlashStepWrite,
    FlashStepUpdate,
    FlashStepVerify,
};

// One progress mark: for four pages of a block, a sector erased, or a step of the chip erase's
// fixed wait.
enum FlashMark : uint8_t {
    FlashMarkDone,       // the pages went well, or the sector or the step is done
    FlashMarkFailed,     // a byte of the pages failed
    FlashMarkUnused,     // no byte of the pages counts: past the image, or the reserved area
    FlashMarkGroupOpen,  // the blank check opens a group of four pages
    FlashMarkGroupClean, // the blank check's group read clean: its mark takes the opening's place
};

// An operation starts.
void ShowFlashStart(FlashStep step);
// One identification byte of the part, as read.
void ShowFlashPartId(uint8_t b);
// The size the run goes on with, at the end of the identification.
void ShowFlashRomSize(RomSizeCode romSizeCode);
// The chip erase of a small part begins its fixed wait, one mark per step follows.
void ShowFlashErasing();
// The chip erase of a large part answered that it is done.
void ShowFlashEraseConfirmed();
// A block's line starts, its marks follow; then its end, good or bad.
void ShowFlashBlock(uint32_t block);
void ShowFlashMark(FlashMark mark);
void ShowFlashBlockEnd(bool good);
// An operation ends, with its result.
void ShowFlashEnd(FlashStep step, bool ok);
// A read-out block's line starts; after its marks, it ends.
void ShowRomReadBlock(uint8_t block);
void ShowRomReadBlockEnd();

} // namespace tarvik64
