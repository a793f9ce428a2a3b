// Running a program on the simulated notebook (sim/board/machine.h): the run starts the
// machine as needed, makes it the current one, calls the program, catches the run's end (a
// budget used up, the machine going off, a hang or a fault the platform saw) and closes what
// the program left open. SimRunDos and SimRunUefi run the two programs' entries.
//
//     SimMachine m;
//     m.config.keys = "y";
//     int rc = SimRunUefi(m, {"tarvik64", "NEW.BIN", "/c5"});
//     // m.run.end, m.run.failure, m.flash, m.trace ...
#pragma once
#include <string>
#include <vector>

#include "sim/board/machine.h"

enum { kSimNoExitCode = -1 }; // what the run functions answer when the program did not return

// Runs the DOS program's DosProgramMain / the UEFI program's ShellAppMain on the machine with
// these arguments (args[0] is the program name) and answers its exit code, or kSimNoExitCode
// when the run ended otherwise (see m.run.end and m.run.failure).
int SimRunDos(SimMachine& m, const std::vector<std::string>& args);
int SimRunUefi(SimMachine& m, const std::vector<std::string>& args);

// Runs `program` as if it were one of the programs (for tests of the platform and the
// machine themselves): the same run start, budget, fate and end handling.
int SimRunCustom(SimMachine& m, int (*program)(void* context), void* context);
