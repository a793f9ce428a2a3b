// The whole life of tarvik15 after start-up, in one straight sequence from the first screen to
// the last message.
#include "dos/updater/run_update.h"

#include "dos/ec/ec_commands.h"
#include "dos/ec/ec_flash.h"
#include "dos/ec/ec_port.h"
#include "dos/updater/flash_run.h"
#include "dos/updater/options.h"
#include "dos/updater/screen.h"
#include "platform/dos_console.h"
#include "platform/dos_file.h"
#include "platform/dos_memory.h"
#include "platform/port.h"

namespace tarvik15 {

UpdateRun gUpdateRun;

namespace {

// The marker scan sees the file's first 64 KB, read in blocks of this size.
constexpr uint16_t kScanBlockBytes = 8192;
constexpr uint32_t kScanBufferBytes = 65536;
constexpr uint32_t kRom64KBytes = 65536;
constexpr uint32_t kRom128KBytes = 131072;

constexpr char kChipStringPrefix[] = "IT85";

bool TextEqual(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) {
        a++;
        b++;
    }
    return *a == *b;
}

// "IT85" and two chip-number characters.
void MakeChipString(char* chipString, const char* chipId) {
    for (uint16_t i = 0; i < 4; i++) {
        chipString[i] = kChipStringPrefix[i];
    }
    chipString[4] = chipId[0];
    chipString[5] = chipId[1];
    chipString[6] = '\0';
}

void ShowError(const char* message) {
    ShowMessage(ColorLightRed, message);
}

// A yes/no question on the message line; the keyboard interrupt is open only while it waits.
bool AskToContinue(const char* question) {
    PrintAt(kMessageColumn, kMessageRow, "%s", question);
    UnmaskKeyboardIrq();
    if (ReadKeyScanCode() != kScanCodeY) {
        return false;
    }
    BlankMessageLine();
    MaskKeyboardIrq();
    return true;
}

// Reads the file's first 64 KB into a scan buffer, takes its markers and shows the fields.
// Without the buffer nothing is found and the banner stays.
void ScanImage(int16_t file) {
    FarSegment scan = DosAllocateBlock(kScanBufferBytes);
    if (scan == 0) {
        return;
    }
    uint32_t bytesRead = 0;
    for (;;) {
        int32_t got = DosFileReadFar(file, scan, (uint16_t)bytesRead, kScanBlockBytes);
        if (got > 0) {
            bytesRead += (uint32_t)got;
        }
        if (got != kScanBlockBytes || bytesRead >= kScanBufferBytes - 1) {
            break;
        }
    }
    gUpdateRun.imageLength = bytesRead;
    ScanImageMarkers(scan, bytesRead, &gUpdateRun.image);
    DosFreeBlock(scan);
    DosFileRewind(file);
    ShowFields();
}

// The file's length by reading it to its end, for a file system that does not tell it; the
// file is rewound afterwards. A read that fails ends the count, as the end of the file would.
uint32_t MeasureByReading(int16_t file) {
    static uint8_t block[1024];
    uint32_t length = 0;
    for (;;) {
        int32_t got = DosFileRead(file, block, sizeof block);
        if (got <= 0) {
            break;
        }
        length += (uint32_t)got;
    }
    DosFileRewind(file);
    return length;
}

// The file's length must fit the flash mode. The scan's count cannot stand in for it: the
// scan stops at 64 KB, which would let a longer file through, cut short.
bool CheckImageSize(int16_t file) {
    uint32_t length;
    if (!DosFileLength(file, &length)) {
        length = MeasureByReading(file);
    }
    gUpdateRun.imageLength = length;
    if (ImageLengthFits(length, gOptions.romSizeCode)) {
        return true;
    }
    if (gOptions.romSizeCode == RomSize128K) {
        DosConsoleSetTextColor(ColorLightRed);
        PrintAt(kMessageColumn, kMessageRow,
                "The ROM file size is %ld,it's wrong,check your file, please.",
                (int32_t)gUpdateRun.imageLength);
    } else {
        ShowError("The ROM file size is over 64K.");
    }
    return false;
}

// The chip and project checks against the running EC; false when the user declines.
bool CheckImageIdentity() {
    if (gUpdateRun.image.projectFound) {
        gUpdateRun.specialProject =
            TextEqual(gUpdateRun.ecProject, "KX27M") || TextEqual(gUpdateRun.ecProject, "RB604");
    }
    if (ChipQuestionComes() &&
        !AskToContinue("The Chip id of ROM file is different with system. Continue(Y/N)? n")) {
        return false;
    }
    if (ProjectQuestionComes() &&
        !AskToContinue("The project name of ROM file is different with system. Continue(Y/N)? n")) {
        return false;
    }
    return true;
}

// The keyboard and mouse lines as the program found them, before it masks them.
void RememberInterruptMasks() {
    gUpdateRun.keyboardIrqMaskAtStart = PortRead8(kPicMasterMaskPort) & kPicMaskIrq1;
    gUpdateRun.mouseIrqMaskAtStart = PortRead8(kPicSlaveMaskPort) & kPicMaskIrq12;
}

// Only the two lines the program masked change; the other bits stay as read.
void RestoreInterruptMasks() {
    uint8_t master = PortRead8(kPicMasterMaskPort);
    PortWrite8(kPicMasterMaskPort,
               (uint8_t)((master & ~kPicMaskIrq1) | gUpdateRun.keyboardIrqMaskAtStart));
    uint8_t slave = PortRead8(kPicSlaveMaskPort);
    PortWrite8(kPicSlaveMaskPort,
               (uint8_t)((slave & ~kPicMaskIrq12) | gUpdateRun.mouseIrqMaskAtStart));
}

// From the banner screen to the end of the flash run.
UpdateOutcome CheckImageAndFlash(const char* fileName) {
    SetCursorShape(Hidden);
    DrawScreen(Banner);
    EnableLpcDecode(gOptions.specialRom);
    RememberInterruptMasks();
    MaskKeyboardIrq();
    MaskMouseIrq();
    ReadEcIdentity();

    int16_t file = DosFileOpenRead(fileName);
    if (file < 0) {
        ShowError("Can not open file !\n");
        return Aborted;
    }
    gUpdateRun.imageFile = file;
    ScanImage(file);
    if (!CheckImageSize(file) || !CheckImageIdentity()) {
        return Aborted;
    }
    if (!gUpdateRun.image.versionFound) {
        ShowError("ROM file is not correct !");
        return Aborted;
    }
    return RunFlash();
}

// An EC that does not answer tells nothing about the AC adapter: its 0xFF would read as
// "present", and the flash commands would go to nobody.
bool AcAdapterPresent() {
    uint8_t powerSource;
    return EcRamReadChecked(kEcRamPowerSource, &powerSource) &&
           (powerSource & kEcRamAcPresent) != 0;
}

// Every end after the AC check: the keyboard comes back, the screen stays as it is.
int LeaveRun(UpdateOutcome outcome) {
    CloseImageFile();
    ReleaseFlashBuffers();
    // A mouse left with reporting off stays dead once its interrupt line is open again; an
    // 8042 that did not take the keyboard's byte is not asked again for the mouse.
    if (KbcEnableKeyboardScan() && gUpdateRun.mouseQuieted) {
        KbcEnableMouse();
    }
    RestoreInterruptMasks();
    DosConsoleSetTextColor(ColorLightGrey);
    DosConsoleSetBackground(ColorBlack);
    SetCursorShape(Visible);
    switch (outcome) {
    case Completed:
        return ExitCompleted;
    case FlashFailed:
        return ExitFlashFailed;
    default:
        return ExitAborted;
    }
}

} // namespace

