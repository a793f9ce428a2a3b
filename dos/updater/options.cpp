// The command line: image file, an optional tool command in second place, then options told
// by their second and third characters.
#include "dos/updater/options.h"

#include "dos/updater/screen.h"
#include "platform/dos_console.h"

namespace tarvik15 {

UpdateOptions gOptions;

namespace {

constexpr const char* kHelpLines[] = {
    "        /ad -> Autoload Disable                  \n",
    "        /an -> Autoload oN                       \n",
    "        /af -> Autoload oFF                      \n",
    "        /ah -> Help                               \n",
    "        /cx -> wait x(0~9) second(s) to do Coldboot.  \n",
    "        /e  -> Erase EC ROM only. \n",
    "        /f  -> assign update Flash size 0:64K, 2: 128K\n",
    "        /hx -> wait x(0~9) second(s) to do sHutdown.  \n",
    "        /i  -> don't check EC ID code.           \n",
    "        /k  -> sKip check the AC adapter.        \n",
    "        /m  -> The signature(mirro code) area lastest updated.   \n",
    "        /p  -> stay in DOS                       \n",
    "        /r  -> fetch EC ROM code.                \n",
    "        /s  -> update Special ROM type, as MXIC  \n",
    "        /u  -> plugged HUSHPT tool. as HUSHPT.exe\n",
};

char UpperCase(char c) {
    return (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Copies at most kOptionTextLength characters; false when `text` is longer than that.
bool CopyOptionText(char* field, const char* text) {
    uint16_t i = 0;
    for (; i < kOptionTextLength && text[i] != '\0'; i++) {
        field[i] = text[i];
    }
    field[i] = '\0';
    return text[i] == '\0';
}

void SetDefaults() {
    gOptions = UpdateOptions{};
    gOptions.powerAction = Shutdown;
    gOptions.autoloadMode = AutoloadUnchanged;
    gOptions.romSizeCode = RomSize64K;
}

// Standard output is written as a text stream: each line ends in CR LF, as DOS expects on the
// screen and in a redirected file.
void WriteStdoutText(const char* text) {
    char line[80];
    uint16_t n = 0;
    for (; *text != '\0'; text++) {
        if (*text == '\n') {
            line[n++] = '\r';
        }
        line[n++] = *text;
        if (n >= sizeof line - 2) {
            line[n] = '\0';
            DosStdoutWrite(line);
            n = 0;
        }
    }
    line[n] = '\0';
    DosStdoutWrite(line);
}

void ShowHelp() {
    ClearScreen();
    WriteStdoutText("\n");
    for (const char* line : kHelpLines) {
        WriteStdoutText(line);
    }
    WriteStdoutText("\n");
    DosConsoleSetTextColor(ColorLightGrey);
    DosConsoleSetBackground(ColorBlack);
    SetCursorShape(Visible);
}

// One option; its first character is not looked at.
ParseResult ParseOption(const char* option) {
    // An empty argument has no option letter; "/" alone has none either.
    char letter = option[0] != '\0' ? UpperCase(option[1]) : '\0';
    char third = letter != '\0' ? option[2] : '\0';
    switch (letter) {
    case 'A':
        switch (UpperCase(third)) {
        case 'D':
            gOptions.autoloadMode = AutoloadDisable;
            return OptionsValid;
        case 'N':
            gOptions.autoloadMode = AutoloadOn;
            return OptionsValid;
        case 'F':
            gOptions.autoloadMode = AutoloadOff;
            return OptionsValid;
        case 'H':
            ShowHelp();
            return OptionsHelpShown;
        default:
            return OptionsBad;
        }
    case 'C':
    case 'H':
        gOptions.powerAction = letter == 'C' ? ColdBoot : Shutdown;
        if (IsDigit(third)) {
            gOptions.countdownSeconds = (uint8_t)(third - '0');
        }
        return OptionsValid;
    case 'E':
        gOptions.eraseOnly = true;
        return OptionsValid;
    case 'F':
        gOptions.romSizeCode = third == '2' ? RomSize128K : RomSize64K;
        return OptionsValid;
    case 'I':
        gOptions.skipChipIdCheck = true;
        return OptionsValid;
    case 'K':
        gOptions.skipAcCheck = true;
        return OptionsValid;
    case 'M':
        gOptions.signatureLast = true;
        return OptionsValid;
    case 'P':
        gOptions.powerAction = Stay;
        return OptionsValid;
    case 'R':
        gOptions.dumpRom = true;
        return OptionsValid;
    case 'S':
        gOptions.specialRom = true;
        return OptionsValid;
    case 'U':
        gOptions.runTool = true;
        return OptionsValid;
    default:
        return OptionsBad;
    }
}

} // namespace

ParseResult ParseOptions(int argc, char** argv) {
    SetDefaults();
    if (argc < 2) {
        return OptionsBad;
    }
    // The name on screen is cut to its field; the file itself is opened by the full argument.
    CopyOptionText(gOptions.imageFileName, argv[1]);
    for (int i = 2; i < argc; i++) {
        if (i == 2 && argv[i][0] != '/') {
            // A cut command would run some other program: refuse it instead.
            if (!CopyOptionText(gOptions.toolCommand, argv[i])) {
                gOptions.toolCommand[0] = '\0';
                return OptionsBad;
            }
            continue;
        }
        ParseResult result = ParseOption(argv[i]);
        if (result != OptionsValid) {
            return result;
        }
    }
    return OptionsValid;
}

} // namespace tarvik15
