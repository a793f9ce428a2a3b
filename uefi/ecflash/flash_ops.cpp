// tarvik64's flash operations: short commands to the EC over the selected port pair, the
// bulk bytes streamed one handshake each, and a progress line per 64 KB block.
#include "uefi/ecflash/flash_ops.h"

#include "platform/uefi_system.h"
#include "uefi/ecflash/ec_commands.h"
#include "uefi/ecflash/ec_port.h"
#include "uefi/ecflash/flash_progress.h"

namespace tarvik64 {

// ---- Geometry and display -------------------------------------------------------------------

constexpr uint32_t kPagesPerBlock = kFlashBlockBytes / kFlashPageBytes; // 256
constexpr uint32_t kPagesPerMark = 4; // one progress mark per four pages
// The reserved area is the end of one block: its block (2) and its first page there (248).
constexpr uint32_t kReservedBlock = kFlashReservedStart / kFlashBlockBytes;
constexpr uint32_t kReservedFirstPage = (kFlashReservedStart % kFlashBlockBytes) / kFlashPageBytes;
constexpr uint32_t kSectorsErased = kFlashReservedStart / kFlashSectorBytes; // 190
constexpr uint32_t kSectorsPerBlock = kFlashBlockBytes / kFlashSectorBytes;  // 64
constexpr uint32_t kFirstKbPages = kFlashFirstKbBytes / kFlashPageBytes;     // 4

constexpr uint32_t kChipEraseArguments = 4;

// Parts of 192 KB and more confirm the chip erase and answer a fourth identification byte.
constexpr int kFirstConfirmingRomSizeCode = 3;
constexpr uint8_t kIdentifyBytesSmall = 3;
constexpr uint8_t kIdentifyBytesLarge = 4;

static bool IsMarkPage(uint32_t page) {
    return page % kPagesPerMark == kPagesPerMark - 1;
}

static bool IsGroupStartPage(uint32_t page) {
    return page % kPagesPerMark == 0;
}

uint32_t BlocksFor(uint64_t length) {
    return (uint32_t)((length + kFlashBlockBytes - 1) / kFlashBlockBytes);
}

static bool ConfirmingPart(RomSizeCode romSizeCode) {
    return romSizeCode >= kFirstConfirmingRomSizeCode;
}

static uint32_t PartBlocks(RomSizeCode romSizeCode) {
    return romSizeCode > 0 ? (uint32_t)romSizeCode : 0;
}

// The image as the passes see it: the buffer holds `bytes` bytes, and everything past them
// stands as an erased byte, so that a length beyond the file (the /g length, the first
// kilobyte of a shorter image) never reads past the buffer.
static uint8_t ImageByte(const uint8_t* image, uint32_t imageBytes, uint32_t offset) {
    return offset < imageBytes ? image[offset] : kFlashErasedByte;
}

// ---- Handshakes within one operation --------------------------------------------------------

// Every handshake of an operation may use the full poll limit until one of them runs out.
// From then on the operation's outcome is settled: a byte the EC never took was overwritten,
// a reply it never gave is a failed byte. Its remaining handshakes read the status once each
// and still move their bytes, so the byte stream and the display stay as they are and an EC
// that has stopped answering costs one time-out per operation instead of one per byte. A
// working EC, however slow, never runs a wait out and never sees the shorter waits.
constexpr uint32_t kSettledPollLimit = 1;
static uint32_t gHandshakePolls;

// The EC takes no byte while it erases or programs, and may be away for a moment. An
// operation's handshakes that have run out of polls wait on by time, as long as the work they
// may meet can take: what the previous operation left running (an erase past the fixed wait,
// the last page still programming), the EC's absence before a new attempt, and the work the
// operation starts itself (each sector, each page). A handshake that runs out even so settles
// the operation, and the settled handshakes wait no more. A working EC of typical speed is
// done within the polls and never meets the waits by time.
static uint32_t gWorkMicroseconds;     // this operation's handshakes may wait this long more
static uint32_t gWorkLeftMicroseconds; // left for the next operation

static uint32_t Longer(uint32_t a, uint32_t b) {
    return a > b ? a : b;
}

static void BeginOperation(uint32_t ownWorkMicroseconds) {
    gHandshakePolls = kEcPollLimit;
    gWorkMicroseconds = Longer(gWorkLeftMicroseconds, ownWorkMicroseconds);
    gWorkLeftMicroseconds = 0;
}

static bool Settle(bool inTime) {
    if (!inTime) {
        gHandshakePolls = kSettledPollLimit;
    }
    return inTime;
}

static bool OperationSettled() {
    return gHandshakePolls == kSettledPollLimit;
}

// An operation whose bytes all went in leaves its work's time to the next one.
static void LeaveWork(uint32_t microseconds) {
    gWorkLeftMicroseconds = OperationSettled() ? 0 : microseconds;
}

static uint32_t WorkWait() {
    return OperationSettled() ? 0 : gWorkMicroseconds;
}

static void SendCommand(uint8_t b) {
    Settle(EcWriteCommandAfterWork(b, gHandshakePolls, WorkWait()));
}

static void SendData(uint8_t b) {
    Settle(EcWriteDataAfterWork(b, gHandshakePolls, WorkWait()));
}

static bool ReceiveByte(uint8_t* b) {
    return Settle(EcReadDataWithin(b, gHandshakePolls));
}

// Takes what the EC still sends. A read that finds nothing is how a drain ends, so it settles
// nothing.
static void DrainReplies() {
    EcDrainReplies(gHandshakePolls);
}

// ---- Identify and erase ---------------------------------------------------------------------

void FlashAllowEcAway() {
    gWorkLeftMicroseconds = Longer(gWorkLeftMicroseconds, kEcAwayLimitMicroseconds);
}

RomSizeCode FlashIdentify(RomSizeCode romSizeCode, uint64_t imageLength) {
    BeginOperation(0);
    SendCommand(kEcCommandIdentify);
    ShowFlashStart(FlashStepIdentify);
    uint8_t count = ConfirmingPart(romSizeCode) ? kIdentifyBytesLarge : kIdentifyBytesSmall;
    for (uint8_t i = 0; i < count; ++i) {
        // Shown as read, also after a time-out: the bytes are not interpreted.
        uint8_t b;
        ReceiveByte(&b);
        ShowFlashPartId(b);
    }
    if (BlocksFor(imageLength) == 2) {
        romSizeCode = 2;
    }
    ShowFlashRomSize(romSizeCode);
    return romSizeCode;
}

bool FlashChipErase(RomSizeCode romSizeCode) {
    BeginOperation(0);
    SendCommand(kEcCommandChipErase);
    for (uint32_t i = 0; i < kChipEraseArguments; ++i) {
        SendCommand(kEcChipEraseArgument);
    }
    ShowFlashStart(FlashStepChipErase);
    if (ConfirmingPart(romSizeCode)) {
        // A wait for the completion byte that runs out is no failure yet: the erase of a large
        // part may outlast one wait. Once a command byte was lost there is no erase to wait
        // for, and the waits are single reads.
        // Once the four waits have passed with the EC silent, its erase may still run: it is
        // given its limit by time before the erase counts as failed.
        bool settled = OperationSettled();
        uint32_t polls = settled ? kSettledPollLimit : kEcEraseDonePollLimit;
        bool replied = false;
        for (uint32_t wait = 0; wait <= kEraseDoneWaits; ++wait) {
            uint8_t b;
            if (wait < kEraseDoneWaits) {
                replied = EcReadDataWithin(&b, polls);
            } else if (!settled && !replied) {
                EcReadDataAfterWork(&b, kEcChipEraseLimitMicroseconds);
            } else {
                break;
            }
            if (b == kEcReplyEraseDone) {
                ShowFlashEraseConfirmed();
                return true;
            }
        }
        ShowFlashEnd(FlashStepChipErase, false);
        return false;
    }
    ShowFlashErasing();
    for (uint32_t step = 0; step < kEraseSteps; ++step) {
        ShowFlashMark(FlashMarkDone);
        UefiStall(kEraseStepMicroseconds);
    }
    // The erase may outlast the fixed wait: the blank check's first bytes wait for it.
    LeaveWork(kEcChipEraseLimitMicroseconds - kEraseSteps * kEraseStepMicroseconds);
    ShowFlashEnd(FlashStepChipErase, true);
    return true;
}

bool FlashSectorErase() {
    BeginOperation(kEcSectorEraseLimitMicroseconds);
    ShowFlashStart(FlashStepSectorErase);
    for (uint32_t sector = 0; sector < kSectorsErased; ++sector) {
        if (sector % kSectorsPerBlock == 0) {
            ShowFlashBlock(sector / kSectorsPerBlock);
        }
        uint32_t address = sector * kFlashSectorBytes;
        SendCommand(kEcCommandSectorErase);
        SendCommand((uint8_t)(address >> 16));
        SendCommand((uint8_t)(address >> 8));
        SendCommand(kEcSectorEraseAddressLow);
        UefiStall(kSectorEraseMicroseconds);
        ShowFlashMark(FlashMarkDone);
        if ((sector + 1) % kSectorsPerBlock == 0) {
            ShowFlashBlockEnd(true);
        }
    }
    LeaveWork(kEcSectorEraseLimitMicroseconds);
    ShowFlashEnd(FlashStepSectorErase, true);
    return true;
}

// ---- Blank check ----------------------------------------------------------------------------

bool FlashBlankCheck(RomSizeCode romSizeCode, bool reserve) {
    BeginOperation(0);
    // A reply the EC still owes (the completion byte of an erase nobody waited for, an
    // identification byte nobody read) would otherwise be taken as the first byte of block 0.
    DrainReplies();

    ShowFlashStart(FlashStepBlankCheck);
    bool overall = true;
    bool group = true;
    for (uint32_t block = 0; block < PartBlocks(romSizeCode); ++block) {
        SendCommand(kEcCommandReadBlock);
        SendCommand((uint8_t)block);
        ShowFlashBlock(block);
        bool blockGood = true;
        for (uint32_t page = 0; page < kPagesPerBlock; ++page) {
            bool reserved = reserve && block == kReservedBlock && page >= kReservedFirstPage;
            if (reserved) {
                if (IsMarkPage(page)) {
                    ShowFlashMark(FlashMarkUnused);
                }
            } else {
                if (IsGroupStartPage(page)) {
                    ShowFlashMark(FlashMarkGroupOpen);
                }
                if (IsMarkPage(page)) {
                    if (group) {
                        ShowFlashMark(FlashMarkGroupClean);
                    } else {
                        ShowFlashMark(FlashMarkFailed);
                    }
                    group = true;
                }
            }
            for (uint32_t i = 0; i < kFlashPageBytes; ++i) {
                uint8_t b;
                bool read = ReceiveByte(&b);
                if (!reserved && (!read || b != kFlashErasedByte)) {
                    overall = false;
                    blockGood = false;
                    group = false;
                }
            }
        }
        ShowFlashBlockEnd(blockGood);
    }
    DrainReplies();
    ShowFlashEnd(FlashStepBlankCheck, overall);
    return overall;
}

// ---- Programming ----------------------------------------------------------------------------

// The two programming passes differ only in block 0's start and in the first kilobyte sent
// last (0x06) by the update pass.
static void ProgramBlocks(const uint8_t* image, uint32_t imageBytes, uint32_t length,
                          bool firstKbLast) {
    uint32_t blocks = BlocksFor(length);
    uint32_t remaining = length;
    uint32_t offset = 0;
    for (uint32_t block = 0; block < blocks; ++block) {
        bool skipFirstKb = firstKbLast && block == 0;
        SendCommand(kEcCommandWriteBlock);
        SendCommand(kEcWriteBlockArgument);
        SendCommand((uint8_t)block);
        SendCommand(skipFirstKb ? kEcWriteBlockAfterFirstKbHigh : kEcWriteBlockStartHigh);
        SendCommand(kEcWriteBlockArgument);
        ShowFlashBlock(block);
        for (uint32_t page = 0; page < kPagesPerBlock; ++page) {
            if (IsMarkPage(page)) {
                ShowFlashMark(remaining > 0 ? FlashMarkDone : FlashMarkUnused);
            }
            if (skipFirstKb && page < kFirstKbPages) {
                // Sent by 0x06 after everything else.
                remaining = remaining > kFlashPageBytes ? remaining - kFlashPageBytes : 0;
                offset += kFlashPageBytes;
                continue;
            }
            for (uint32_t i = 0; i < kFlashPageBytes; ++i) {
                if (remaining > 0) {
                    SendData(ImageByte(image, imageBytes, offset));
                    ++offset;
                    --remaining;
                } else {
                    SendData(kFlashErasedByte);
                }
            }
        }
        if (firstKbLast && block == blocks - 1) {
            SendCommand(kEcCommandWriteFirstKb);
            for (uint32_t i = 0; i < kFlashFirstKbBytes; ++i) {
                SendData(ImageByte(image, imageBytes, i));
            }
        }
        ShowFlashBlockEnd(true);
    }
}

bool FlashWrite(const uint8_t* image, uint32_t imageBytes, uint32_t length) {
    BeginOperation(kEcPageProgramLimitMicroseconds);
    ShowFlashStart(FlashStepWrite);
    ProgramBlocks(image, imageBytes, length, false);
    LeaveWork(kEcPageProgramLimitMicroseconds);
    ShowFlashEnd(FlashStepWrite, true);
    return true;
}

bool FlashUpdate(const uint8_t* image, uint32_t imageBytes, uint32_t length) {
    BeginOperation(kEcPageProgramLimitMicroseconds);
    ShowFlashStart(FlashStepUpdate);
    ProgramBlocks(image, imageBytes, length, true);
    LeaveWork(kEcPageProgramLimitMicroseconds);
    ShowFlashEnd(FlashStepUpdate, true);
    return true;
}

// ---- Verify ---------------------------------------------------------------------------------

bool FlashVerify(const uint8_t* image, uint32_t imageBytes, uint32_t length) {
    BeginOperation(0);
    ShowFlashStart(FlashStepVerify);
    bool overall = true;
    bool group = true;
    uint32_t remaining = length;
    uint32_t offset = 0;
    uint32_t blocks = BlocksFor(length);
    for (uint32_t block = 0; block < blocks; ++block) {
        SendCommand(kEcCommandReadBlock);
        SendCommand((uint8_t)block);
        ShowFlashBlock(block);
        bool blockGood = true;
        for (uint32_t page = 0; page < kPagesPerBlock; ++page) {
            if (IsMarkPage(page)) {
                ShowFlashMark(remaining == 0 ? FlashMarkUnused
                              : group        ? FlashMarkDone
                                             : FlashMarkFailed);
                group = true;
            }
            for (uint32_t i = 0; i < kFlashPageBytes && remaining > 0; ++i) {
                uint8_t b;
                bool read = ReceiveByte(&b);
                if (!read || b != ImageByte(image, imageBytes, offset)) {
                    overall = false;
                    blockGood = false;
                    group = false;
                }
                ++offset;
                --remaining;
            }
        }
        ShowFlashBlockEnd(blockGood);
    }
    // The EC still sends the rest of a last block that the image did not fill.
    DrainReplies();
    ShowFlashEnd(FlashStepVerify, overall);
    return overall;
}

} // namespace tarvik64
