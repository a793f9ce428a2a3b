// The lowest layer between tarvik64 and the EC, and the only one that touches the EC's ports:
// the port pair that carries the flash protocol, single-byte handshakes on it, the fixed ACPI EC
// ports (EC RAM, the power requests), and the EC's identity. Nothing here aborts or prints: a
// handshake that runs out of polls still moves its byte, and the caller judges the outcome by
// what follows.
#pragma once
#include "platform/types.h"

namespace tarvik64 {

// The port pair of the flash protocol, one for the whole program.
struct EcPortPair {
    uint8_t portPairIndex; // the number given to SelectPortPair (the /o digit)
    uint8_t commandPort;   // commands go here; the status register is read here
    uint8_t dataPort;      // bulk data goes here; replies are read here
};
extern EcPortPair gEcPortPair;

// An identification text as the EC sends it: up to 16 bytes including the '$' that ends it,
// then a zero byte.
constexpr uint8_t kEcTextMax = 16;
constexpr uint8_t kEcTextBufferSize = kEcTextMax + 1;
typedef uint8_t EcTextBuffer[kEcTextBufferSize];

// 0 -> 0x60/0x64, 2 -> 0x68/0x6C, 3 -> 0x6A/0x6E, every other number -> 0x62/0x66.
void SelectPortPair(uint8_t portPairIndex);

// Waits for IBF clear on the pair's command port, then writes b there (also after a time-out).
// True when IBF was seen clear within the poll limit.
bool EcWriteCommand(uint8_t b);
// Waits for OBF set, then reads the pair's data port into *b (also after a time-out, when the
// byte is whatever the port yields). True when OBF was seen set within the poll limit.
bool EcReadData(uint8_t* b);
// Waits for IBF clear, then writes b to the pair's data port.
void EcWriteData(uint8_t b);

// The same three handshakes with the caller's poll limit (at least one status read); the
// byte is moved either way. True when IBF was seen clear / OBF was seen set in time. The flash
// operations use them to stop paying the full limit per byte once the EC has stopped
// answering.
bool EcWriteCommandWithin(uint8_t b, uint32_t pollLimit);
bool EcReadDataWithin(uint8_t* b, uint32_t pollLimit);
bool EcWriteDataWithin(uint8_t b, uint32_t pollLimit);

// The EC takes no byte while it erases or programs. These two handshakes first wait as the
// ones above; when the poll limit has run out they go on by time, one status read per
// kEcWorkStepMicroseconds of stall, up to `workMicroseconds` of stall. Meanwhile a byte the EC
// places is read away: it places what it still owes (a completion byte nobody waited for)
// before it takes the byte that waits, so it cannot belong to what follows. The byte is moved
// either way; true when IBF was seen clear in time.
bool EcWriteCommandAfterWork(uint8_t b, uint32_t pollLimit, uint32_t workMicroseconds);
bool EcWriteDataAfterWork(uint8_t b, uint32_t pollLimit, uint32_t workMicroseconds);
// Waits for OBF by time alone, one status read per kEcWorkStepMicroseconds of stall, up to
// `workMicroseconds`; then reads the data port into *b (also after a time-out). True when OBF
// was seen set in time.
bool EcReadDataAfterWork(uint8_t* b, uint32_t workMicroseconds);

// Reads what the EC still sends on the pair, as EcReadDataWithin with `pollLimit` until a read
// finds nothing (that read's byte is taken too), at most kEcOwedBytesLimit reads. Nothing is
// sent. With nothing pending it is one read that waits out its limit.
void EcDrainReplies(uint32_t pollLimit);
// The same, except that the data port is read only after a wait that found a byte: true when
// there was one.
bool EcTakeOwedReplies(uint32_t pollLimit);

// The fixed ACPI EC ports 0x62/0x66, whatever pair is selected: a byte to the command port or
// to the data port after waiting for IBF clear on 0x66 within the poll limit (the byte is
// written either way; true when IBF was seen clear), and one read of each port, data port
// first, that takes away whatever they still hold.
bool EcAcpiWriteCommand(uint8_t b);
bool EcAcpiWriteData(uint8_t b);
void EcAcpiClearPorts();

// ACPI WR_EC / RD_EC on 0x66/0x62.
void EcRamWrite(uint8_t address, uint8_t value);
uint8_t EcRamRead(uint8_t address);
// The same RD_EC transaction; false when any of its three waits ran out of polls (an absent EC
// reads 0xFF everywhere, which looks like OBF set but never like IBF clear). *value is the byte
// read either way.
bool EcRamReadChecked(uint8_t address, uint8_t* value);

// Ask the EC for its project name (0x92) or firmware version (0x93) and keep the reply in the
// buffer: what the EC may still hold is read away first, then up to 16 bytes are read, the '$'
// that ends the reply included, and a zero byte follows them.
void EcReadProjectName(EcTextBuffer& buffer);
void EcReadVersion(EcTextBuffer& buffer);

} // namespace tarvik64
