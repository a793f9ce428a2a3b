#include "uefi/updater/startup.h"

#include "platform/uefi_console.h"
#include "platform/uefi_system.h"
#include "uefi/ecflash/ec_commands.h"
#include "uefi/ecflash/ec_port.h"
#include "uefi/updater/burn_in.h"
#include "uefi/updater/console.h"
#include "uefi/updater/ec_display.h"
#include "uefi/updater/exit_codes.h"
#include "uefi/updater/options.h"
#include "uefi/updater/power.h"
#include "uefi/updater/rom_dump.h"
#include "uefi/updater/update.h"

namespace tarvik64 {

// The board's identity as the EC reports it; the project name is compared with the image's.
static EcTextBuffer gBoardProject;
static EcTextBuffer gBoardVersion;
static char16_t gImagePath[kImagePathChars];

// ---- Image path -----------------------------------------------------------------------------

// Appends text at *length; false when it does not fit with the terminator.
static bool Append(char16_t (&path)[kImagePathChars], uint32_t* length, const char16_t* text) {
    for (const char16_t* c = text; *c != 0; ++c) {
        if (*length + 1 >= kImagePathChars) {
            return false;
        }
        path[(*length)++] = *c;
    }
    path[*length] = 0;
    return true;
}

bool BuildImagePath(char16_t (&path)[kImagePathChars], const char16_t* currentDirectory,
                    const char16_t* fileName) {
    // Paths are taken from a volume's root: keep the directory from its first backslash on.
    const char16_t* directory = currentDirectory;
    while (directory != nullptr && *directory != 0 && *directory != u'\\') {
        ++directory;
    }
    if (directory == nullptr || *directory == 0) {
        directory = u"\\"; // no current directory: the file is looked for at the volume root
    }
    uint32_t length = 0;
    path[0] = 0;
    bool atRoot = directory[0] == u'\\' && directory[1] == 0;
    return Append(path, &length, directory) && (atRoot || Append(path, &length, u"\\")) &&
           Append(path, &length, fileName);
}

// ---- EC start-up ----------------------------------------------------------------------------

// The EC answers the flash size at 0xF9 once it has seen the four start-up bytes.
static RomSizeCode DetectRomSize() {
    EcRamWrite(kEcRamFlashSize, kEcStartupSizeRequest);
    EcRamWrite(kEcRamStartupArg1, kEcStartupArg1Value);
    EcRamWrite(kEcRamStartupArg2, kEcStartupArg2Value);
    EcRamWrite(kEcRamStartupTrigger, kEcStartupTriggerValue);
    switch (EcRamRead(kEcRamFlashSize) >> 4) {
    case kEcFlashSize192k:
        return 3;
    case kEcFlashSize256k:
        return 4;
    default:
        return 1;
    }
}

// The first read of the AC status may still carry an older answer; the second one counts. Only
// an EC that answered can report an adapter: with no EC every port reads 0xFF, AC bit
// included, and a flash run on a battery that may die would follow.
static bool AcAdapterPresent() {
    EcRamRead(kEcRamAcStatus);
    uint8_t status = 0;
    return EcRamReadChecked(kEcRamAcStatus, &status) && (status & kEcAcPresentBit) != 0;
}

static void PrintBanner() {
    UefiTime now = {};
    UefiGetTime(&now);
    if (gEcPortPair.portPairIndex == 2) {
        UefiPrint(u"2nd EC Flash Utility for UEFI Ver 1.01       Start time %02d:%02d:%02d\n",
                  (int)now.hour, (int)now.minute, (int)now.second);
    } else {
        UefiPrint(u"EC Flash Utility for UEFI Ver 1.15.06.09       Start time %02d:%02d:%02d\n",
                  (int)now.hour, (int)now.minute, (int)now.second);
    }
}

static void RejectParameters() {
    UefiPrint(u"Please kindly to check your parameter.");
}

// ---- The run --------------------------------------------------------------------------------

int RunTarvik64(uint64_t argc, char16_t** argv) {
    UefiConClearScreen();
    UefiConSetAttribute(kAttrWhiteOnBlack);

    // Without an image file name there is nothing to update: show the options and leave the EC
    // alone.
    if (argc < 2 || argv[1][0] == 0) {
        PrintHelpList();
        RejectParameters();
        return kExitRejectedOptions;
    }

    gOptions = UpdateOptions{};
    gFlashCount = 0;
    SelectPortPair(1);
    gOptions.romSizeCode = DetectRomSize();

    if (argc >= 3) {
        if (!ParseOptions(argc, argv)) {
            RejectParameters();
            return kExitRejectedOptions;
        }
        // The read-out and the burn-in set-up are whole runs of their own; the flash counter
        // counts this run and the update follows.
        if (gOptions.dumpRom) {
            DumpRomToFile();
            return kExitOtherFlow;
        }
        if (gOptions.burnInSetup) {
            SetupBurnIn(argc, argv);
            return kExitOtherFlow;
        }
        if (gOptions.countFlashes) {
            CountFlashTimes();
        }
    }

    // Whatever the EC still holds in its ports from before is not wanted.
    EcAcpiClearPorts();

    if (!AcAdapterPresent() && !gOptions.skipAcCheck) {
        UefiPrint(u"Not found the AC adapter,insert the AC adapter please. Then try again.\n");
        return kExitNoAcAdapter;
    }

    if (!BuildImagePath(gImagePath, UefiShellGetCurDir(), argv[1])) {
        RejectParameters();
        return kExitRejectedOptions;
    }

    PrintBanner();
    ShowEcProject(gBoardProject);
    ShowEcVersion(gBoardVersion);

    return RunUpdateSequence(gBoardProject, gImagePath);
}

} // namespace tarvik64
