// Port-level EC access for tarvik64.
#include "uefi/ecflash/ec_port.h"

#include "platform/port.h"
#include "platform/uefi_system.h"
#include "uefi/ecflash/ec_commands.h"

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

// ---- The waits ------------------------------------------------------------------------------
// Every handshake of tarvik64 waits with one of these four: for IBF clear or for OBF set, by a
// count of status reads or by time. The caller gives the limit.

// Reads the status register at statusPort until IBF is clear, at most pollLimit times (at
// least once).
static bool WaitInputBufferEmpty(uint16_t statusPort, uint32_t pollLimit) {
    for (uint32_t poll = 0; poll == 0 || poll < pollLimit; ++poll) {
        if ((PortRead8(statusPort) & kEcStatusIbf) == 0) {
            return true;
        }
    }
    return false;
}

// Reads the status register at statusPort until OBF is set, at most pollLimit times (at least
// once).
static bool WaitOutputBufferFull(uint16_t statusPort, uint32_t pollLimit) {
    for (uint32_t poll = 0; poll == 0 || poll < pollLimit; ++poll) {
        if ((PortRead8(statusPort) & kEcStatusObf) != 0) {
            return true;
        }
    }
    return false;
}

// The waits for the EC's own work: the status read once per step of stall, up to
// `microseconds` of it, on the pair.

// Until IBF is clear, the status read first. A byte the EC places meanwhile is read away at
// once, without a step: the rest of a block it owes goes at the pace of the port. At most a
// block's worth of bytes is read so, which ends the wait on ports that always show a byte, as
// those of an absent EC do.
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

// Until OBF is set, each step's stall first.
static bool WaitOutputBufferFullByTime(uint32_t microseconds) {
    bool ready = false;
    for (uint32_t waited = 0; !ready && waited < microseconds; waited += kEcWorkStepMicroseconds) {
        UefiStall(kEcWorkStepMicroseconds);
        ready = (PortRead8(gEcPortPair.commandPort) & kEcStatusObf) != 0;
    }
    return ready;
}

// ---- Handshakes that may meet the EC's own work ---------------------------------------------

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
    bool ready = WaitOutputBufferFullByTime(workMicroseconds);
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

// Reads what the EC still sends on the pair, one byte per wait of pollLimit that finds one,
// up to the first that finds nothing, after which the data port is read too when
// `readAfterNone`; at most kEcOwedBytesLimit waits. True when a byte was there.
static bool ReadAwayReplies(uint32_t pollLimit, bool readAfterNone) {
    for (uint32_t read = 0; read < kEcOwedBytesLimit; ++read) {
        bool ready = WaitOutputBufferFull(gEcPortPair.commandPort, pollLimit);
        if (ready || readAfterNone) {
            PortRead8(gEcPortPair.dataPort);
        }
        if (!ready) {
            return read > 0;
        }
    }
    return true;
}

void EcDrainReplies(uint32_t pollLimit) {
    ReadAwayReplies(pollLimit, true);
}

bool EcTakeOwedReplies(uint32_t pollLimit) {
    return ReadAwayReplies(pollLimit, false);
}

// ---- The fixed ACPI EC ports -----------------------------------------------------------------

bool EcAcpiWriteCommand(uint8_t b) {
    bool taken = WaitInputBufferEmpty(kAcpiEcCommandPort, kEcPollLimit);
    PortWrite8(kAcpiEcCommandPort, b);
    return taken;
}

bool EcAcpiWriteData(uint8_t b) {
    bool taken = WaitInputBufferEmpty(kAcpiEcCommandPort, kEcPollLimit);
    PortWrite8(kAcpiEcDataPort, b);
    return taken;
}

void EcAcpiClearPorts() {
    PortRead8(kAcpiEcDataPort);
    PortRead8(kAcpiEcCommandPort);
}

void EcRamWrite(uint8_t address, uint8_t value) {
    EcAcpiWriteCommand(kEcCommandWrEc);
    EcAcpiWriteData(address);
    EcAcpiWriteData(value);
}

bool EcRamReadChecked(uint8_t address, uint8_t* value) {
    bool answered = EcAcpiWriteCommand(kEcCommandRdEc);
    answered = EcAcpiWriteData(address) && answered;
    answered = WaitOutputBufferFull(kAcpiEcCommandPort, kEcPollLimit) && answered;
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

void EcReadProjectName(EcTextBuffer& buffer) {
    ReadEcText(kEcCommandProjectName, buffer);
}

void EcReadVersion(EcTextBuffer& buffer) {
    ReadEcText(kEcCommandVersion, buffer);
}

} // namespace tarvik64
