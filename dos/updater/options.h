// tarvik15's command line: the option record that every part of the program reads.
#pragma once
#include "platform/types.h"

namespace tarvik15 {

enum PowerAction : uint8_t { Shutdown = 0, ColdBoot = 1, Stay = 2 };

enum AutoloadMode : uint8_t {
    AutoloadUnchanged = 0,
    AutoloadDisable = 1, // /ad
    AutoloadOn = 2,      // /an
    AutoloadOff = 3,     // /af
};

// Flash size in 64 KB blocks; this program knows only these two.
constexpr uint8_t RomSize64K = 1;
constexpr uint8_t RomSize128K = 2;

// The file name shown on screen and the tool command keep at most this many characters.
constexpr uint16_t kOptionTextLength = 15;

struct UpdateOptions {
    char imageFileName[kOptionTextLength + 1]; // shown only; the file is opened by argument 1
    char toolCommand[kOptionTextLength + 1];   // run by /u; empty: the default tool
    bool runTool;
    PowerAction powerAction;
    uint8_t countdownSeconds; // 0-9; 0 counts as 5
    bool specialRom;
    bool skipChipIdCheck;
    AutoloadMode autoloadMode;
    bool dumpRom;
    bool eraseOnly;
    bool signatureLast;
    uint8_t romSizeCode; // RomSize64K or RomSize128K
    bool skipAcCheck;
};

extern UpdateOptions gOptions;

enum ParseResult {
    OptionsBad = 0,       // an argument was not understood; the record holds the ones before it
    OptionsValid = 1,     // every argument understood
    OptionsHelpShown = 2, // /ah: the help went to standard output; the program ends
};

// Fills gOptions from arguments 1 to argc - 1 (argument 1 is the image file).
ParseResult ParseOptions(int argc, char** argv);

} // namespace tarvik15
