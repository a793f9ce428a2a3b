// tarvik15's port-level link to the EC (0x62/0x66), the keyboard controller (0x60/0x64), the
// keyboard and mouse interrupt masks and the LPC decode set-up. Every wait is bounded; a wait
// that runs out is not an error by itself: the byte still goes out (or is read) and the caller
// judges the outcome by what follows. The one thing kept between calls is whether the 8042 has
// failed to take a byte (gKbcLink).
#pragma once
#include "platform/dos_clock.h"
#include "platform/types.h"

namespace tarvik15 {

// Results of EcSendDataTimed.
constexpr uint8_t EcByteWritten = 0;
constexpr uint8_t EcByteTimedOut = 2;

uint8_t EcSendCommand(uint8_t command); // always 1
// EcSendCommand that waits longer for an EC at work: after the 30,001 back-to-back busy polls,
// up to `milliseconds` more polls 1 ms apart. True when the EC took its previous byte in time
// (the command goes out either way).
bool EcSendCommandWithin(uint8_t command, uint16_t milliseconds);
// EcSendCommandWithin for a command that opens a new exchange: the status reads of its
// handshake also show OBF, and while one does, the byte the EC still owes from an earlier
// reply is read away (at most `most`; each further one awaited as a reply is, the first that
// does not come ends it). An EC that owes nothing sees the handshake of any command.
bool EcSendCommandAfterReplies(uint8_t command, uint32_t most, uint16_t milliseconds);
uint8_t EcSendData(uint8_t data);      // always 0
uint8_t EcSendDataTimed(uint8_t data); // EcByteWritten, or EcByteTimedOut with nothing written
uint8_t EcSendDataSlow(uint8_t data);  // always 1
uint8_t EcReadData();
// EcReadData with its outcome: true when OBF was seen within the bound; *value is the byte read
// either way.
bool EcTryReadData(uint8_t* value);
// The same with another bound: `morePolls` polls after the first (0: a single poll).
bool EcTryReadDataPolls(uint8_t* value, uint16_t morePolls);
// The RD_EC transaction of EcRamRead (0x80, the address, one reply), false when any of its
// waits ran out: an absent EC reads 0xFF, which looks like OBF set but never like IBF clear.
bool EcRamReadChecked(uint8_t address, uint8_t* value);

// Whether a wait for the 8042's input buffer ran out during this run; then every later wait
// on the 8042 polls once. Cleared at the run's start.
struct KbcLink {
    bool gone;
};
extern KbcLink gKbcLink;

uint8_t KbcWaitInputEmpty();             // 1 input buffer empty, 0 gave up
uint8_t KbcSendCommand(uint8_t command); // always 1
void KbcDisableKeyboardScan();
void KbcDisableMouse();
// 1 when the 8042 took the byte (whether or not the keyboard answered), 0 when its input
// buffer never emptied.
uint8_t KbcEnableKeyboardScan();
void KbcEnableMouse();

void MaskKeyboardIrq();
void MaskMouseIrq();
void UnmaskKeyboardIrq();

// Opens the LPC bridge's legacy decodes when `specialRom` (the special-ROM option) is on; else
// does nothing.
void EnableLpcDecode(bool specialRom);

// The DOS calendar clock as whole seconds since 1 January 1970.
uint32_t SecondsSince1970(const DosDateTime& when);
uint32_t ClockSeconds();

} // namespace tarvik15
