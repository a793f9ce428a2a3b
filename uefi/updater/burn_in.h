// tarvik64's burn-in test: /bi writes UEFI Shell start-up scripts that flash the EC at every
// boot, alternating two images, and restarts the machine; /br counts each of those runs in a
// decimal counter file.
#pragma once
#include "platform/types.h"

namespace tarvik64 {

// The counter file holds at most this many decimal digits; a longer text, one with other
// characters, or a count that would need more digits is left as it is and the run is not
// counted (a message says so).
constexpr uint32_t kFlashCountDigits = 10;

// Writes ecBurnIn1st.NSH, StartUp.NSH, ecBurnIn2nd.NSH and FlashTimes.TXT ("0") anew in
// \EFI\BOOT of the first volume, then counts down five seconds and asks the EC to switch the
// machine off and on again. Prints its progress and failures; after a failure the machine is
// not restarted.
void SetupBurnIn(uint64_t argc, char16_t** argv);

// Adds one to the count in \EFI\BOOT\FlashTimes.TXT and sets gFlashCount to the new count;
// gFlashCount stays 0 when the file cannot be counted (a message says why).
void CountFlashTimes();

} // namespace tarvik64
