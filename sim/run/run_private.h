// What the run's files share: one program run on the machine.
#pragma once
#include "sim/board/machine.h"

// Runs body(context) as the program of a run on the machine (sim/run/run.h) and answers its
// exit code, or kSimNoExitCode when the run ended otherwise. `dos`: a run of the DOS program
// (its screen is the one the moments look at).
int SimRunProgram(SimMachine& m, int (*body)(void* context), void* context, bool dos);
