// What tarvik64 says to the EC: the host-interface status bits, the command bytes and the EC RAM
// addresses it uses. Every byte the program sends to the EC as a command is named here.
#pragma once
#include "platform/types.h"

namespace tarvik64 {

// ---- Host interface -------------------------------------------------------------------------

// Status register, read from the command/status port of a pair.
constexpr uint8_t kEcStatusObf = 0x01; // OBF: a reply byte waits for the host in the data port
constexpr uint8_t kEcStatusIbf = 0x02; // IBF: the EC has not yet taken the host's last byte

// A bounded handshake reads the status register at most this many times. It bounds a count of
// port reads, not a time: how long a wait for an absent EC (every port reads 0xFF) lasts is
// whatever that many I/O reads take on the machine.
constexpr uint32_t kEcPollLimit = 100000;

// The fixed ACPI EC ports. EC RAM transactions and the power requests always use them, whatever
// pair carries the flash protocol.
constexpr uint16_t kAcpiEcDataPort = 0x62;
constexpr uint16_t kAcpiEcCommandPort = 0x66;

// ---- ACPI EC RAM transactions (on 0x62/0x66) ------------------------------------------------

constexpr uint8_t kEcCommandRdEc = 0x80; // RD_EC: address, then one reply byte
constexpr uint8_t kEcCommandWrEc = 0x81; // WR_EC: address, then the value

// EC RAM addresses of the start-up dialogue.
constexpr uint8_t kEcRamAcStatus = 0x10;       // bit 0 set: the AC adapter is present
constexpr uint8_t kEcRamStartupTrigger = 0xF8; // written last; the EC then answers the size at 0xF9
constexpr uint8_t kEcRamFlashSize = 0xF9; // upper four bits: 0x4 = 192 KB, 0x8 = 256 KB, else 64 KB
constexpr uint8_t kEcRamStartupArg1 = 0xFA;
constexpr uint8_t kEcRamStartupArg2 = 0xFB;

// The four start-up bytes, in the order the EC expects them.
constexpr uint8_t kEcStartupSizeRequest = 0x20;  // to 0xF9
constexpr uint8_t kEcStartupArg1Value = 0x02;    // to 0xFA
constexpr uint8_t kEcStartupArg2Value = 0x00;    // to 0xFB
constexpr uint8_t kEcStartupTriggerValue = 0xB1; // to 0xF8

constexpr uint8_t kEcAcPresentBit = 0x01;
constexpr uint8_t kEcFlashSize192k = 0x4; // upper nibble of 0xF9
constexpr uint8_t kEcFlashSize256k = 0x8;

// ---- Commands on the selected pair's command port -------------------------------------------

// Flash protocol, valid once flash access is open.
constexpr uint8_t kEcCommandChipErase = 0x01; // 4 argument bytes; 0xF8 when done (192/256 KB parts)
constexpr uint8_t kEcCommandWriteBlock = 0x02;   // 4 argument bytes, then the block's data
constexpr uint8_t kEcCommandReadBlock = 0x03;    // block number, then 65,536 reply bytes
constexpr uint8_t kEcCommandIdentify = 0x04;     // 3 or 4 identification reply bytes
constexpr uint8_t kEcCommandSectorErase = 0x05;  // address bits 23-16, 15-8, 7-0
constexpr uint8_t kEcCommandWriteFirstKb = 0x06; // then 1,024 data bytes

// Identification, in normal operation: up to 16 text bytes ending '$'.
constexpr uint8_t kEcCommandProjectName = 0x92;
constexpr uint8_t kEcCommandVersion = 0x93;

// Entry into flash access: 0xDE, then 0xDC, then 0xF0 asks which programming pass to use.
constexpr uint8_t kEcCommandFlashEntry1 = 0xDE;
constexpr uint8_t kEcCommandFlashEntry2 = 0xDC;
constexpr uint8_t kEcCommandFlashPassQuery = 0xF0;

// End of flash access.
constexpr uint8_t kEcCommandFlashExit = 0xFE;
constexpr uint8_t kEcCommandWatchdogReset = 0xFC; // then the wait in seconds

// Power requests on 0x62/0x66.
constexpr uint8_t kEcCommandPowerOnTimer = 0x97; // on the data port 0x62, then 0x00 and the seconds
constexpr uint8_t kEcCommandPowerOff = 0x95;     // on the command port 0x66

// Argument bytes of the flash commands. Addresses go most significant byte first.
constexpr uint8_t kEcChipEraseArgument = 0x00; // all four argument bytes of 0x01
// The first argument byte of 0x02, and its address bits 7-0.
constexpr uint8_t kEcWriteBlockArgument = 0x00;
// Address bits 15-8 of a block written from its start.
constexpr uint8_t kEcWriteBlockStartHigh = 0x00;
// Address bits 15-8 of block 0 in the update pass: it starts at 0x400, after the first
// kilobyte that 0x06 programs last.
constexpr uint8_t kEcWriteBlockAfterFirstKbHigh = 0x04;
constexpr uint8_t kEcSectorEraseAddressLow = 0x00; // address bits 7-0 of a 1 KB sector

// The completion byte of the whole-chip erase on 192 and 256 KB parts.
constexpr uint8_t kEcReplyEraseDone = 0xF8;

// An erased flash byte: what the blank check expects and what stands for bytes past the image.
constexpr uint8_t kFlashErasedByte = 0xFF;

// The whole-chip erase's completion byte may take longer than a handshake: each of its waits
// reads the status up to this many times.
constexpr uint32_t kEcEraseDonePollLimit = 300000;

// How long the EC's own work may keep it from taking the next byte or from sending its reply,
// at the most, as time (the part's datasheet maxima with a factor of two or more above them):
// the whole-chip erase (from its command to its end), the erase of one sector, the
// programming of one 256-byte page. A handshake that meets such work first reads the status
// up to its poll limit as any other; only when that has run out does it go on by time.
constexpr uint32_t kEcChipEraseLimitMicroseconds = 16000000;
constexpr uint32_t kEcSectorEraseLimitMicroseconds = 1000000;
constexpr uint32_t kEcPageProgramLimitMicroseconds = 20000;
// An EC that stopped taking bytes for a moment (busy with something of its own) is waited
// for this long before a new attempt starts.
constexpr uint32_t kEcAwayLimitMicroseconds = 4000000;
// A wait by time reads the status once per this much stall: it ends this soon after the
// EC is done.
constexpr uint32_t kEcWorkStepMicroseconds = 100;

// The most a working EC can still owe the host at any point: the unread rest of a block read
// (65,535 bytes) and one byte more. Every read-away of owed bytes stops after this many, which
// ends it on ports that always show a byte, as those of an absent EC do.
constexpr uint32_t kEcOwedBytesLimit = 65536;

// Identification replies end with this byte.
constexpr uint8_t kEcTextEnd = '$';

} // namespace tarvik64
