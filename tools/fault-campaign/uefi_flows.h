// The flows of tarvik64 in the fault campaign (uefi_flows.cpp) and the pieces of the host runner
// (uefi_cases.cpp) that the QEMU runner (uefi_qemu.cpp) shares, so that both lay out the same
// notebook and judge a run by the same rules.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sim/run/run.h"
#include "tools/fault-campaign/campaign.h"

enum UefiFlowKind : uint8_t {
    UefiFlowFlash,       // an update: erase, blank check, programming pass, verify, power action
    UefiFlowReadout,     // /r
    UefiFlowBurnInSetup, // /bi: the four files, then the restart
};

enum UefiFlowPower : uint8_t {
    UefiPowerStay,     // /p
    UefiPowerShutdown, // none, /hn
    UefiPowerColdBoot, // /cn
    UefiPowerWatchdog, // /wn
};

// What a flow adds to its command line and its notebook.
enum : uint8_t {
    kFlowReserve = 1, // /g
    kFlowCounter = 2, // /br, with FlashTimes.TXT holding 41 before
    kFlowVpro = 4,    // /v
};

struct UefiFlow {
    const char* name;
    UefiFlowKind kind;
    uint32_t flashKb;
    uint32_t imageBytes; // NEW.BIN; 0 for none
    int f0Reply;         // nonzero: the update pass
    uint8_t flags;
    UefiFlowPower power;
    uint8_t seconds;     // the power option's digit
    uint32_t portUs;     // virtual microseconds per port access
    const char* options; // after the image name, separated by blanks
    bool reserve() const { return (flags & kFlowReserve) != 0; }
    bool counter() const { return (flags & kFlowCounter) != 0; }
    bool vpro() const { return (flags & kFlowVpro) != 0; }
};

const UefiFlow* FindUefiFlow(const std::string& name);

// Lays out the notebook of case `c` in `root` (FS0:) and on `m`, with the case's faults
// applied; the program's arguments in *args (args[0] the program name).
bool UefiPrepareCase(const CampaignCase& c, const UefiFlow& flow, const std::string& root,
                     SimMachine* m, std::vector<std::string>* args, std::string* error);
// Runs tarvik64 with `args` (args[0] the program name) on the machine, as SimRunUefi does, and
// answers the virtual time the run ended: when the program returned (a power request it
// outlived still takes the machine's clock on to its fate), else when the machine went off
// under it or the run was stopped.
uint64_t UefiRunProgram(SimMachine& m, const std::vector<std::string>& args);
// Fills `out` from the machine after the run that ended at `endedAt`, and FS0: in `root`;
// with `mustUpdate` (the row says survives) a run that did not update is a failed check.
void UefiJudgeCase(const UefiFlow& flow, const SimMachine& m, uint64_t endedAt,
                   const std::string& root, bool mustUpdate, CampaignOutcome* out);
// The worst case of the flow's run on this notebook, in virtual microseconds.
uint64_t UefiBoundMicroseconds(const UefiFlow& flow, const SimConfig& config);

bool RunUefiCaseInQemu(const CampaignCase& c, const UefiFlow& flow, CampaignOutcome* out);
