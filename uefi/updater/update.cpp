#include "uefi/updater/update.h"

#include "platform/uefi_console.h"
#include "platform/uefi_system.h"
#include "uefi/ecflash/ec_commands.h"
#include "uefi/ecflash/flash_ops.h"
#include "uefi/updater/console.h"
#include "uefi/updater/exit_codes.h"
#include "uefi/updater/files.h"
#include "uefi/updater/image_messages.h"
#include "uefi/updater/options.h"
#include "uefi/updater/power.h"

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

// ---- Whether the flash can hold the image ---------------------------------------------------

// The run would erase the flash and then fail every attempt with an image the part cannot hold,
// or "verify" nothing over an erased flash with an empty one: both are refused before flash
// access. The size judged by is the EC's report (or /f). The report has no code for 128 KB:
// such a part reports 64 KB and is recognised by an image of exactly two blocks, which
// FlashIdentify takes as 128 KB, so a two-block image fits every part. The /g write is three
// blocks whatever the image's size, and only a 192 KB part has the reserved area it keeps.
bool ImageFitsFlash(uint32_t imageSize) {
    if (imageSize == 0) {
        UefiConSetAttribute(kAttrWhiteOnRed);
        UefiPrint(u"The image file is empty; the EC flash was not touched.\n");
        UefiConSetAttribute(kAttrWhiteOnBlack);
        return false;
    }
    uint32_t imageBlocks = BlocksFor(imageSize);
    uint32_t partBlocks = (uint32_t)gOptions.romSizeCode;
    if (imageBlocks == 2 && partBlocks < 2) {
        partBlocks = 2;
    }
    uint32_t writeBlocks = gOptions.reserveGsensor ? BlocksFor(kFlashReservedStart) : imageBlocks;
    uint32_t needed = imageBlocks > writeBlocks ? imageBlocks : writeBlocks;
    if (needed <= partBlocks) {
        if (gOptions.reserveGsensor && (uint32_t)gOptions.romSizeCode != kFlashReserveRomSizeCode) {
            // Elsewhere the sector erase would leave flash that the blank check judges, or erase
            // what is no G-sensor data: every attempt would fail and end in the final erase.
            UefiConSetAttribute(kAttrWhiteOnRed);
            UefiPrint(
                u"/g keeps the G-sensor data at the end of a 192 KB EC flash; this one holds %d "
                u"KB. The EC flash was not touched.\n",
                (int)gOptions.romSizeCode * 64);
            UefiConSetAttribute(kAttrWhiteOnBlack);
            return false;
        }
        return true;
    }
    UefiConSetAttribute(kAttrWhiteOnRed);
    UefiPrint(u"The image needs %d KB of flash, the EC flash holds %d KB; the EC flash was not "
              u"touched.\n",
              (int)(needed * 64), (int)(partBlocks * 64));
    UefiConSetAttribute(kAttrWhiteOnBlack);
    return false;
}

// ---- The flash run ----------------------------------------------------------------------------

// Opens flash access and asks which programming pass the EC wants: a nonzero reply to 0xF0
// selects the pass that programs the first kilobyte last. No reply counts as 0.
static uint8_t OpenFlashAccess() {
    EcWriteCommand(kEcCommandFlashEntry1);
    EcWriteCommand(kEcCommandFlashEntry2);
    EcWriteCommand(kEcCommandFlashPassQuery);
    uint8_t reply = 0;
    if (!EcReadData(&reply)) {
        reply = 0;
    }
    return reply;
}

// Up to five attempts of erase, blank check, program and verify; true when one verified.
static bool FlashImage(const uint8_t* imageData, uint32_t imageSize, uint8_t flashModeReply) {
    gOptions.romSizeCode = FlashIdentify(gOptions.romSizeCode, imageSize);
    // The /g path keeps the G-sensor data: once its erase has passed the blank check, it writes
    // and verifies only up to the reserved area, for the rest of the run.
    uint32_t length = imageSize;
    for (uint32_t attempt = 1; attempt <= kFlashAttempts; ++attempt) {
        if (attempt > 1) {
            // What failed the last attempt may be an EC busy for a moment: the new one does
            // not start until it takes bytes again (or the wait runs out).
            FlashAllowEcAway();
        }
        bool blank;
        if (gOptions.reserveGsensor) {
            blank = FlashSectorErase() && FlashBlankCheck(gOptions.romSizeCode, true);
            if (blank) {
                length = kFlashReservedStart;
            }
        } else {
            blank = FlashChipErase(gOptions.romSizeCode) &&
                    FlashBlankCheck(gOptions.romSizeCode, false);
        }
        if (!blank) {
            continue;
        }
        if (flashModeReply != 0) {
            FlashUpdate(imageData, imageSize, length);
        } else {
            FlashWrite(imageData, imageSize, length);
        }
        if (FlashVerify(imageData, imageSize, length)) {
            return true;
        }
    }
    return false;
}

// Where the end time goes: below the last row of a standard 80 x 25 console, where the cursor
// cannot go, so on such a console the line follows the text.
constexpr uint32_t kEndTimeColumn = 24;
constexpr uint32_t kEndTimeRow = 26;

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

    if (!ImageFitsFlash(imageSize)) {
        UefiFreePool(imageData);
        UefiConEnableCursor(true);
        PrintEndTime();
        return kExitImageRefused;
    }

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

    uint8_t flashModeReply = OpenFlashAccess();
    bool flashed = FlashImage(imageData, imageSize, flashModeReply);
    if (!flashed) {
        // Five attempts have failed: the flash holds neither the old firmware nor the new one,
        // and is left erased rather than holding part of an image.
        FlashChipErase(gOptions.romSizeCode);
    }
    UefiFreePool(imageData);
    RunPowerAction();
    UefiConEnableCursor(true);

    PrintEndTime();
    return flashed ? kExitUpdated : kExitFlashFailed;
}

} // namespace tarvik64
