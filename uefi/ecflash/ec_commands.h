// What tarvik64 says to the EC: the host-interface status bits, the command bytes and the EC RAM
// addresses it uses. Every byte the program sends to the EC as a command is named here.
#pragma once
#include "platform/types.h"

namespace tarvik64 {

// ---- Host interface -------------------------------------------------------------------------

// Status register, read from the command/status port of a pair.
enum : uint8_t {
    kEcStatusObf = 0x01, // OBF: a reply byte waits for the host in the data port
    kEcStatusIbf = 0x02, // IBF: the EC has not yet taken the host's last byte
};

// A bounded handshake reads the status register at most this many times. It bounds a count of
// port reads, not a time: how long a wait for an absent EC (every port reads 0xFF) lasts is
// whatever that many I/O reads take on the machine.
enum : uint32_t { kEcPollLimit = 100000 };

// The fixed ACPI EC ports. EC RAM transactions and the power requests always use them, whatever
// pair carries the flash protocol.
enum : uint16_t {
    kAcpiEcDataPort = 0x62,
    kAcpiEcCommandPort = 0x66,
};

// ---- ACPI EC RAM transactions (on 0x62/0x66) ------------------------------------------------

enum : uint8_t {
    kEcCommandRdEc = 0x80, // RD_EC: address, then one reply byte
    kEcCommandWrEc = 0x81, // WR_EC: address, then the value
};

// EC RAM addresses of the start-up dialogue.
enum : uint8_t {
    kEcRamAcStatus = 0x10,       // bit 0 set: the AC adapter is present
    kEcRamStartupTrigger = 0xF8, // written last; the EC then answers the size at 0xF9
    kEcRamFlashSize = 0xF9,      // upper four bits: 0x4 = 192 KB, 0x8 = 256 KB, else 64 KB
    kEcRamStartupArg1 = 0xFA,
    kEcRamStartupArg2 = 0xFB,
};

// The four start-up bytes, in the order the EC expects them.
enum : uint8_t {
    kEcStartupSizeRequest = 0x20,  // to 0xF9
    kEcStartupArg1Value = 0x02,    // to 0xFA
    kEcStartupArg2Value = 0x00,    // to 0xFB
    kEcStartupTriggerValue = 0xB1, // to 0xF8
};

enum : uint8_t {
    kEcAcPresentBit = 0x01,
    kEcFlashSize192k = 0x4, // upper nibble of 0xF9
    kEcFlashSize256k = 0x8,
};

// ---- Commands on the selected pair's command port -------------------------------------------

enum : uint8_t {
    // Flash protocol, valid once flash access is open.
    kEcCommandChipErase = 0x01,    // 4 argument bytes; 0xF8 when done (192/256 KB parts)
    kEcCommandWriteBlock = 0x02,   // 4 argument bytes, then the block's data
    kEcCommandReadBlock = 0x03,    // block number, then 65,536 reply bytes
    kEcCommandIdentify = 0x04,     // 3 or 4 identification reply bytes
    kEcCommandSectorErase = 0x05,  // address bits 23-16, 15-8, 7-0
    kEcCommandWriteFirstKb = 0x06, // then 1,024 data bytes

    // Identification, in normal operation: up to 16 text bytes ending '$'.
    kEcCommandProjectName = 0x92,
    kEcCommandVersion = 0x93,

    // Entry into flash access: 0xDE, then 0xDC, then 0xF0 asks which programming pass to use.
    kEcCommandFlashEntry1 = 0xDE,
    kEcCommandFlashEntry2 = 0xDC,
    kEcCommandFlashPassQuery = 0xF0,

    // End of flash access.
    kEcCommandFlashExit = 0xFE,
    kEcCommandWatchdogReset = 0xFC, // then the wait in seconds

    // Power requests on 0x62/0x66.
    kEcCommandPowerOnTimer = 0x97, // on the data port 0x62, then 0x00 and the seconds
    kEcCommandPowerOff = 0x95,     // on the command port 0x66
};

// Argument bytes of the flash commands. Addresses go most significant byte first.
enum : uint8_t {
    kEcChipEraseArgument = 0x00,   // all four argument bytes of 0x01
    kEcWriteBlockArgument = 0x00,  // the first argument byte of 0x02, and its address bits 7-0
    kEcWriteBlockStartHigh = 0x00, // address bits 15-8 of a block written from its start
    // Address bits 15-8 of block 0 in the update pass: it starts at 0x400, after the first
    // kilobyte that 0x06 programs last.
    kEcWriteBlockAfterFirstKbHigh = 0x04,
    kEcSectorEraseAddressLow = 0x00, // address bits 7-0 of a 1 KB sector
};

// The completion byte of the whole-chip erase on 192 and 256 KB parts.
enum : uint8_t { kEcReplyEraseDone = 0xF8 };

// An erased flash byte: what the blank check expects and what stands for bytes past the image.
enum : uint8_t { kFlashErasedByte = 0xFF };

// The whole-chip erase's completion byte may take longer than a handshake: each of its waits
// reads the status up to this many times.
enum : uint32_t { kEcEraseDonePollLimit = 300000 };

// How long the EC's own work may keep it from taking the next byte or from sending its reply,
// at the most, as time (the part's datasheet maxima with a factor of two or more above them):
// the whole-chip erase (from its command to its end), the erase of one sector, the
// programming of one 256-byte page. A handshake that meets such work first reads the status
// up to its poll limit as any other; only when that has run out does it go on by time.
enum : uint32_t {
    kEcChipEraseLimitMicroseconds = 16000000,
    kEcSectorEraseLimitMicroseconds = 1000000,
    kEcPageProgramLimitMicroseconds = 20000,
    // An EC that stopped taking bytes for a moment (busy with something of its own) is waited
    // for this long before a new attempt starts.
    kEcAwayLimitMicroseconds = 4000000,
    // A wait by time reads the status once per this much stall: it ends this soon after the
    // EC is done.
    kEcWorkStepMicroseconds = 100,
};

// The most a working EC can still owe the host at any point: the unread rest of a block read
// (65,535 bytes) and one byte more. Every read-away of owed bytes stops after this many, which
// ends it on ports that always show a byte, as those of an absent EC do.
enum : uint32_t { kEcOwedBytesLimit = 65536 };

// Identification replies end with this byte.
enum : uint8_t { kEcTextEnd = '$' };

} // namespace tarvik64