void ReadEcIdentity() {
    ReadEcVersion(gUpdateRun.ecVersion);
    ReadEcProject(gUpdateRun.ecProject);
    char chipId[2];
    ReadEcChipId(chipId);
    MakeChipString(gUpdateRun.ecChipString, chipId);
}

void ShowFields() {
    DrawScreen(Fields);
    DosConsoleSetTextColor(ColorYellow);
    PrintAt(57, 4, "%s", gUpdateRun.ecProject);
    uint8_t first = (uint8_t)gUpdateRun.ecVersion[0];
    if (first != 0 && first != 0xFF) {
        // The EC reports "07" for 1.00.07 and "02.07" for 1.02.07.
        PrintAt(57, 5, gUpdateRun.ecVersion[2] == '.' ? "1.%s" : "1.00.%s", gUpdateRun.ecVersion);
    }
    PrintAt(56, 6, "%s", gUpdateRun.image.version);
    PrintAt(16, 4, "%s", gOptions.imageFileName);
}

bool ChipQuestionComes() {
    const ImageMarkers& image = gUpdateRun.image;
    if (!image.chipFound || gOptions.skipChipIdCheck) {
        return false;
    }
    MakeChipString(gUpdateRun.imageChipString, image.chipId);
    return !TextEqual(gUpdateRun.ecChipString, gUpdateRun.imageChipString);
}

bool ProjectQuestionComes() {
    const ImageMarkers& image = gUpdateRun.image;
    return image.versionFound &&
           !(image.projectFound && TextEqual(gUpdateRun.ecProject, image.project));
}

bool ImageLengthFits(uint32_t length, uint8_t romSizeCode) {
    if (romSizeCode == RomSize128K) {
        return length >= kRom64KBytes && length <= kRom128KBytes;
    }
    return length <= kRom64KBytes;
}

int RunUpdate(int argc, char** argv) {
    // The records start empty, as the start-up's zeroed .bss leaves them, also where the
    // program is entered again without being loaded again.
    gUpdateRun = UpdateRun{};
    gUpdateRun.imageFile = -1;
    gFlashBuffers = FlashBuffers{};
    gFlashLink = FlashLink{};
    gKbcLink = KbcLink{};

    ClearScreen();
    if (argc < 2) {
        DrawAboutBox();
        return ExitCompleted;
    }
    ParseResult parsed = ParseOptions(argc, argv);
    if (parsed == OptionsHelpShown) {
        return ExitNotRun;
    }
    if (parsed == OptionsBad) {
        DosConsoleSetTextColor(ColorLightGrey);
        DosConsoleSetBackground(ColorBlack);
        PrintAt(1, 16, "Please kindly to check your parameter.");
        SetCursorShape(Visible);
        return ExitNotRun;
    }
    if (!gOptions.skipAcCheck && !AcAdapterPresent()) {
        DosConsoleWrite("Not found the AC adapter,insert the AC adapter please. Then try again.\n");
        return ExitNoAcAdapter;
    }
    return LeaveRun(CheckImageAndFlash(argv[1]));
}

} // namespace tarvik15
