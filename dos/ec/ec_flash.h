// tarvik15's EC-mediated flash commands: erase, program with a verifying read-back, and the
// reads of the read-out. What they show as they go, they hand to the updater's display.
// Every command and parameter byte goes to 0x66; only the payload goes to 0x62.
#pragma once
#include "platform/dos_memory.h"
#include "platform/types.h"

namespace tarvik15 {

constexpr uint16_t kFlashBufferBytes = 32768;
constexpr uint16_t kFlashBuffersMax = 4; // 128 KB mode; 2 in 64 KB mode
constexpr uint16_t kFlashSignatureBytes = 1024;

// Which part of the image a programming pass carries.
enum FlashPass : uint8_t {
    FlashPassBank0 = 0,
    FlashPassBank1 = 1,
    FlashPassSignature = 2, // 0x06: the image's first 1,024 bytes
};

// The image as programmed and as read back: buffer i holds image bytes i x 32 KB up to
// (i + 1) x 32 KB - 1; bank 0 is buffers 0 and 1, bank 1 buffers 2 and 3. Allocated and
// filled by the main sequence; 0 where a buffer is not in use.
struct FlashBuffers {
    FarSegment image[kFlashBuffersMax];
    FarSegment readBack[kFlashBuffersMax];
};
extern FlashBuffers gFlashBuffers;

// The progress state, kept for the whole run.
struct FlashProgress {
    uint32_t flashedByteCount; // bytes sent for programming, at most imageLength
    uint32_t imageLength;      // paces the progress cells
    uint16_t programColumn;    // next cell of row 11, 4 to 77
    uint16_t verifyColumn;
    uint16_t tick;
    bool verifyFailed;
    // The EC did not take a read command or present a byte in time during this verify: the
    // verify has failed, and its remaining reads poll the status once. Cleared with
    // verifyFailed.
    bool readTimedOut;
};
extern FlashProgress gFlashProgress;

// Whether a flash command byte waited out its whole time for the EC this run (kEcWorkWaitMs
// beyond its busy polls): the EC is then taken to be gone, and every later command byte waits
// its 30,001 busy polls only. Cleared at the run's start.
struct FlashLink {
    bool ecGone;
};
extern FlashLink gFlashLink;

// What the flash commands have to show, in the order it happens; the updater draws it. A cell
// event comes with the column of row 11 that the cell goes to.
enum FlashEvent : uint8_t {
    FlashProgramStarts,      // an attempt begins: the bar is cleared
    FlashProgramCell,        // a programming cell is due; flashedByteCount has been counted
    FlashVerifyStarts,       // every byte of the attempt was taken; the read-back begins
    FlashVerifyCell,         // a verify cell, every byte since the last one as programmed
    FlashVerifyMismatchCell, // a verify cell after a byte that differed or did not come
    FlashVerifyPassed,       // the verify's end: the flash holds the image
    FlashVerifyFailed,       // ... it does not
    FlashReadOutCell,        // a cell of the read-out's first read
};
typedef void (*FlashShow)(FlashEvent event, uint16_t column);

// What the updater hands the flash commands: the layout of the image and where progress goes.
struct FlashSettings {
    bool twoBanks;      // 128 KB: bank 1 (buffers 2 and 3) too
    bool signatureLast; // bank 0 behind its first 1,024 bytes, which are programmed last
    FlashShow show;
};

// The state of a run's start: nothing counted, both columns at the first cell.
void ResetFlashProgress(uint32_t imageLength);

void FlashErase(uint8_t bank);
void FlashBeginProgram(FlashPass pass, const FlashSettings& settings);
// Sends buffer `buffer` (0 to 3) of the image, or with FlashPassSignature its first 1,024
// bytes; 1 when every byte was taken, 0 when one timed out (nothing after it is sent).
uint8_t FlashProgramBuffer(uint8_t buffer, FlashPass pass, const FlashSettings& settings);
// Reads 32 KB into readBack[buffer] and compares with image[buffer]; answers verifyFailed.
bool FlashVerifyBuffer(uint8_t buffer, const FlashSettings& settings);
// One program-and-verify attempt over the buffers in use; 1 programmed and verified, 0 a
// byte not taken or the verify failed.
uint8_t FlashProgramImage(const FlashSettings& settings);
// The read-back of every bank in use against the image buffers, as the attempt's verify but
// with nothing shown (the erase check); true when the flash holds them.
bool FlashCheckImage(const FlashSettings& settings);

// How the reads of a bank for the read-out ended.
enum RomBankRead : uint8_t {
    RomBankAgreed,    // two reads agreed: readBack[0] and [1] hold the bank
    RomBankNoAnswer,  // the EC did not take the read or present a byte in time
    RomBankDiffering, // no two of three reads agreed
};
// Reads `bank` into readBack[0] and [1], and again into image[0] and [1] to confirm it (a
// third read when they differ); the first read has cells, the others none.
RomBankRead ReadRomBank(uint8_t bank, const FlashSettings& settings);

} // namespace tarvik15
