// The UEFI program's main function. The application entry takes argc and argv from the shell
// parameters protocol (or the older shell interface) and calls it.
#pragma once
#include "platform/types.h"

int ShellAppMain(uint64_t argc, char16_t** argv);
