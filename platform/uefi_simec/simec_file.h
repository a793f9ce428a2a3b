// The state file of the simulated-EC UEFI build (tarvik64-simec.efi): "\SIMEC.BIN" at the root
// of the first volume. A harness writes it before the boot (the EC's knobs and its flash) and
// reads it afterwards (the flash, the machine's fate and the bytes the program wrote to the EC).
// Layout, little-endian: this header, then `configBytes` of SimEcConfig, then `flashBytes` of
// flash, then `logBytes` of the write log.
#pragma once
#include "platform/types.h"
#include "sim/model/ec_model.h"

#define TARVIK_SIMEC_FILE_NAME u"\\SIMEC.BIN"

constexpr uint32_t kSimecVersion = 3;
// The write log keeps two bytes per byte written to an EC port: (interface << 1) | 1 for
// the command port, (interface << 1) for the data port, then the value. A whole 256 KB
// update with its retries fits.
constexpr uint32_t kSimecLogCapacity = 2u * 1024 * 1024;

struct SimecFileHeader {
    char magic[8];          // "TVKSIMEC"
    uint32_t version;       // kSimecVersion
    uint32_t headerBytes;   // sizeof(SimecFileHeader)
    uint32_t configBytes;   // sizeof(SimEcConfig): both sides build from the same header
    uint32_t flashBytes;    // 64, 128, 192 or 256 KB
    uint32_t logBytes;      // bytes of log that follow the flash
    uint32_t logDropped;    // writes not logged for lack of room
    uint32_t boots;         // program runs that loaded this file
    uint8_t fate;           // SimFate when saved
    uint8_t fateReached;    // 1: the machine went off (or restarted) under the program
    uint8_t powerOnSeconds; // with SimFateColdBoot: back on after this many seconds
    uint8_t ecFlags;        // kSimecEc... bits
    uint64_t microseconds;  // the model's clock when saved
    // What each access to an EC port adds to the model's clock, as the simulated notebook's
    // port cost does (at least 1).
    uint32_t portAccessMicroseconds;
    uint32_t reserved; // 0
};

// ecFlags: the EC did not start from its flash (dead), the flash has been erased or programmed
// since the notebook's first power-on (from then on every start needs startable firmware), and
// the notebook did not switch on at a boot.
constexpr uint8_t kSimecEcDead = 0x01;
constexpr uint8_t kSimecFlashChanged = 0x02;
constexpr uint8_t kSimecBricked = 0x04;

inline bool SimecMagicMatches(const char* magic) {
    const char kMagic[8] = {'T', 'V', 'K', 'S', 'I', 'M', 'E', 'C'};
    for (int i = 0; i < 8; i++) {
        if (magic[i] != kMagic[i]) {
            return false;
        }
    }
    return true;
}
