// The bytes tarvik15 exchanges with the EC, the 8042 keyboard controller, the two 8259 interrupt
// controllers and the LPC bridge, and the bounds of every wait on them.
#pragma once
#include "platform/types.h"

namespace tarvik15 {

// ---- Ports ----------------------------------------------------------------------------------

constexpr uint16_t kEcDataPort = 0x62;    // replies, RAM addresses, bytes to program
constexpr uint16_t kEcCommandPort = 0x66; // reads the EC status
constexpr uint16_t kKbcDataPort = 0x60;
constexpr uint16_t kKbcCommandPort = 0x64; // reads the keyboard-controller status
constexpr uint16_t kPicMasterMaskPort = 0x21;
constexpr uint16_t kPicSlaveMaskPort = 0xA1;
constexpr uint16_t kPciConfigAddressPort = 0xCF8;
constexpr uint16_t kPciConfigDataPort = 0xCFC;

// ---- Status bits, the same at 0x66 and 0x64 -------------------------------------------------

constexpr uint8_t kStatusObf = 0x01; // a byte waits for the host in the data port
constexpr uint8_t kStatusIbf = 0x02; // the controller has not yet taken the host's last byte

// ---- EC commands (command port) -------------------------------------------------------------

constexpr uint8_t kEcReadRam = 0x80;     // RD_EC: host writes the address, EC answers a byte
constexpr uint8_t kEcReadProject = 0x92; // EC answers its project name, ended by '$'
constexpr uint8_t kEcReadVersion = 0x93; // EC answers its firmware version, ended by '$'
constexpr uint8_t kEcEnterFlashMode = 0xDC;
constexpr uint8_t kEcFlashErase = 0x01;            // parameters: kSpiBlockErase64K, bank, 0, 0
constexpr uint8_t kEcFlashProgram = 0x02;          // parameters: kSpiPageProgram, bank, start, 0
constexpr uint8_t kEcFlashProgramSignature = 0x06; // then the image's first 1,024 bytes
constexpr uint8_t kEcFlashRead = 0x03;             // parameter: bank; EC answers its bytes
constexpr uint8_t kEcLeaveFlashMode = 0xFE;
constexpr uint8_t kEcArmPowerOn = 0x97; // then 0x00 and 0x03 on the data port
constexpr uint8_t kEcPowerOff = 0x95;
// The data bytes behind kEcArmPowerOn: a zero, then the seconds the machine stays off before
// the EC switches it on again (the cold boot).
constexpr uint8_t kEcPowerOnFollows = 0x00;
constexpr uint8_t kEcPowerOnSeconds = 0x03;

// SPI opcodes the EC passes on to its flash part.
constexpr uint8_t kSpiBlockErase64K = 0xD8;
constexpr uint8_t kSpiPageProgram = 0x02;

// The address inside the bank that the erase and program commands carry after the bank:
// bits 15-8, then bits 7-0.
constexpr uint8_t kEcBankOffsetHighStart = 0x00;          // the bank's first byte
constexpr uint8_t kEcBankOffsetHighAfterSignature = 0x04; // 1,024: the signature comes last
constexpr uint8_t kEcBankOffsetLow = 0x00;

// ---- EC RAM ---------------------------------------------------------------------------------

constexpr uint8_t kEcRamPowerSource = 0x10;
constexpr uint8_t kEcRamAcPresent = 0x01;  // bit of kEcRamPowerSource
constexpr uint8_t kEcRamChipNumber = 0xDE; // 0x87 on an IT8587

// ---- Keyboard controller and the devices behind it ------------------------------------------

constexpr uint8_t kKbcDisableKeyboard = 0xAD;    // keyboard interface off
constexpr uint8_t kKbcEnableKeyboard = 0xAE;     // keyboard interface on
constexpr uint8_t kKbcWriteAuxDevice = 0xD4;     // the next data byte goes to the mouse
constexpr uint8_t kDeviceDisableScanning = 0xF5; // keyboard: stop scanning; mouse: stop reporting
constexpr uint8_t kDeviceEnableScanning = 0xF4;

// ---- Interrupt mask bits --------------------------------------------------------------------

constexpr uint8_t kPicMaskIrq1 = 0x02;  // keyboard, master 8259
constexpr uint8_t kPicMaskIrq12 = 0x10; // mouse, slave 8259 (its line 4)

// ---- LPC bridge (bus 0, device 0x1F, function 0) --------------------------------------------

// Register 0x80/0x82: decode ranges cleared, every fixed legacy decode enabled.
constexpr uint32_t kLpcDecodeAddress = 0x8000F880;
constexpr uint32_t kLpcDecodeValue = 0xFFFF0000;
// Register 0x84, low word: generic decode range 1 at 0x3320, enabled; the mask word is left.
constexpr uint32_t kLpcGenericRangeAddress = 0x8000F884;
constexpr uint16_t kLpcGenericRangeValue = 0x3321;

// ---- Bounds of the waits --------------------------------------------------------------------

// Busy polls after which a command byte goes out regardless (30,001 in all).
constexpr uint16_t kEcCommandBusyPolls = 30000;
// A data byte is bounded the same way: an absent EC reads 0xFF and never looks empty.
constexpr uint16_t kEcDataBusyPolls = 30000;
// Polls for a reply byte beyond the first (30,001 in all), then the data port is read anyway.
constexpr uint16_t kEcReplyPolls = 30000;
// 1 ms busy polls of the slow data write, about 20 seconds (20,001 in all).
constexpr uint16_t kEcSlowBusyPolls = 20000;
// 1 ms polls that a flash command byte may wait beyond its 30,001 busy polls, about 15 s: the
// EC takes no byte while it erases, programs a page or is away for a while, so the byte after
// the one that set it to work waits that long. The second before each pass covers only part
// of a chip erase (real small parts take up to 4 s); a page program takes up to 5 ms.
constexpr uint16_t kEcWorkWaitMs = 15000;
// Bytes read away before an identity command: the rest of a reply longer than the 16
// characters the program reads.
constexpr uint32_t kEcOwedReplyBytes = 64;
// ... and before a flash command that opens an erase or a read: the rest of a bank read that
// the verify did not take, and the short replies the EC may queue behind it.
constexpr uint32_t kEcOwedFlashBytes = 65536 + 64;
// Seconds on the DOS clock that a byte to be programmed may wait before the pass gives up.
constexpr uint32_t kEcProgramByteSeconds = 15;
// ... and the busy polls it may make whatever the clock does: a DOS clock that has stopped
// would otherwise keep the wait going for ever. Each poll also reads the clock, so on any
// machine 20 million of them take longer than the 16 seconds the running clock allows.
constexpr uint32_t kEcProgramBytePolls = 20000000;

// The controller's input buffer: 15 rounds of 10,000 polls, 1 ms after each busy one.
constexpr uint16_t kKbcInputRounds = 15;
constexpr uint16_t kKbcInputPollsPerRound = 10000;
// 1 ms busy polls before a keyboard-controller command goes out regardless.
constexpr uint16_t kKbcCommandBusyPolls = 20000;
// 1 ms polls for a keyboard or mouse reply, about 10 seconds.
constexpr uint16_t kKbcReplyPolls = 10000;
// Once one of those waits has run out the 8042 is gone (it lives in the EC, which an erased
// flash leaves dead): every later wait on it polls once.
// Attempts at quieting or waking a device before it is left as it is.
constexpr uint16_t kKbcAttempts = 3;

} // namespace tarvik15
