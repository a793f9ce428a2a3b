#include "uefi/updater/burn_in.h"

#include "platform/uefi_console.h"
#include "platform/uefi_file.h"
#include "platform/uefi_system.h"
#include "uefi/updater/console.h"
#include "uefi/updater/files.h"
#include "uefi/updater/power.h"
#include "uefi/updater/seconds.h"

namespace tarvik64 {

constexpr char16_t kFirstScriptPath[] = u"\\EFI\\BOOT\\ecBurnIn1st.NSH";
constexpr char16_t kStartUpPath[] = u"\\EFI\\BOOT\\StartUp.NSH";
constexpr char16_t kSecondScriptPath[] = u"\\EFI\\BOOT\\ecBurnIn2nd.NSH";
constexpr char16_t kFlashTimesPath[] = u"\\EFI\\BOOT\\FlashTimes.TXT";

// ---- Script text ----------------------------------------------------------------------------

// One script line as the file stores it: each UTF-16 character as its low eight bits.
constexpr uint32_t kScriptLineBytes = 1024;
struct ScriptLine {
    uint8_t bytes[kScriptLineBytes];
    uint32_t length;
};

// Appends `count` characters of text (all of it when count is ~0u); false when the line is
// full.
static bool Put(ScriptLine* line, const char16_t* text, uint32_t count = ~0u) {
    for (uint32_t i = 0; i < count && text[i] != 0; ++i) {
        if (line->length >= kScriptLineBytes) {
            return false;
        }
        line->bytes[line->length++] = (uint8_t)text[i];
    }
    return true;
}

// The five lines of one script; lines 3 and 5 differ between the two scripts.
struct Script {
    ScriptLine line[5];
};

static bool BuildScript(Script* script, const char16_t* drive, uint32_t driveChars,
                        const char16_t* directory, const char16_t* copyCommand,
                        const char16_t* image) {
    for (ScriptLine& l : script->line) {
        l.length = 0;
    }
    // The shell takes LF alone as a line end; the program's own line ends in a blank, CR and LF.
    return Put(&script->line[0], drive, driveChars) && Put(&script->line[0], u"\n") &&
           Put(&script->line[1], u"cd \\EFI\\BOOT\n") && Put(&script->line[2], copyCommand) &&
           Put(&script->line[3], u"cd ") && Put(&script->line[3], directory) &&
           Put(&script->line[3], u"\n") && Put(&script->line[4], u"tarvik64 ") &&
           Put(&script->line[4], image) && Put(&script->line[4], u" /ad /c5 /v /br \r\n");
}

// ---- Files ----------------------------------------------------------------------------------

static bool WriteBytes(UefiFile* file, const uint8_t* bytes, uint32_t length) {
    uint64_t written = length;
    return UefiFileWrite(file, &written, bytes) == EFI_SUCCESS && written == length;
}

// A file of the set-up, and whether everything written to it arrived.
struct BurnInFile {
    const char16_t* path;
    UefiFile* file;
    bool written;
};

static void WriteLine(BurnInFile* f, const ScriptLine& line) {
    f->written = WriteBytes(f->file, line.bytes, line.length) && f->written;
}

// ---- The set-up -----------------------------------------------------------------------------

// Where the scripts take the shell back to: the drive line's text and the directory.
struct ScriptPlace {
    const char16_t* drive; // the shell's current directory: its first driveChars characters
    uint32_t driveChars;
    const char16_t* directory;
};

// The drive line selects the volume the set-up ran on: its name up to and including the colon
// (FS10: as well as FS0:). The directory is the rest, from the first backslash on. False after
// a message when the current directory is on no volume.
static bool FindScriptPlace(ScriptPlace* place) {
    const char16_t* currentDirectory = UefiShellGetCurDir();
    uint32_t driveChars = 0;
    while (currentDirectory != nullptr && currentDirectory[driveChars] != 0 &&
           currentDirectory[driveChars] != u':' && currentDirectory[driveChars] != u'\\') {
        ++driveChars;
    }
    if (currentDirectory == nullptr || currentDirectory[driveChars] != u':' || driveChars == 0) {
        UefiPrint(u"Can't set up the burn in test: the current directory is on no volume\n");
        return false;
    }
    ++driveChars; // the colon
    const char16_t* directory = currentDirectory + driveChars;
    while (*directory != 0 && *directory != u'\\') {
        ++directory;
    }
    if (*directory == 0) {
        directory = u"\\";
    }
    *place = ScriptPlace{currentDirectory, driveChars, directory};
    return true;
}

// The text of both scripts: the first runs argv[1], the second argv[3] when it is an image and
// not an option, else argv[1] too. False after a message when a line would not fit.
static bool BuildScripts(const ScriptPlace& place, uint64_t argc, char16_t** argv, Script* first,
                         Script* second) {
    const char16_t* firstImage = argv[1];
    const char16_t* secondImage = argc > 3 && argv[3][0] != u'/' ? argv[3] : argv[1];
    if (!BuildScript(first, place.drive, place.driveChars, place.directory,
                     u"cp -q ecBurnIn2ND.NSH StartUp.NSH\n", firstImage) ||
        !BuildScript(second, place.drive, place.driveChars, place.directory,
                     u"cp -q ecBurnIn1ST.NSH StartUp.NSH\n", secondImage)) {
        UefiPrint(u"Can't set up the burn in test: a script line would pass %d characters\n",
                  (int)kScriptLineBytes);
        return false;
    }
    return true;
}

// Writes the three scripts and the counter "0" anew; true when all four files hold their text.
// A failure is reported and leaves no script behind that could run half a loop.
static bool WriteBurnInFiles(const Script& first, const Script& second) {
    // Every file is made anew: a file opened with create keeps its old length, and the shell
    // would run whatever an older, longer script left behind the new text.
    BurnInFile files[] = {
        {kFirstScriptPath, nullptr, true},
        {kStartUpPath, nullptr, true},
        {kSecondScriptPath, nullptr, true},
        {kFlashTimesPath, nullptr, true},
    };
    BurnInFile& firstScript = files[0];
    BurnInFile& startUp = files[1];
    BurnInFile& secondScript = files[2];
    BurnInFile& flashTimes = files[3];
    for (BurnInFile& f : files) {
        f.file = CreateFileForWriting(f.path);
        if (f.file == nullptr) {
            // The message was printed; what was made so far stays, empty, and no restart.
            for (BurnInFile& opened : files) {
                if (opened.file != nullptr) {
                    UefiFileClose(opened.file);
                }
            }
            return false;
        }
    }
    const uint8_t zero = '0';
    flashTimes.written = WriteBytes(flashTimes.file, &zero, 1);

    UefiPrint(u"Create Burn in File : ecBurnIn1st.NSH \n");
    for (uint32_t n = 0; n < 2; ++n) {
        WriteLine(&startUp, first.line[n]);
        WriteLine(&firstScript, first.line[n]);
        WriteLine(&secondScript, second.line[n]);
    }
    UefiPrint(u"Create Burn in File : ecBurnIn2nd.NSH \n");
    for (uint32_t n = 2; n < 4; ++n) {
        WriteLine(&startUp, first.line[n]);
        WriteLine(&firstScript, first.line[n]);
        WriteLine(&secondScript, second.line[n]);
    }
    UefiPrint(u"Create AutoRun File : StartUp.NSH \n");
    WriteLine(&startUp, first.line[4]);
    WriteLine(&firstScript, first.line[4]);
    WriteLine(&secondScript, second.line[4]);

    // A script that did not arrive whole would leave the next boot to run a broken loop, so
    // the machine is restarted only when all four files hold their text.
    bool complete = true;
    BurnInFile* const closeOrder[] = {&startUp, &firstScript, &secondScript, &flashTimes};
    for (BurnInFile* f : closeOrder) {
        if (!f->written) {
            UefiPrint(u"Can't write data to file: %s, (Err. No. :%d)\n", f->path, kFileErrorNumber);
        }
        complete = CloseWrittenFile(f->file, f->path) && f->written && complete;
    }
    if (!complete) {
        // The shell runs StartUp.NSH at every boot, and the scripts copy each other over it: a
        // part of one would run half a loop. None is left; the counter stays as it is.
        const BurnInFile* const scripts[] = {&startUp, &firstScript, &secondScript};
        bool removed = true;
        for (const BurnInFile* f : scripts) {
            removed = RemoveFile(f->path) && removed;
        }
        UefiPrint(removed ? u"The burn in test is not set up: its scripts were removed\n"
                          : u"The burn in test is not set up: remove the files above before the "
                            u"next boot\n");
        return false;
    }
    return true;
}

// Where the seconds of the restart countdown go: the line at column 8 of row 12, its digit in
// the parentheses.
constexpr uint32_t kRestartColumn = 8;
constexpr uint32_t kRestartRow = 12;
constexpr uint32_t kRestartDigitColumn = 62;
constexpr uint32_t kRestartNoteColumn = 18;
constexpr uint8_t kRestartSeconds = 5;

// Counts down from five to zero, a second each, then asks the EC to switch the machine off and
// on again.
static void CountDownToRestart() {
    UefiConEnableCursor(false);
    UefiConSetAttribute(kAttrGreenOnBlack);
    PrintAt(kRestartColumn, kRestartRow,
            u"Down count to shutdown then auto power on,  Waitting (%d) second(s) .....",
            (int)kRestartSeconds);
    UefiConSetAttribute(kAttrRedOnBlack);
    for (int k = kRestartSeconds; k >= 0; --k) {
        PrintAt(kRestartDigitColumn, kRestartRow, u"%d", k);
        UefiStall(kOneSecond);
    }
    // Flash access was never opened, so no command ends it first.
    EcPowerCommand(kRestartSeconds);
    EcPowerOffRequest();
    PrintAt(kRestartColumn, kRestartRow,
            u"                                                                           ");
    UefiConSetAttribute(kAttrGreenOnBlack);
    PrintAt(kRestartNoteColumn, kRestartRow, u"Wait a moment again about 0~4 seconds.");
    UefiConEnableCursor(true);
}

void SetupBurnIn(uint64_t argc, char16_t** argv) {
    ScriptPlace place;
    if (!FindScriptPlace(&place)) {
        return;
    }
    static Script first;
    static Script second;
    if (!BuildScripts(place, argc, argv, &first, &second) || !WriteBurnInFiles(first, second)) {
        return;
    }
    CountDownToRestart();
}

// ---- The counter ----------------------------------------------------------------------------

// Reads the whole counter text; false after a printed message when it cannot be read or is not
// a count of at most kFlashCountDigits decimal digits.
static bool ReadCounterText(UefiFile* file, uint8_t (&text)[kFlashCountDigits + 1],
                            uint32_t* length) {
    uint64_t infoSize = 0;
    void* info = nullptr;
    bool known = UefiFileGetInfo(file, &infoSize, nullptr) == EFI_BUFFER_TOO_SMALL &&
                 UefiAllocatePool(infoSize, &info) == EFI_SUCCESS;
    known = known && UefiFileGetInfo(file, &infoSize, info) == EFI_SUCCESS;
    uint64_t fileSize = known ? UefiFileInfoFileSize(info) : 0;
    if (info != nullptr) {
        UefiFreePool(info);
    }
    if (!known) {
        UefiPrint(u"Can't read file: %s, (Err. No. :%d)\n", kFlashTimesPath, kFileErrorNumber);
        return false;
    }
    // Never more than the digits a count may have: a longer file is no count of ours.
    if (fileSize > kFlashCountDigits) {
        UefiPrint(u"Can't count this run: %s holds no count of at most %d decimal digits\n",
                  kFlashTimesPath, (int)kFlashCountDigits);
        return false;
    }
    uint64_t read = fileSize;
    if (UefiFileRead(file, &read, text) != EFI_SUCCESS || read != fileSize) {
        UefiPrint(u"Can't read file: %s, (Err. No. :%d)\n", kFlashTimesPath, kFileErrorNumber);
        return false;
    }
    *length = (uint32_t)fileSize;
    for (uint32_t i = 0; i < *length; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            UefiPrint(u"Can't count this run: %s holds no count of at most %d decimal digits\n",
                      kFlashTimesPath, (int)kFlashCountDigits);
            return false;
        }
    }
    return true;
}

