// tarvik15's flash commands. The EC erases, programs and reads its own flash; the host only
// streams bytes: command and parameter bytes to 0x66, programming bytes to 0x62, read-back
// bytes from 0x62. A ready EC costs one status read and one data access per byte, and the
// display is handed an event only when a progress cell is due.
#include "dos/ec/ec_flash.h"

#include "dos/ec/ec_commands.h"
#include "dos/ec/ec_port.h"

namespace tarvik15 {

FlashBuffers gFlashBuffers;

namespace {

// Row 11 holds 74 progress cells, columns 4 to 77; a cell beyond them goes again to 77.
constexpr uint16_t kFirstCellColumn = 4;
constexpr uint16_t kLastCellColumn = 77;
constexpr uint16_t kProgressCells = 74;

// The read-out has a cell every 885 bytes, so the 65,536 bytes of a bank fill the 74 cells.
constexpr uint16_t kReadOutBytesPerCell = 885;

// Presets the tick counter so that the first byte of a buffer always draws a cell.
uint32_t StartTicks() {
    uint32_t bytesPerCell = gFlashProgress.imageLength / kProgressCells;
    gFlashProgress.tick = (uint16_t)(bytesPerCell + kProgressCells);
    return bytesPerCell;
}

// Counts one byte; true when it draws a cell.
bool CellDue(uint32_t bytesPerCell) {
    uint16_t ticks = gFlashProgress.tick++;
    if (ticks < bytesPerCell) {
        return false;
    }
    gFlashProgress.tick = 0;
    return true;
}

// The cell at *column is shown; the next one goes one column on, up to the last.
void ShowCell(FlashShow show, FlashEvent event, uint16_t* column) {
    show(event, *column);
    if (*column < kLastCellColumn) {
        (*column)++;
    }
}

// One read-back byte. Once the EC has shown that it is gone (a read command it did not
// take, a byte it did not present within the bound), waiting 30,001 polls for each further
// byte of a bank would keep the run going for hours: the rest poll once. A byte the EC did
// not present is not a byte of the flash, so the caller counts it as a mismatch.
bool ReadBackByte(bool* gaveUp, uint8_t* value) {
    bool presented = EcTryReadDataPolls(value, *gaveUp ? 0 : kEcReplyPolls);
    if (!presented) {
        *gaveUp = true;
    }
    return presented;
}

// The EC takes no byte while it erases, programs a page or is away for a while, and the byte
// after the one that set it to work waits until it is done: every command and parameter byte
// in flash mode waits up to kEcWorkWaitMs for it. An EC that let one wait run out is gone;
// then the bytes after it wait their busy polls only. False when the byte before was not taken
// in time (this one goes out regardless).
uint16_t WorkWaitMs() {
    return gFlashLink.ecGone ? 0 : kEcWorkWaitMs;
}

bool Settle(bool taken) {
    if (!taken) {
        gFlashLink.ecGone = true;
    }
    return taken;
}

bool SendFlashByte(uint8_t value) {
    return Settle(EcSendCommandWithin(value, WorkWaitMs()));
}

// The parameter bytes of a flash command, in order, each as SendFlashByte sends it.
void SendFlashBytes(const uint8_t* bytes, uint16_t count) {
    for (uint16_t i = 0; i < count; i++) {
        SendFlashByte(bytes[i]);
    }
}

// The first byte of an erase or a read: what the EC still owes from an earlier read (a byte
// it doubled or sent unasked, the rest of a bank the verify gave up on) is read away first, or
// the read would be shifted by it, and the EC would hold the command until it is read. Not
// once the EC is gone: an absent EC's 0xFF looks like a byte owed.
bool StartFlashCommand(uint8_t command) {
    uint32_t owed = gFlashLink.ecGone ? 0 : kEcOwedFlashBytes;
    return Settle(EcSendCommandAfterReplies(command, owed, WorkWaitMs()));
}

// Sends 0x03 and the bank; false when the EC did not take one of the two bytes in time
// (both go out regardless).
bool OpenRead(uint8_t bank) {
    bool taken = StartFlashCommand(kEcFlashRead);
    return SendFlashByte(bank) && taken;
}

} // namespace

FlashProgress gFlashProgress = {0, 0, kFirstCellColumn, kFirstCellColumn, 0, false, false};
FlashLink gFlashLink;

void ResetFlashProgress(uint32_t imageLength) {
    gFlashProgress = FlashProgress{};
    gFlashProgress.imageLength = imageLength;
    gFlashProgress.programColumn = kFirstCellColumn;
    gFlashProgress.verifyColumn = kFirstCellColumn;
}

// ---- Erase and programming ------------------------------------------------------------------

void FlashErase(uint8_t bank) {
    // The EC reports nothing: the next command's handshake waits out the erase. Before a new
    // pass these handshakes also wait for an EC that went away during the last one.
    StartFlashCommand(kEcFlashErase);
    const uint8_t parameters[] = {kSpiBlockErase64K, bank, kEcBankOffsetHighStart,
                                  kEcBankOffsetLow};
    SendFlashBytes(parameters, sizeof parameters);
}

void FlashBeginProgram(FlashPass pass, const FlashSettings& settings) {
    if (pass == FlashPassSignature) {
        SendFlashByte(kEcFlashProgramSignature);
        return;
    }
    uint8_t bank = pass == FlashPassBank1 ? 1 : 0;
    // With the signature programmed last, bank 0 starts behind its first 1,024 bytes: an
    // update cut short leaves no valid signature behind.
    uint8_t start = (bank == 0 && settings.signatureLast) ? kEcBankOffsetHighAfterSignature
                                                          : kEcBankOffsetHighStart;
    const uint8_t command[] = {kEcFlashProgram, kSpiPageProgram, bank, start, kEcBankOffsetLow};
    SendFlashBytes(command, sizeof command);
}

uint8_t FlashProgramBuffer(uint8_t buffer, FlashPass pass, const FlashSettings& settings) {
    uint16_t first = 0;
    uint16_t count = kFlashBufferBytes;
    if (pass == FlashPassSignature) {
        count = kFlashSignatureBytes;
    } else if (buffer == 0 && settings.signatureLast) {
        first = kFlashSignatureBytes;
        count = kFlashBufferBytes - kFlashSignatureBytes;
    }
    FarSegment image = gFlashBuffers.image[buffer];
    uint32_t bytesPerCell = StartTicks();
    for (uint16_t i = 0; i < count; i++) {
        if (EcSendDataTimed(FarRead8(image, (uint16_t)(first + i))) == EcByteTimedOut) {
            return 0;
        }
        if (gFlashProgress.flashedByteCount < gFlashProgress.imageLength) {
            gFlashProgress.flashedByteCount++;
        }
        if (CellDue(bytesPerCell)) {
            ShowCell(settings.show, FlashProgramCell, &gFlashProgress.programColumn);
        }
    }
    return 1;
}

// ---- Verify ---------------------------------------------------------------------------------

namespace {

// The verify of one buffer; `draw` false shows nothing (the erase check of /e).
bool VerifyBuffer(uint8_t buffer, const FlashSettings& settings, bool draw) {
    FarSegment image = gFlashBuffers.image[buffer];
    FarSegment readBack = gFlashBuffers.readBack[buffer];
    uint32_t bytesPerCell = StartTicks();
    bool mismatchSinceCell = false;
    for (uint16_t i = 0; i < kFlashBufferBytes; i++) {
        uint8_t value;
        bool presented = ReadBackByte(&gFlashProgress.readTimedOut, &value);
        FarWrite8(readBack, i, value);
        if (!presented || value != FarRead8(image, i)) {
            gFlashProgress.verifyFailed = true;
            mismatchSinceCell = true;
        }
        if (draw && CellDue(bytesPerCell)) {
            ShowCell(settings.show, mismatchSinceCell ? FlashVerifyMismatchCell : FlashVerifyCell,
                     &gFlashProgress.verifyColumn);
            mismatchSinceCell = false;
        }
    }
    return gFlashProgress.verifyFailed;
}

// 0x03 and the bank, then the bank's two buffers. A read command the EC did not take
// fails the verify and leaves the reads to their single poll.
void VerifyBank(uint8_t bank, const FlashSettings& settings, bool draw) {
    if (!OpenRead(bank)) {
        gFlashProgress.readTimedOut = true;
        gFlashProgress.verifyFailed = true;
    }
    VerifyBuffer((uint8_t)(bank * 2), settings, draw);
    VerifyBuffer((uint8_t)(bank * 2 + 1), settings, draw);
}

// Every bank in use read back and compared with the image buffers; true when they match.
bool VerifyBanks(const FlashSettings& settings, bool draw) {
    gFlashProgress.verifyFailed = false;
    gFlashProgress.readTimedOut = false;
    VerifyBank(0, settings, draw);
    if (settings.twoBanks) {
        VerifyBank(1, settings, draw);
    }
    return !gFlashProgress.verifyFailed;
}

} // namespace

bool FlashVerifyBuffer(uint8_t buffer, const FlashSettings& settings) {
    return VerifyBuffer(buffer, settings, true);
}

uint8_t FlashProgramImage(const FlashSettings& settings) {
    settings.show(FlashProgramStarts, 0);
    FlashBeginProgram(FlashPassBank0, settings);
    if (!FlashProgramBuffer(0, FlashPassBank0, settings) ||
        !FlashProgramBuffer(1, FlashPassBank0, settings)) {
        return 0;
    }
    if (settings.twoBanks) {
        FlashBeginProgram(FlashPassBank1, settings);
        if (!FlashProgramBuffer(2, FlashPassBank1, settings) ||
            !FlashProgramBuffer(3, FlashPassBank1, settings)) {
            return 0;
        }
    }
    if (settings.signatureLast) {
        FlashBeginProgram(FlashPassSignature, settings);
        if (!FlashProgramBuffer(0, FlashPassSignature, settings)) {
            return 0;
        }
    }
    settings.show(FlashVerifyStarts, 0);
    bool good = VerifyBanks(settings, true);
    settings.show(good ? FlashVerifyPassed : FlashVerifyFailed, 0);
    return good ? 1 : 0;
}

bool FlashCheckImage(const FlashSettings& settings) {
    return VerifyBanks(settings, false);
}

// ---- Read-out -------------------------------------------------------------------------------

namespace {

// One read of the bank into `into` (two buffers); true when `against` (or nothing) matched
// every byte. The first read has the cells, the ones that confirm it none.
bool ReadBank(uint8_t bank, const FarSegment* into, const FarSegment* against, bool* gaveUp,
              const FlashSettings& settings) {
    *gaveUp = !OpenRead(bank) || *gaveUp;
    uint16_t column = kFirstCellColumn;
    uint16_t sinceCell = 0;
    bool same = true;
    for (uint8_t buffer = 0; buffer < 2; buffer++) {
        for (uint16_t i = 0; i < kFlashBufferBytes; i++) {
            uint8_t value;
            ReadBackByte(gaveUp, &value);
            FarWrite8(into[buffer], i, value);
            if (against != nullptr) {
                same = same && FarRead8(against[buffer], i) == value;
            } else if (++sinceCell == kReadOutBytesPerCell) {
                sinceCell = 0;
                ShowCell(settings.show, FlashReadOutCell, &column);
            }
        }
    }
    return same;
}

} // namespace

RomBankRead ReadRomBank(uint8_t bank, const FlashSettings& settings) {
    // The read-back buffers, and the image buffers that the read-out does not program: a read
    // counts once a second one agrees with it, and a third gets its chance when they differ.
    const FarSegment first[2] = {gFlashBuffers.readBack[0], gFlashBuffers.readBack[1]};
    const FarSegment second[2] = {gFlashBuffers.image[0], gFlashBuffers.image[1]};
    bool gaveUp = false;
    ReadBank(bank, first, nullptr, &gaveUp, settings);
    bool agreed = true;
    if (!gaveUp) {
        if (!ReadBank(bank, second, first, &gaveUp, settings)) {
            agreed = ReadBank(bank, first, second, &gaveUp, settings);
        }
    }
    // Bytes the EC never presented are not the flash: a file of them would pass for a
    // read-out.
    if (gaveUp) {
        return RomBankNoAnswer;
    }
    return agreed ? RomBankAgreed : RomBankDiffering;
}

} // namespace tarvik15
