// What tarvik64 shows of the EC: the board's identity lines, and (through
// uefi/ecflash/flash_progress.h) the progress lines of the flash operations and the read-out.
#pragma once
#include "uefi/ecflash/ec_port.h"

namespace tarvik64 {

// Ask the EC for its project name (0x92) or firmware version (0x93), keep the reply in the buffer
// and print one line: "M/B  EC Project: ..." / "M/B  EC Version: 1....".
void ShowEcProject(EcTextBuffer& buffer);
void ShowEcVersion(EcTextBuffer& buffer);

} // namespace tarvik64
