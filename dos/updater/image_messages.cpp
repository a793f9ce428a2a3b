// The autoload patch as tarvik15 runs it: the image format patches the signature by the
// options, the screen says so.
#include "dos/updater/image_messages.h"

#include "dos/updater/screen.h"
#include "image/dos_image.h"

namespace tarvik15 {

void ApplyAutoload(FarSegment firstBuffer) {
    // Only the modes that have a notice patch anything.
    if (PatchAutoloadSignature(firstBuffer, gOptions.autoloadMode, gOptions.romSizeCode) >= 0) {
        PrintAt(16, 6, "%s", kAutoloadNotices[gOptions.autoloadMode - 1]);
    }
}

} // namespace tarvik15