// Adds one to the decimal text in place, keeping its leading zeros; a carry out of the first
// digit makes the text one digit longer ('9' gives '10', '' gives '1').
static void Increment(uint8_t (&text)[kFlashCountDigits + 1], uint32_t* length) {
    uint32_t i = *length;
    while (i > 0 && text[i - 1] == '9') {
        text[--i] = '0';
    }
    if (i > 0) {
        ++text[i - 1];
        return;
    }
    for (uint32_t j = *length; j > 0; --j) {
        text[j] = text[j - 1];
    }
    text[0] = '1';
    ++*length;
}

void CountFlashTimes() {
    UefiFile* root = OpenFirstVolume();
    if (root == nullptr) {
        return;
    }
    UefiFile* file = nullptr;
    UefiStatus status = UefiFileOpen(root, &file, kFlashTimesPath,
                                     EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, EFI_FILE_ARCHIVE);
    UefiFileClose(root);
    if (status != EFI_SUCCESS) {
        UefiPrint(u"Can't create file: %s, (Err. No. :%d)\n", kFlashTimesPath, kFileErrorNumber);
        return;
    }

    uint8_t text[kFlashCountDigits + 1];
    uint32_t length = 0;
    if (!ReadCounterText(file, text, &length)) {
        UefiFileClose(file);
        return;
    }
    uint64_t value = 0;
    for (uint32_t i = 0; i < length; ++i) {
        value = value * 10 + (uint64_t)(text[i] - '0');
    }
    Increment(text, &length);
    if (length > kFlashCountDigits) {
        UefiPrint(u"Can't count this run: %s holds no count of at most %d decimal digits\n",
                  kFlashTimesPath, (int)kFlashCountDigits);
        UefiFileClose(file);
        return;
    }
    gFlashCount = value + 1;

    // The new text is never shorter than the old one, so writing it over the old one from the
    // start leaves exactly the new count; the file is never deleted, so no failure can lose it.
    if (UefiFileSetPosition(file, 0) != EFI_SUCCESS || !WriteBytes(file, text, length)) {
        UefiPrint(u"Can't write data to file: %s, (Err. No. :%d)\n", kFlashTimesPath,
                  kFileErrorNumber);
    }
    CloseWrittenFile(file, kFlashTimesPath);
}

} // namespace tarvik64
