// The worst-case time of a tarvik15 run on the simulated notebook, summed from the parts of
// docs/tarvik15.md "How long a run can take" and the flash commands' table beside it, for one
// case's layout, options, faults and port cost.
#pragma once
#include <cstdint>

#include "sim/board/machine.h"

enum DosPowerAction { DosPowerShutdown, DosPowerColdBoot, DosPowerStay };

struct DosBoundInputs {
    uint32_t portMicroseconds = 1;
    uint32_t flashKb = 64;
    // The part's busy times (the case's timing profile and knobs).
    uint32_t chipEraseMicroseconds = kSimPartTypical.chipEraseMicroseconds[0];
    uint32_t pageProgramMicroseconds = kSimPartTypical.pageProgramMicroseconds;
    bool mode128K = false;      // /f2
    bool signatureLast = false; // /m
    bool readOut = false;       // /r
    bool eraseOnly = false;     // /e
    bool runTool = false;       // /u
    bool skipAcCheck = false;   // /k
    DosPowerAction power = DosPowerStay;
    uint32_t countdownSeconds = 0; // 0 counts 5
    SimFaults faults;
    SimVolumeFaults volumeFaults; // volume 0: the DOS files
    uint32_t failAllocationAt = 0;
};

// How the EC answers the flash commands, by the columns of the flash commands' table.
enum DosEcFaultClass {
    DosEcReady,    // takes every byte (its replies may be wrong, doubled or missing)
    DosEcAbsent,   // 0x62/0x66 read 0xFF and take nothing
    DosEcStuck,    // IBF always set at 0x66
    DosEcObfNever, // takes every byte, never shows a reply
    DosEcStops,    // stops taking bytes partway (stops, resets, stalls)
};

DosEcFaultClass DosFaultClass(const DosBoundInputs& b);

// Program passes that fail before the run ends: 11 for a fault that may fail every pass.
uint32_t DosFailedPasses(const DosBoundInputs& b);

// The bound in virtual microseconds.
uint64_t DosWorstCaseMicroseconds(const DosBoundInputs& b);
