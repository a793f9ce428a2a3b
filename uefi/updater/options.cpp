#include "uefi/updater/options.h"

#include "platform/uefi_console.h"
#include "uefi/ecflash/ec_port.h"

namespace tarvik64 {

UpdateOptions gOptions;

constexpr const char16_t* kHelpList[] = {
    u"\n",
    u"        /r  -> fetch EC ROM code.                \n",
    u"        /u  -> plugged HUSHPT tool. as HUSHPT.exe\n",
    (u"        /wx -> wait x(0~9) second(s) to do EC reset by watch-dog timeout only support "
     u"IT8380\n"),
    u"        /cx -> wait x(0~9) second(s) to do Coldboot.  \n",
    u"        /hx -> wait x(0~9) second(s) to do sHutdown.  \n",
    u"        /s  -> update Special ROM type, as MXIC  \n",
    u"        /i  -> don't check EC ID code.           \n",
    u"        /ad -> Autoload Disable                  \n",
    u"        /an -> Autoload oN                       \n",
    u"        /af -> Autoload oFF                      \n",
    u"        /p  -> stay in DOS                       \n",
    u"        /g  -> flash will reserv Gsensor Data ROM for IT8380 \n",
    u"        /v  -> for VPRO system (PS: time >= 4 Second) \n",
    u"        /o  -> flash i/O port 0:60/64, 1:62/66, 2:68/6C, 3:6A/6E\n",
    u"        /f  -> assign update Flash size 0:64K, 2: 128K, 4:192K, 8:256K\n",
    u"        /y  -> force to update EC ROM, it's non check project name \n",
    u"        /fx -> assign ROM size to write, 1: 64K, 2: 128K, 4: 192K, 8: 256K\n",
    u"        /bi -> flash burn in test, syntax: tarvik64 filename1 /b filename2\n",
    u"        /br -> flash burn in test, It count the file FlashTimes.NSH \n",
    u"        /k  -> sKip check the AC adapter.        \n",
    u"\n",
};

// Each line is its own format, so that its line end reaches the console as one.
void PrintHelpList() {
    for (const char16_t* line : kHelpList) {
        UefiPrint(line);
    }
}

static char16_t LowerCase(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? (char16_t)(c - u'A' + u'a') : c;
}

static bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// The digit of /c, /h and /w sets the countdown; anything else leaves it as it was.
static void TakeCountdownDigit(char16_t c) {
    if (IsDigit(c)) {
        gOptions.countdownSeconds = (uint8_t)(c - u'0');
    }
}

static RomSizeCode RomSizeFromDigit(char16_t c) {
    switch (c) {
    case u'2':
        return 2;
    case u'4':
        return 3;
    case u'8':
        return 4;
    default:
        return 1;
    }
}

int ParseOptions(uint64_t argc, char16_t** argv) {
    for (uint64_t i = 2; i < argc; ++i) {
        const char16_t* arg = argv[i];
        // The word right after the file name may be something other than an option.
        if (i == 2 && arg[0] != u'/') {
            continue;
        }
        // An empty argument has no second character to read; it names no option.
        if (arg[0] == 0) {
            return 0;
        }
        char16_t letter = LowerCase(arg[1]);
        // Read only by the options that take a modifier or a digit; when the letter is the
        // terminator the option is rejected before this is looked at.
        char16_t third = letter != 0 ? arg[2] : 0;
        switch (letter) {
        case u'a':
            switch (LowerCase(third)) {
            case u'd':
                gOptions.autoloadMode = AutoloadDisable;
                break;
            case u'n':
                gOptions.autoloadMode = AutoloadOn;
                break;
            case u'f':
                gOptions.autoloadMode = AutoloadOff;
                break;
            case u'h':
                PrintHelpList();
                return 0;
            default:
                return 0;
            }
            break;
        case u'b':
            switch (LowerCase(third)) {
            case u'i':
                // The burn-in set-up takes the rest of the line as its own.
                gOptions.burnInSetup = 1;
                return 1;
            case u'r':
                gOptions.countFlashes = 1;
                break;
            default:
                return 0;
            }
            break;
        case u'c':
            gOptions.powerAction = ColdBoot;
            TakeCountdownDigit(third);
            break;
        case u'f':
            gOptions.romSizeCode = RomSizeFromDigit(third);
            break;
        case u'g':
            gOptions.reserveGsensor = 1;
            break;
        case u'h':
            gOptions.powerAction = Shutdown;
            TakeCountdownDigit(third);
            break;
        case u'i':
        case u's':
        case u'u':
            // Accepted for the DOS program's command lines; nothing to do here.
            break;
        case u'k':
            gOptions.skipAcCheck = 1;
            break;
        case u'o':
            SelectPortPair(IsDigit(third) ? (uint8_t)(third - u'0') : 0);
            break;
        case u'p':
            gOptions.powerAction = Stay;
            break;
        case u'r':
            gOptions.dumpRom = 1;
            break;
        case u'v':
            gOptions.vproWait = 1;
            break;
        case u'w':
            gOptions.powerAction = WatchdogReset;
            TakeCountdownDigit(third);
            break;
        case u'y':
            gOptions.forceProject = 1;
            break;
        default:
            return 0;
        }
    }
    return 1;
}

} // namespace tarvik64
