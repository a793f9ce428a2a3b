// The EC and keyboard-controller handshakes. The EC takes every byte written to 0x62 or 0x66
// and clears IBF; it places each reply in 0x62 and sets OBF. The 8042 behaves the same at
// 0x60/0x64. Nothing here keeps state between calls but whether the 8042 has gone.
#include "dos/ec/ec_port.h"

#include "dos/ec/ec_commands.h"
#include "platform/delay.h"
#include "platform/port.h"

namespace tarvik15 {

// ---- Register access ------------------------------------------------------------------------

namespace {

uint8_t ReadEcStatus() {
    return PortRead8(kEcCommandPort);
}
void WriteEcCommandPort(uint8_t value) {
    PortWrite8(kEcCommandPort, value);
}
void WriteEcDataPort(uint8_t value) {
    PortWrite8(kEcDataPort, value);
}
uint8_t ReadEcDataPort() {
    return PortRead8(kEcDataPort);
}

uint8_t ReadKbcStatus() {
    return PortRead8(kKbcCommandPort);
}
void WriteKbcCommandPort(uint8_t value) {
    PortWrite8(kKbcCommandPort, value);
}
void WriteKbcDataPort(uint8_t value) {
    PortWrite8(kKbcDataPort, value);
}
uint8_t ReadKbcDataPort() {
    return PortRead8(kKbcDataPort);
}

bool EcInputFull() {
    return (ReadEcStatus() & kStatusIbf) != 0;
}
bool KbcInputFull() {
    return (ReadKbcStatus() & kStatusIbf) != 0;
}

// Back-to-back polls until the EC has taken its last byte, at most `bound` + 1 busy ones.
// False when the bound was reached.
bool EcWaitInputEmpty(uint16_t bound) {
    uint16_t busyPolls = 0;
    while (EcInputFull()) {
        if (++busyPolls > bound) {
            return false;
        }
    }
    return true;
}

// Polls for OBF, the first poll and `morePolls` more; the last status read.
uint8_t EcAwaitOutput(uint16_t morePolls) {
    uint8_t status = ReadEcStatus();
    for (uint16_t polls = 0; (status & kStatusObf) == 0 && polls < morePolls; polls++) {
        status = ReadEcStatus();
    }
    return status;
}

// The handshake of a command byte: until the EC has taken the host's last byte, 30,001
// back-to-back busy polls, then up to `milliseconds` polls 1 ms apart, so that a wait for the
// EC's work ends within a millisecond of it however long it takes. Meanwhile, while a status
// read shows OBF, the byte the EC still owes is read away, at most `most` in all, each further
// one awaited as a reply byte is (the first that does not come ends the reading): an EC that
// keeps what the host did not read places it before it takes a new command. True when the
// EC took its last byte in time.
bool EcAwaitCommandTurn(uint32_t most, uint16_t milliseconds) {
    uint8_t status = ReadEcStatus();
    uint32_t drained = 0;
    uint32_t busyPolls = 0;
    for (;;) {
        while ((status & kStatusObf) != 0 && drained < most) {
            ReadEcDataPort();
            drained++;
            status = EcAwaitOutput(kEcReplyPolls);
        }
        if ((status & kStatusIbf) == 0) {
            return true;
        }
        if (++busyPolls > kEcCommandBusyPolls) {
            if (busyPolls > (uint32_t)kEcCommandBusyPolls + milliseconds) {
                return false;
            }
            DelayMilliseconds(1);
        }
        status = ReadEcStatus();
    }
}

// Waits for the keyboard's or mouse's reply: up to kKbcReplyPolls polls, 1 ms after each one
// that finds nothing (one poll once the 8042 has gone). True when a reply waits in 0x60.
bool KbcAwaitReply() {
    uint16_t polls = gKbcLink.gone ? 1 : kKbcReplyPolls;
    for (uint16_t poll = 0; poll < polls; poll++) {
        if ((ReadKbcStatus() & kStatusObf) != 0) {
            return true;
        }
        DelayMilliseconds(1);
    }
    return false;
}

} // namespace

// ---- EC -------------------------------------------------------------------------------------

uint8_t EcSendCommand(uint8_t command) {
    EcSendCommandWithin(command, 0);
    return 1;
}

bool EcSendCommandWithin(uint8_t command, uint16_t milliseconds) {
    return EcSendCommandAfterReplies(command, 0, milliseconds);
}

bool EcSendCommandAfterReplies(uint8_t command, uint32_t most, uint16_t milliseconds) {
    bool taken = EcAwaitCommandTurn(most, milliseconds);
    WriteEcCommandPort(command);
    return taken;
}

uint8_t EcSendData(uint8_t data) {
    EcWaitInputEmpty(kEcDataBusyPolls);
    WriteEcDataPort(data);
    return 0;
}

uint8_t EcSendDataTimed(uint8_t data) {
    // The clock is read only once the EC is seen busy: the bytes of a programming pass go
    // through here one by one, and an EC that keeps up costs no DOS call per byte.
    if (EcInputFull()) {
        uint32_t start = ClockSeconds();
        uint32_t busyPolls = 1;
        while (EcInputFull()) {
            // Unsigned, so that a clock that steps back (midnight, a date change) ends the
            // wait rather than prolonging it.
            if (ClockSeconds() - start > kEcProgramByteSeconds) {
                return EcByteTimedOut;
            }
            if (++busyPolls > kEcProgramBytePolls) {
                return EcByteTimedOut;
            }
        }
    }
    WriteEcDataPort(data);
    return EcByteWritten;
}

uint8_t EcSendDataSlow(uint8_t data) {
    uint16_t busyPolls = 0;
    while (EcInputFull()) {
        DelayMilliseconds(1);
        if (++busyPolls > kEcSlowBusyPolls) {
            break;
        }
    }
    WriteEcDataPort(data);
    return 1;
}

bool EcTryReadData(uint8_t* value) {
    return EcTryReadDataPolls(value, kEcReplyPolls);
}

bool EcTryReadDataPolls(uint8_t* value, uint16_t morePolls) {
    bool ready = (EcAwaitOutput(morePolls) & kStatusObf) != 0;
    *value = ReadEcDataPort();
    return ready;
}

uint8_t EcReadData() {
    uint8_t value;
    EcTryReadData(&value);
    return value;
}

bool EcRamReadChecked(uint8_t address, uint8_t* value) {
    bool answered = EcWaitInputEmpty(kEcCommandBusyPolls);
    WriteEcCommandPort(kEcReadRam);
    answered = EcWaitInputEmpty(kEcDataBusyPolls) && answered;
    WriteEcDataPort(address);
    answered = EcTryReadData(value) && answered;
    return answered;
}

// ---- Keyboard controller --------------------------------------------------------------------

KbcLink gKbcLink;

uint8_t KbcWaitInputEmpty() {
    if (gKbcLink.gone) {
        return KbcInputFull() ? 0 : 1;
    }
    for (uint16_t round = 0; round < kKbcInputRounds; round++) {
        for (uint16_t poll = 0; poll < kKbcInputPollsPerRound; poll++) {
            if (!KbcInputFull()) {
                return 1;
            }
            DelayMilliseconds(1);
        }
    }
    gKbcLink.gone = true;
    return 0;
}

uint8_t KbcSendCommand(uint8_t command) {
    uint16_t busyPolls = 0;
    while (KbcInputFull()) {
        if (gKbcLink.gone) {
            break;
        }
        DelayMilliseconds(1);
        if (++busyPolls > kKbcCommandBusyPolls) {
            gKbcLink.gone = true;
            break;
        }
    }
    WriteKbcCommandPort(command);
    return 1;
}

void KbcDisableKeyboardScan() {
    for (uint16_t attempt = 0; attempt < kKbcAttempts; attempt++) {
        if (!KbcWaitInputEmpty()) {
            continue;
        }
        WriteKbcDataPort(kDeviceDisableScanning);
        if (KbcAwaitReply()) {
            ReadKbcDataPort(); // the keyboard's acknowledgement
            return;
        }
    }
}

void KbcDisableMouse() {
    for (uint16_t attempt = 0; attempt < kKbcAttempts; attempt++) {
        if (KbcWaitInputEmpty()) {
            WriteKbcCommandPort(kKbcWriteAuxDevice);
        }
        if (!KbcWaitInputEmpty()) {
            continue;
        }
        WriteKbcDataPort(kDeviceDisableScanning);
        if (KbcAwaitReply()) {
            ReadKbcDataPort(); // the mouse's acknowledgement
            return;
        }
    }
}

uint8_t KbcEnableKeyboardScan() {
    for (uint16_t attempt = 0; attempt < kKbcAttempts; attempt++) {
        if (KbcWaitInputEmpty()) {
            // Sent once only: a keyboard that does not answer is left to wake by itself.
            WriteKbcDataPort(kDeviceEnableScanning);
            if (KbcAwaitReply()) {
                ReadKbcDataPort();
            }
            return 1;
        }
    }
    return 0;
}

void KbcEnableMouse() {
    for (uint16_t attempt = 0; attempt < kKbcAttempts; attempt++) {
        if (!KbcWaitInputEmpty()) {
            continue;
        }
        WriteKbcCommandPort(kKbcWriteAuxDevice);
        // Without the 0xD4 taken, 0xF4 would reach the keyboard instead.
        if (KbcWaitInputEmpty()) {
            WriteKbcDataPort(kDeviceEnableScanning);
            if (KbcAwaitReply()) {
                ReadKbcDataPort(); // the mouse's acknowledgement
            }
        }
        return;
    }
}

// ---- Interrupt masks ------------------------------------------------------------------------

void MaskKeyboardIrq() {
    PortWrite8(kPicMasterMaskPort, (uint8_t)(PortRead8(kPicMasterMaskPort) | kPicMaskIrq1));
}

void MaskMouseIrq() {
    PortWrite8(kPicSlaveMaskPort, (uint8_t)(PortRead8(kPicSlaveMaskPort) | kPicMaskIrq12));
}

void UnmaskKeyboardIrq() {
    PortWrite8(kPicMasterMaskPort, (uint8_t)(PortRead8(kPicMasterMaskPort) & ~kPicMaskIrq1));
}

// ---- LPC decode -----------------------------------------------------------------------------

void EnableLpcDecode(bool specialRom) {
    if (!specialRom) {
        return;
    }
    PortWrite32(kPciConfigAddressPort, kLpcDecodeAddress);
    PortWrite32(kPciConfigDataPort, kLpcDecodeValue);
    PortWrite32(kPciConfigAddressPort, kLpcGenericRangeAddress);
    PortWrite16(kPciConfigDataPort, kLpcGenericRangeValue);
}

// ---- Seconds clock --------------------------------------------------------------------------

namespace {

bool IsLeapYear(uint32_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Leap days in the years 1 to `year` - 1.
uint32_t LeapDaysBefore(uint32_t year) {
    uint32_t y = year - 1;
    return y / 4 - y / 100 + y / 400;
}

constexpr uint16_t kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

} // namespace

// 32-bit arithmetic only: the count fits until 2106, and the DOS build has no 64-bit division.
uint32_t SecondsSince1970(const DosDateTime& when) {
    uint32_t year = when.year < 1970 ? 1970 : when.year;
    uint32_t month = (when.month >= 1 && when.month <= 12) ? when.month : 1;
    uint32_t days = (year - 1970) * 365 + LeapDaysBefore(year) - LeapDaysBefore(1970);
    days += kDaysBeforeMonth[month - 1];
    if (month > 2 && IsLeapYear(year)) {
        days++;
    }
    if (when.day >= 1) {
        days += (uint32_t)(when.day - 1);
    }
    return days * 86400u + (uint32_t)when.hour * 3600u + (uint32_t)when.minute * 60u +
           (uint32_t)when.second;
}

uint32_t ClockSeconds() {
    DosDateTime now;
    DosGetDateTime(&now);
    return SecondsSince1970(now);
}

} // namespace tarvik15
