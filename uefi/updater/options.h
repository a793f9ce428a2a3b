// tarvik64's command line: the one option record and the parser that fills it.
#pragma once
#include "platform/types.h"
#include "uefi/ecflash/flash_ops.h"

namespace tarvik64 {

enum PowerAction : uint8_t {
    Shutdown = 0,
    ColdBoot = 1,
    Stay = 2,
    WatchdogReset = 3,
};

enum AutoloadMode : uint8_t {
    AutoloadLeave = 0,
    AutoloadDisable = 1,
    AutoloadOn = 2,
    AutoloadOff = 3,
};

// Set to all zeros at start; romSizeCode then comes from the EC and ParseOptions may change any
// field. The port pair chosen by /o lives in gEcPortPair (uefi/ecflash/ec_port.h).
struct UpdateOptions {
    PowerAction powerAction;
    bool vproWait;             // /v: extra power-off requests and waits at the end
    AutoloadMode autoloadMode; // /ad /an /af
    bool dumpRom;              // /r: read the flash out instead of updating it
    uint8_t countdownSeconds;  // 0 to 9, the digit of /c, /h, /w
    RomSizeCode romSizeCode;
    bool forceProject;   // /y: no project-name check
    bool burnInSetup;    // /bi: write the burn-in scripts instead of updating
    bool countFlashes;   // /br: count this run in the flash counter file
    bool reserveGsensor; // /g: keep the G-sensor data at the end of block 2
    bool skipAcCheck;    // /k
};
extern UpdateOptions gOptions;

// Reads argv[2] to argv[argc - 1] into gOptions; /o selects its port pair at once and /ah prints
// the help list. Nonzero when every option read was accepted, 0 when one was rejected or the help
// list was printed.
int ParseOptions(uint64_t argc, char16_t** argv);

// The option list that /ah prints.
void PrintHelpList();

} // namespace tarvik64
