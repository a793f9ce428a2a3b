// A first program for the UEFI build: shows the arguments the shell passed, one per line.
#include "platform/uefi_console.h"
#include "platform/uefi_entry.h"

int ShellAppMain(uint64_t argc, char16_t** argv) {
    for (uint64_t i = 0; i < argc; i++) {
        UefiPrint(u"argv[%d]=%s\n", static_cast<int>(i), argv[i]);
    }
    return 0;
}
