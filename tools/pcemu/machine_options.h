// The machine options of a DOS run on the simulated notebook (EC identity, flash, faults, keys,
// files) and the outputs after it (screen, standard output, flash, trace, EC byte stream).
#pragma once

#include <cstdio>
#include <string>

#include "sim/machine.h"

namespace pcemu {

struct MachineOutputs {
    std::string screenPath;   // SimDosScreenDump
    std::string stdoutPath;   // everything written to standard output
    std::string flashPath;    // the flash after the run
    std::string tracePath;    // every port access and event
    std::string ecStreamPath; // the bytes written to the EC, "C:xx D:xx ..."
};

// Parses the option at argv[0] (and its value); answers how many arguments it used, 0 when
// argv[0] is no machine option, -1 on a bad value (with `error`).
int ParseMachineOption(int argc, char** argv, SimConfig* config, MachineOutputs* outputs,
                       std::string* error);
void PrintMachineOptions(std::FILE* out);

bool WriteMachineOutputs(const SimMachine& m, const MachineOutputs& outputs, std::string* error);

// The tool's exit status: the program's own, or 124 when the run ended otherwise (a budget,
// the machine going off, a hang, a service the PC does not model; the reason is printed).
int ExitStatusOf(const SimMachine& m, int status);

} // namespace pcemu
