// The second half of tarvik15's main sequence: the image and read-back buffers, the keyboard
// controller quieted, the external tool, flash mode with its read-out, erase or program passes,
// and the end sequence with its notice, countdown and power request.
#pragma once
#include "dos/updater/run_update.h"

namespace tarvik15 {

// Runs the flash run for the image that the first half accepted (gUpdateRun's open file,
// imageLength and specialProject). The buffers stay allocated until ReleaseFlashBuffers.
UpdateOutcome RunFlash();
void ReleaseFlashBuffers();

} // namespace tarvik15
