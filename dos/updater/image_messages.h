// What tarvik15 shows of the image's autoload patch: the notice at column 16, row 6.
#pragma once
#include "dos/updater/options.h"
#include "platform/dos_memory.h"

namespace tarvik15 {

// The notice each autoload mode shows once it has patched the signature, by mode - 1
// (AutoloadDisable, AutoloadOn, AutoloadOff).
constexpr const char* kAutoloadNotices[] = {"AutoLoad Disable", "AutoLoad On", "AutoLoad Off"};

// Patches the first autoload signature in the 32 KB first programming buffer according to the
// options' autoloadMode and romSizeCode, and shows the notice at column 16, row 6.
void ApplyAutoload(FarSegment firstBuffer);

} // namespace tarvik15
