// What ShellAppMain returns to the shell. The entry turns 0 into EFI_SUCCESS and every other code
// into EFI_UNSUPPORTED, so that a script can tell a finished update from everything else.
#pragma once

namespace tarvik64 {

enum ExitCode : int {
    kExitUpdated = 0,         // the flash verified equal to the image
    kExitRejectedOptions = 1, // bad options, the /ah list, a missing or over-long file name
    kExitOtherFlow = 1,       // the ROM read-out (/r) or the burn-in set-up (/bi) was asked for
    kExitNoAcAdapter = 2,     // no AC adapter (or no EC answering) and no /k
    kExitFlashFailed = 3,     // five attempts failed; the flash was left erased
    kExitImageLoadFailed = 4, // the image file could not be loaded (its message was printed)
    kExitNoImageData = 5,     // the load reported success without image data
    kExitProjectDeclined = 6, // the projects differ and the user did not answer 'Y'
    kExitImageRefused = 7,    // the image is empty or larger than the flash; the run stopped
                              // before flash access, the EC was left in normal operation
};

} // namespace tarvik64
