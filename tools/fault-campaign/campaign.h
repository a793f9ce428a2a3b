// The fault campaign: every flow of both programs against every fault the simulated notebook
// can produce, each run judged by the same rules: no success unless the flash holds the image
// (or, for a read-out, the file holds the flash), an end within the worst case the program's
// docs compute for that fault, nothing left open or allocated, the screen and the keyboard
// controller given back, and the EC left in a stated state.
//
// campaign.txt is the one table of cases; main.cpp reads it, expands its lists into single
// cases, hands each to its program's runner (dos_cases.cpp, uefi_cases.cpp) on each runner
// asked for, and prints the table of outcomes and the figure line.
#pragma once

#include <string>
#include <vector>

// One run: a row of campaign.txt with its lists expanded.
struct CampaignCase {
    std::string program;              // "dos" or "uefi"
    std::string flow;                 // a flow the program's runner knows, e.g. "update-64k"
    std::vector<std::string> faults;  // tarvik-sim fault knobs, "NAME" or "NAME=VALUE"; empty: none
    std::vector<std::string> runners; // where it runs: "host", and "pcemu" / "qemu"
    bool mustUpdate = false;          // the row says "survives": the update must succeed, the EC
                                      // end alive
    std::string name;                 // "program flow fault+fault", unique in the campaign
    int line = 0;                     // of campaign.txt
};

// What one run of a case did, and what the campaign concluded about it.
struct CampaignOutcome {
    std::string runner;          // "host", "pcemu" or "qemu"
    std::string ending;          // how the run ended, e.g. "exit 3", "machine off", "cold boot"
    std::string ecState;         // e.g. "normal", "flash erased, ec dead"
    bool claimedSuccess = false; // the success status or message
    bool imageHeld = false;      // the flash equals the expected image (a read-out: the file
                                 // equals the flash)
    bool falseSuccess = false;   // claimed success without imageHeld
    bool hung = false;           // the run did not end by itself (a budget, a wait without end)
    bool overTime = false;       // virtualSeconds > boundSeconds
    int leaks = 0;               // files left open, blocks left allocated, cursor or colours
                                 // not restored, the keyboard controller left disabled
    bool stateStated = false;    // the EC ended in one of the states the program's docs state
    bool updateFailed = false;   // a case that must update did not: no success with the image
    bool ecDead = false;         // the EC is dead at the end (the notebook will not start)
    double virtualSeconds = 0;
    double boundSeconds = 0; // the documented worst case for this case's fault and layout
    std::string problem;     // empty when every check held; else what failed
};

// Runs case `c` on `runner` and fills `out`. False when the runner does not run this case
// (a runner the program has no build for); a run that went wrong still answers true, with
// out->problem saying what.
bool RunDosCase(const CampaignCase& c, const std::string& runner, CampaignOutcome* out);
bool RunUefiCase(const CampaignCase& c, const std::string& runner, CampaignOutcome* out);
