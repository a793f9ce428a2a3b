// What tarvik15 asks the running EC before it flashes: one byte of EC RAM, the firmware's
// project name and version, and the chip number.
#pragma once
#include "platform/types.h"

namespace tarvik15 {

// The EC sends at most this many characters of a name, ended by '$'.
constexpr uint16_t kEcTextLength = 16;

uint8_t EcRamRead(uint8_t address);
// `text` holds at least kEcTextLength + 1 bytes; it receives the reply without its '$',
// ended by a NUL after at most kEcTextLength characters.
void ReadEcProject(char* text);
void ReadEcVersion(char* text);
// Two characters, '0' plus each nibble of the chip-number byte, high nibble first; no NUL.
void ReadEcChipId(char* chipId);

} // namespace tarvik15
