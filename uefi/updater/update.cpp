#include "uefi/updater/update.h"

#include "platform/uefi_console.h"
#include "uefi/ecflash/ec_commands.h"
#include "platform/uefi_system.h"
#include "uefi/updater/console.h"
#include "uefi/updater/exit_codes.h"
#include "uefi/updater/files.h"
#include "uefi/updater/options.h"

namespace tarvik64 {

bool ProjectsMatch(const EcTextBuffer& boardProject, const ImageTextBuffer& fileProject) {
    uint8_t i = 0;
    while (i < kImageTextMax && boardProject[i] != 0 && boardProject[i] != kEcTextEnd &&
           boardProject[i] == fileProject[i]) {
        ++i;
    }
    // Stopping at the board's terminator makes the terminator itself part of the comparison.
    return i == kImageTextMax || boardProject[i] == fileProject[i];
}

// The warning and the Y/N question; true when the user chose to go on.
static bool AskToContinueOtherProject() {
    UefiConSetAttribute(kAttrWhiteOnRed);
    UefiPrint(u"It's difference project, this file can't use on this machine\n");
    UefiPrint(u"Press 'Y' key to continue update, the others key to quit(Y/N)?");
    UefiConSetAttribute(kAttrWhiteOnBlack);
    UefiConEnableCursor(true);
    char16_t key = 0;
    uint16_t scanCode = 0;
    UefiConReadKey(&key, &scanCode);
    UefiConEnableCursor(false);
    if (key == u'Y' || key == u'y') {
        UefiPrint(u"\nSelectd to continue this update\n");
        return true;
    }
    UefiPrint(u"\nSelectd to quit this update\n");
    return false;
}

// Where the end time goes: below the last row of a standard 80 x 25 console, where the cursor
// cannot go, so on such a console the line follows the text.
enum : uint32_t { kEndTimeColumn = 24, kEndTimeRow = 26 };

static void PrintEndTime() {
    UefiTime now = {};
    UefiGetTime(&now);
    PrintAt(kEndTimeColumn, kEndTimeRow, u"\nEnd time %02d:%02d:%02d\n", (int)now.hour,
            (int)now.minute, (int)now.second);
}

int RunUpdateSequence(const EcTextBuffer& boardProject, const char16_t* imagePath) {
    uint32_t imageSize = 0;
    uint8_t* imageData = nullptr;
    if (LoadImageFile(imagePath, &imageSize, &imageData) != EFI_SUCCESS) {
        // LoadImageFile has said what went wrong; the EC has not been touched.
        PrintEndTime();
        return kExitImageLoadFailed;
    }

    UefiConEnableCursor(false);
    if (imageData == nullptr) {
        UefiPrint(u"Can't read, Try again, Please\n");
        return kExitNoImageData;
    }

    ImageTextBuffer fileProject;
    ImageTextBuffer fileVersion;
    ShowImageProject(fileProject, imageData, imageSize);
    ShowImageVersion(fileVersion, imageData, imageSize);

    if (!ProjectsMatch(boardProject, fileProject) && !gOptions.forceProject) {
        if (!AskToContinueOtherProject()) {
            UefiFreePool(imageData);
            UefiConEnableCursor(true);
            return kExitProjectDeclined;
        }
    }

    UefiConSetAttribute(kAttrRedOnBlack);
    UefiPrint(u"Entry Flash ...... ");
    ApplyAutoload(imageData, imageSize);
    UefiConSetAttribute(kAttrWhiteOnBlack);

    // ---- Flash seam -----------------------------------------------------------------------
    // Opening flash access (0xDE, 0xDC, 0xF0), identifying the part, the five erase / blank
    // check / program / verify attempts and the power action arrive with the flash operations.
    // They belong here: they program the patched imageData before it is released below.
    // Until then the run stops after the patch, with the EC still in normal operation, and
    // says so: an ending that looked like a finished update would leave the old firmware on a
    // notebook whose technician believes it was replaced.
    UefiPrint(u"This tarvik64 does not program the EC flash yet; nothing was written.\n");
    UefiFreePool(imageData);
    UefiConEnableCursor(true);

    PrintEndTime();
    return kExitNotFlashed;
}

} // namespace tarvik64
