// The flash run: from the accepted image to the power request. It runs strictly in sequence;
// the EC is in flash mode from 0xDC to 0xFE only, and every ending that never sent 0xDC leaves
// the EC in normal operation.
#include "dos/updater/flash_run.h"

#include "dos/ec/ec_commands.h"
#include "dos/ec/ec_flash.h"
#include "dos/ec/ec_port.h"
#include "dos/updater/image_messages.h"
#include "dos/updater/options.h"
#include "dos/updater/screen.h"
#include "image/dos_image.h"
#include "platform/delay.h"
#include "platform/dos_console.h"
#include "platform/dos_exec.h"
#include "platform/dos_file.h"
#include "platform/dos_memory.h"
#include "platform/port.h"

namespace tarvik15 {

namespace {

constexpr uint8_t kMessageBlanks = 20; // what the erase and a retry blank of the message line

constexpr char kDefaultTool[] = "HUSHPT21.EXE";
constexpr char kRomFileName[] = "ECRom.bin";

// Row 9: the first dot of "Verify  Data" takes the verify mark, column 57 the byte count.
constexpr uint8_t kVerifyRow = 9;
constexpr uint8_t kVerifyMarkColumn = 17;
constexpr uint8_t kFlashBytesColumn = 57;

// What the flash commands of this run are handed, filled as flash mode begins.
FlashSettings gFlashSettings;

uint16_t BuffersInUse() {
    return gOptions.romSizeCode == RomSize128K ? kFlashBuffersMax : 2;
}

// A failure replaces whatever the message line held.
void ShowFailure(const char* message) {
    DosConsoleSetTextColor(ColorLightRed);
    BlankMessageLine();
    PrintAt(kMessageColumn, kMessageRow, "%s", message);
}

bool WriteRomFile(int16_t file, FarSegment block) {
    return DosFileWriteFar(file, block, 0, kFlashBufferBytes) == (int32_t)kFlashBufferBytes;
}

// Image buffers 1 and 2 and their read-back buffers, then 3 and 4 of each in the 128 KB mode.
bool AllocateFlashBuffers() {
    gFlashBuffers = FlashBuffers{};
    for (uint16_t first = 0; first < BuffersInUse(); first += 2) {
        for (uint16_t i = first; i < first + 2; i++) {
            gFlashBuffers.image[i] = DosAllocateBlock(kFlashBufferBytes);
            if (gFlashBuffers.image[i] == 0) {
                return false;
            }
        }
        for (uint16_t i = first; i < first + 2; i++) {
            gFlashBuffers.readBack[i] = DosAllocateBlock(kFlashBufferBytes);
            if (gFlashBuffers.readBack[i] == 0) {
                return false;
            }
        }
    }
    return true;
}

// Keyboard and mouse are silenced and the keyboard interface is switched off, so that neither
// a key nor the 8042 disturbs the EC while it flashes. The two projects whose EC answers for
// the keyboard itself keep their keyboard and mouse as they are.
void QuietKeyboardController() {
    MaskKeyboardIrq();
    if (!gUpdateRun.specialProject) {
        KbcDisableKeyboardScan();
        KbcDisableMouse();
        gUpdateRun.mouseQuieted = true;
    }
    // What the keyboard or mouse may still have sent is read and dropped.
    PortRead8(kKbcDataPort);
    DelayMilliseconds(kKbcSettleMs);
    PortRead8(kKbcDataPort);
    KbcSendCommand(kKbcDisableKeyboard);
}

// Fills one image buffer from the file. A read may bring fewer bytes than asked before the
// file's end; the next one goes on behind them, so that no byte lands in another's place.
uint32_t ReadImageBuffer(FarSegment buffer) {
    uint32_t filled = 0;
    while (filled < kFlashBufferBytes) {
        int32_t got = DosFileReadFar(gUpdateRun.imageFile, buffer, (uint16_t)filled,
                                     (uint16_t)(kFlashBufferBytes - filled));
        if (got <= 0) {
            break;
        }
        filled += (uint32_t)got;
    }
    return filled;
}

// The file's 32 KB blocks into the image buffers; bytes behind the file's end stay 0xFF. The
// checksum covers the file's bytes only, taken before the autoload patch. False when fewer
// bytes came than the file holds: the flash would then be programmed with 0xFF in their place.
bool LoadImage() {
    for (uint16_t i = 0; i < BuffersInUse(); i++) {
        FarFill(gFlashBuffers.image[i], 0, 0xFF, kFlashBufferBytes);
        FarFill(gFlashBuffers.readBack[i], 0, 0xFF, kFlashBufferBytes);
    }
    uint16_t checksum = 0;
    uint32_t loaded = 0;
    for (uint16_t i = 0; i < BuffersInUse(); i++) {
        uint32_t got = ReadImageBuffer(gFlashBuffers.image[i]);
        checksum = AddImageChecksum(checksum, gFlashBuffers.image[i], got);
        loaded += got;
    }
    DosConsoleSetTextColor(ColorYellow);
    PrintAt(16, 5, "%04X", (uint32_t)checksum);
    ApplyAutoload(gFlashBuffers.image[0]);
    return loaded == gUpdateRun.imageLength;
}

// The tool runs with the keyboard interface still off; what it returns does not matter here.
void RunExternalTool() {
    const char* command = kDefaultTool;
    if (gOptions.toolCommand[0] != '\0') {
        command = gOptions.toolCommand;
        PrintAt(kMessageColumn, kMessageRow, "Run    ");
        PrintAt(kMessageColumn + 4, kMessageRow, "%s   ", command);
    } else {
        PrintAt(kMessageColumn, kMessageRow, "Run %s   ", command);
    }
    DelayMilliseconds(kToolNoticeMs);
    DosRunCommand(command);
}

void EnterFlashMode() {
    // Stale bytes in either output buffer are read away before the EC is asked anything.
    for (uint16_t i = 0; i < kFlushRounds; i++) {
        PortRead8(kKbcDataPort);
        DelayMilliseconds(kFlushStepMs);
        PortRead8(kEcDataPort);
        DelayMilliseconds(kFlushStepMs);
    }
    DelayMilliseconds(kFlashModeSettleMs);
    EcSendCommand(kEcEnterFlashMode);
    DelayMilliseconds(kFlashModeSettleMs);
    DosConsoleSetTextColor(ColorYellow);
}

void EraseFlash() {
    FlashErase(0);
    PrintMessageBlanks(kMessageBlanks);
}

// The EC says nothing when its erase leaves bytes behind, so the erase of /e is read back
// against buffers of 0xFF, without a mark on the screen: "Flash Completely !" or "Flash
// Error !" tells the outcome. The second before it lets the erase run out, as before a pass.
UpdateOutcome CheckErased(const FlashSettings& settings) {
    DelayMilliseconds(kPassPauseMs);
    for (uint16_t i = 0; i < BuffersInUse(); i++) {
        FarFill(gFlashBuffers.image[i], 0, 0xFF, kFlashBufferBytes);
    }
    return FlashCheckImage(settings) ? Completed : FlashFailed;
}

// Erase, then program passes until one verifies; each failed pass is followed by an erase.
UpdateOutcome ProgramFlash(const FlashSettings& settings) {
    PrintAt(17, 8, "*");
    DelayMilliseconds(kPassPauseMs);
    for (uint16_t retries = 0;;) {
        if (FlashProgramImage(settings) == 1) {
            return Completed;
        }
        // Each pass counts its bytes and fills the bar from its left end again.
        ResetFlashProgress(gUpdateRun.imageLength);
        retries++;
        EraseFlash();
        PrintAt(kMessageColumn, kMessageRow, "ReFlash....");
        DelayMilliseconds(kPassPauseMs);
        if (retries > kRetriesAllowed) {
            return FlashFailed;
        }
    }
}

void LeaveFlashMode() {
    CloseImageFile();
    EcSendCommand(kEcLeaveFlashMode);
    DelayMilliseconds(kLeaveFlashModeMs);
    KbcSendCommand(kKbcEnableKeyboard);
}

// The countdown and the power request that ends the run with the machine off, or off and on
// again; the EC carries it out shortly after 0x95.
void PowerDown() {
    uint8_t seconds = gOptions.countdownSeconds;
    if (seconds == 0) {
        seconds = kCountdownDefault;
    }
    for (; seconds > 0; seconds--) {
        PrintAt(1, 16, "Down count to shutdown,  Waitting (%d) second(s) .....", (int32_t)seconds);
        DelayMilliseconds(kCountdownStepMs);
    }
    if (gOptions.powerAction == ColdBoot) {
        EcSendCommand(kEcArmPowerOn);
        EcSendData(kEcPowerOnFollows);
        EcSendData(kEcPowerOnSeconds);
    }
    EcSendCommand(kEcPowerOff);
    DelayMilliseconds(kPowerOffWaitMs);
    PrintAt(1, 16, "In current system, Please kindly Waitting for 3 seconds to shutdown");
}

// After 0xFE: the message, the power-action notice and the power request.
void EndFlashRun(UpdateOutcome outcome, bool completionNotice) {
    LeaveFlashMode();
    if (outcome == FlashFailed) {
        DosConsoleSetTextColor(ColorLightRed);
        PrintAt(kMessageColumn, kMessageRow, "Flash Error !");
    } else {
        DosConsoleSetTextColor(ColorYellow);
        if (completionNotice) {
            PrintAt(kMessageColumn, kMessageRow, "Flash Completely !");
        }
        DosConsoleSetBackground(ColorBlack);
        switch (gOptions.powerAction) {
        case Shutdown:
            PrintAt(1, 15, "System will auto shutdown......");
            break;
        case ColdBoot:
            PrintAt(1, 15, "System will auto cold boot......");
            break;
        default:
            PrintAt(1, 15, "Please Turn Off Your System by yourslef!");
            break;
        }
    }
    if (gOptions.powerAction != Stay) {
        PowerDown();
    }
}

} // namespace

FlashSettings FlashSettingsFor(const UpdateOptions& options) {
    return FlashSettings{options.romSizeCode == RomSize128K, options.signatureLast,
                         ShowFlashProgress};
}

// A chain of tests rather than a switch: the smaller code in the 16-bit program.
void ShowFlashProgress(FlashEvent event, uint16_t column) {
    if (event == FlashProgramStarts) {
        DosConsoleSetTextColor(ColorWhite);
        DrawProgressBar();
        ShowMessage(ColorLightRed, "Program....  ");
        DosConsoleSetTextColor(ColorYellow);
    } else if (event == FlashProgramCell) {
        DrawProgressCell(column);
        PrintAt(kFlashBytesColumn, kVerifyRow, "%-ld", (int32_t)gFlashProgress.flashedByteCount);
    } else if (event == FlashVerifyStarts) {
        PrintAt(kFlashBytesColumn, kVerifyRow, "%-8ld", (int32_t)gFlashProgress.flashedByteCount);
        ShowMessage(ColorLightRed, "Verify....   ");
    } else if (event == FlashVerifyPassed || event == FlashVerifyFailed) {
        DosConsoleSetTextColor(event == FlashVerifyPassed ? ColorYellow : ColorLightRed);
        PrintAt(kVerifyMarkColumn, kVerifyRow, "*");
    } else {
        // A verify cell in white or red; a read-out cell in the white ReadRomToFile set.
        if (event != FlashReadOutCell) {
            DosConsoleSetTextColor(event == FlashVerifyMismatchCell ? ColorRed : ColorWhite);
        }
        DrawProgressCell(column);
    }
}

bool ReadRomToFile(uint8_t bank, const FlashSettings& settings) {
    ShowMessage(ColorLightRed, "Reading ROM....   ");
    DosConsoleSetTextColor(ColorWhite);
    RomBankRead read = ReadRomBank(bank, settings);
    if (read == RomBankNoAnswer) {
        ShowFailure("The EC did not answer the read, ECRom.bin was not written !");
        return false;
    }
    if (read == RomBankDiffering) {
        ShowFailure("The flash read back differently each time, ECRom.bin was not written !");
        return false;
    }
    ShowMessage(ColorYellow, "Reading finish now ..... Will be Save to file(\"ECRom.bin\")");
    int16_t file = DosFileCreate(kRomFileName);
    if (file < 0) {
        ShowFailure("Can not create ECRom.bin !");
        return false;
    }
    bool written = WriteRomFile(file, gFlashBuffers.readBack[0]) &&
                   WriteRomFile(file, gFlashBuffers.readBack[1]);
    DosFileClose(file);
    if (!written) {
        ShowFailure("Can not write ECRom.bin, the file is incomplete !");
        return false;
    }
    return true;
}

UpdateOutcome RunFlash() {
    if (!AllocateFlashBuffers()) {
        // Nothing has been sent to the EC or the 8042 yet: the EC runs its firmware as before.
        ShowFailure("Not enough memory for the image buffers, nothing was written !");
        return Aborted;
    }
    QuietKeyboardController();
    if (!LoadImage()) {
        // Flash mode was never entered; the keyboard interface comes back on before the exit.
        KbcSendCommand(kKbcEnableKeyboard);
        ShowFailure("Can not read the whole file, nothing was written !");
        return Aborted;
    }
    if (gOptions.runTool) {
        RunExternalTool();
    }
    ResetFlashProgress(gUpdateRun.imageLength);
    gFlashSettings = FlashSettingsFor(gOptions);

    EnterFlashMode();
    if (gOptions.dumpRom) {
        if (!ReadRomToFile(0, gFlashSettings)) {
            // The message line says what failed. The flash is as it was: the machine stays on
            // so that the message can be read.
            LeaveFlashMode();
            return FlashFailed;
        }
        EndFlashRun(Completed, false);
        return Completed;
    }
    PrintAt(17, 7, "*");
    PrintAt(kMessageColumn, kMessageRow, "Waitting Erase..... ");
    EraseFlash();
    UpdateOutcome outcome =
        gOptions.eraseOnly ? CheckErased(gFlashSettings) : ProgramFlash(gFlashSettings);
    EndFlashRun(outcome, outcome == Completed);
    return outcome;
}

void ReleaseFlashBuffers() {
    for (uint16_t i = 0; i < kFlashBuffersMax; i++) {
        if (gFlashBuffers.image[i] != 0) {
            DosFreeBlock(gFlashBuffers.image[i]);
        }
        if (gFlashBuffers.readBack[i] != 0) {
            DosFreeBlock(gFlashBuffers.readBack[i]);
        }
    }
    gFlashBuffers = FlashBuffers{};
}

} // namespace tarvik15
