// Runs a command line through the command interpreter (COMSPEC /C ...), INT 21h AH=4Bh.
#pragma once
#include "platform/types.h"

// Returns 0 when the interpreter ran, nonzero when it could not be started.
int DosRunCommand(const char* commandLine);
