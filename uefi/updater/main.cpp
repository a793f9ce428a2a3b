// tarvik64's main function, called by the application entry with the shell's command line.
#include "platform/uefi_entry.h"
#include "uefi/updater/startup.h"

int ShellAppMain(uint64_t argc, char16_t** argv) {
    return tarvik64::RunTarvik64(argc, argv);
}
