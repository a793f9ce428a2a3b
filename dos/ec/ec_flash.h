// tarvik15's EC-mediated flash commands: erase, program with a verifying read-back, the
// read-out to ECRom.bin, and the progress display they draw into the framed screen. Every
// command and parameter byte goes to 0x66; only the payload goes to 0x62.
#pragma once
#include "platform/dos_memory.h"
#include "platform/types.h"

namespace tarvik15 {

enum : uint16_t {
    kFlashBufferBytes = 32768,
    kFlashBuffersMax = 4, // 128 KB mode; 2 in 64 KB mode
    kFlashSignatureBytes = 1024,
};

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

// The state of a run's start: nothing counted, both columns at the first cell.
void ResetFlashProgress(uint32_t imageLength);

void FlashErase(uint8_t bank);
void FlashBeginProgram(FlashPass pass);
// Sends buffer `buffer` (0 to 3) of the image, or with FlashPassSignature its first 1,024
// bytes; 1 when every byte was taken, 0 when one timed out (nothing after it is sent).
uint8_t FlashProgramBuffer(uint8_t buffer, FlashPass pass);
// Reads 32 KB into readBack[buffer] and compares with image[buffer]; answers verifyFailed.
bool FlashVerifyBuffer(uint8_t buffer);
// One program-and-verify attempt over the buffers in use (gOptions.romSizeCode,
// signatureLast); 1 programmed and verified, 0 a byte not taken or the verify failed.
uint8_t FlashProgramImage();
// The verify of an attempt alone: reads every bank in use back and compares it with the image
// buffers, with the verify mark and cells; 1 when the flash holds them.
uint8_t FlashVerifyImage();
// The same read-back and comparison without a mark on the screen; true when the flash holds
// the image buffers.
bool FlashCheckImage();
// Reads `bank` into readBack[0] and [1] and writes them to "ECRom.bin" in the current
// directory; true when the file was created and fully written. False when the EC did not
// answer the read (no file is written), or the file could not be created or fully written;
// the message line says which.
bool ReadRomToFile(uint8_t bank);

} // namespace tarvik15
