// Port-level EC access for tarvik64.
#include "uefi/ecflash/ec_port.h"

#include "platform/port.h"
#include "platform/uefi_console.h"
#include "platform/uefi_system.h"
#include "uefi/ecflash/ec_commands.h"
#include "uefi/updater/console.h"

namespace tarvik64 {

EcPortPair gEcPortPair;

// ---- Port pairs -----------------------------------------------------------------------------

// The four interfaces the EC decodes, by the number the /o option gives them.
struct PortPairPorts {
    uint8_t dataPort;
    uint8_t commandPort;
};
constexpr PortPairPorts kPortPairs[] = {
    {0x60, 0x64},
    {kAcpiEcDataPort, kAcpiEcCommandPort},
    {0x68, 0x6C},
    {0x6A, 0x6E},
};
// Every number without an interface of its own means the ACPI EC ports.
constexpr uint8_t kDefaultPortPair = 1;

void SelectPortPair(uint8_t portPairIndex) {
    uint8_t entry = portPairIndex;
    if (entry >= sizeof kPortPairs / sizeof kPortPairs[0]) {
        entry = kDefaultPortPair;
    }
    gEcPortPair.portPairIndex = portPairIndex;
    gEcPortPair.dataPort = kPortPairs[entry].dataPort;
    gEcPortPair.commandPort = kPortPairs[entry].commandPort;
}

// ---- Handshakes -----------------------------------------------------------------------------

// Reads the status register at statusPort until IBF is clear, at most pollLimit times (at
// least once).
static bool WaitInputBufferEmpty(uint16_t statusPort, uint32_t pollLimit = kEcPollLimit) {
    for (uint32_t poll = 0; poll == 0 || poll < pollLimit; ++poll) {
        if ((PortRead8(statusPort) & kEcStatusIbf) == 0) {
            return true;
        }
    }
    return false;
}

// Reads the status register at statusPort until OBF is set, at most pollLimit times (at least
// once).
static bool WaitOutputBufferFull(uint16_t statusPort, uint32_t pollLimit = kEcPollLimit) {
    for (uint32_t poll = 0; poll == 0 || poll < pollLimit; ++poll) {
        if ((PortRead8(statusPort) & kEcStatusObf) != 0) {
            return true;
        }
    }
    return false;
}

// ---- Waits for the EC's own work ----------------------------------------------------------

// The status read once per step of stall, up to `microseconds` of it, until IBF is clear. A
// byte the EC places meanwhile is read away at once, without a step: the rest of a block it
// owes goes at the pace of the port. At most a block's worth of bytes is read so, which ends
// the wait on ports that always show a byte, as those of an absent EC do.
static bool WaitInputBufferEmptyByTime(uint32_t microseconds) {
    uint32_t waited = 0;
    uint32_t owed = 0;
    for (;;) {
        uint8_t status = PortRead8(gEcPortPair.commandPort);
        if ((status & kEcStatusObf) != 0 && owed < kEcOwedBytesLimit) {
            PortRead8(gEcPortPair.dataPort);
            ++owed;
            if ((status & kEcStatusIbf) != 0) {
                continue;
            }
        }
        if ((status & kEcStatusIbf) == 0) {
            return true;
        }
        if (waited >= microseconds) {
            return false;
        }
        UefiStall(kEcWorkStepMicroseconds);
        waited += kEcWorkStepMicroseconds;
    }
}

static bool WaitInputBufferEmptyAfterWork(uint32_t pollLimit, uint32_t workMicroseconds) {
    return WaitInputBufferEmpty(gEcPortPair.commandPort, pollLimit) ||
           (workMicroseconds > 0 && WaitInputBufferEmptyByTime(workMicroseconds));
}

bool EcWriteCommandAfterWork(uint8_t b, uint32_t pollLimit, uint32_t workMicroseconds) {
    bool taken = WaitInputBufferEmptyAfterWork(pollLimit, workMicroseconds);
    PortWrite8(gEcPortPair.commandPort, b);
    return taken;
}

bool EcWriteDataAfterWork(uint8_t b, uint32_t pollLimit, uint32_t workMicroseconds) {
    bool taken = WaitInputBufferEmptyAfterWork(pollLimit, workMicroseconds);
    PortWrite8(gEcPortPair.dataPort, b);
    return taken;
}

bool EcReadDataAfterWork(uint8_t* b, uint32_t workMicroseconds) {
    bool ready = false;
    for (uint32_t waited = 0; !ready && waited < workMicroseconds;
         waited += kEcWorkStepMicroseconds) {
        UefiStall(kEcWorkStepMicroseconds);
        ready = (PortRead8(gEcPortPair.commandPort) & kEcStatusObf) != 0;
    }
    *b = PortRead8(gEcPortPair.dataPort);
    return ready;
}

// ---- Handshakes on the pair -----------------------------------------------------------------

bool EcWriteCommandWithin(uint8_t b, uint32_t pollLimit) {
    bool taken = WaitInputBufferEmpty(gEcPortPair.commandPort, pollLimit);
    PortWrite8(gEcPortPair.commandPort, b);
    return taken;
}

bool EcReadDataWithin(uint8_t* b, uint32_t pollLimit) {
    bool ready = WaitOutputBufferFull(gEcPortPair.commandPort, pollLimit);
    *b = PortRead8(gEcPortPair.dataPort);
    return ready;
}

bool EcWriteDataWithin(uint8_t b, uint32_t pollLimit) {
    bool taken = WaitInputBufferEmpty(gEcPortPair.commandPort, pollLimit);
    PortWrite8(gEcPortPair.dataPort, b);
    return taken;
}

bool EcWriteCommand(uint8_t b) {
    return EcWriteCommandWithin(b, kEcPollLimit);
}

bool EcReadData(uint8_t* b) {
    return EcReadDataWithin(b, kEcPollLimit);
}

// The data phase is paced by the same bounded wait as a command: a silent EC makes every byte
// cost the full poll limit, and the verify that follows shows the failure.
void EcWriteData(uint8_t b) {
    EcWriteDataWithin(b, kEcPollLimit);
}

void EcDrainReplies(uint32_t pollLimit) {
    for (uint32_t read = 0; read < kEcOwedBytesLimit; ++read) {
        uint8_t discarded;
        if (!EcReadDataWithin(&discarded, pollLimit)) {
            return;
        }
    }
}

// ---- EC RAM ---------------------------------------------------------------------------------

void EcRamWrite(uint8_t address, uint8_t value) {
    WaitInputBufferEmpty(kAcpiEcCommandPort);
    PortWrite8(kAcpiEcCommandPort, kEcCommandWrEc);
    WaitInputBufferEmpty(kAcpiEcCommandPort);
    PortWrite8(kAcpiEcDataPort, address);
    WaitInputBufferEmpty(kAcpiEcCommandPort);
    PortWrite8(kAcpiEcDataPort, value);
}

bool EcRamReadChecked(uint8_t address, uint8_t* value) {
    bool answered = WaitInputBufferEmpty(kAcpiEcCommandPort);
    PortWrite8(kAcpiEcCommandPort, kEcCommandRdEc);
    answered = WaitInputBufferEmpty(kAcpiEcCommandPort) && answered;
    PortWrite8(kAcpiEcDataPort, address);
    answered = WaitOutputBufferFull(kAcpiEcCommandPort) && answered;
    *value = PortRead8(kAcpiEcDataPort);
    return answered;
}

uint8_t EcRamRead(uint8_t address) {
    uint8_t value;
    EcRamReadChecked(address, &value);
    return value;
}

// ---- Identity -------------------------------------------------------------------------------

// Sends an identification command and keeps the reply: up to 16 bytes, the '$' included, then
// a zero byte.
static void ReadEcText(uint8_t command, EcTextBuffer& buffer) {
    // What the EC may still hold (a byte nobody read, the tail of a reply longer than 16
    // bytes) would otherwise become the text's first characters. With nothing owed this is
    // the one read that finds nothing.
    EcDrainReplies(kEcPollLimit);

    EcWriteCommand(command);
    uint8_t count = 0;
    while (count < kEcTextMax) {
        uint8_t b;
        EcReadData(&b);
        buffer[count++] = b;
        if (b == kEcTextEnd) {
            break;
        }
    }
    buffer[count] = 0;
}

// Prints the text's characters before its first '$', at most 16.
static void PrintEcText(const EcTextBuffer& buffer) {
    for (uint8_t i = 0; i < kEcTextMax && buffer[i] != kEcTextEnd; ++i) {
        UefiPrint(u"%c", (char16_t)buffer[i]);
    }
}

void ShowEcProject(EcTextBuffer& buffer) {
    ReadEcText(kEcCommandProjectName, buffer);
    UefiPrint(u"M/B  EC Project: ");
    UefiConSetAttribute(kAttrWhiteOnCyan);
    PrintEcText(buffer);
    UefiPrint(u"\n");
    UefiConSetAttribute(kAttrWhiteOnBlack);
}

void ShowEcVersion(EcTextBuffer& buffer) {
    ReadEcText(kEcCommandVersion, buffer);
    UefiPrint(u"M/B  EC Version: ");
    UefiConSetAttribute(kAttrWhiteOnMagenta);
    UefiPrint(u"1.");
    PrintEcText(buffer);
    UefiPrint(u"\n");
    UefiConSetAttribute(kAttrWhiteOnBlack);
}

} // namespace tarvik64
