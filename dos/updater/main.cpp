// Start-up proof of the DOS runtime: each argument on its own line of standard output, and
// the argument count as the exit status.
#include "platform/dos_console.h"
#include "platform/dos_entry.h"

int DosProgramMain(int argc, char** argv) {
    for (int i = 0; i < argc; i++) {
        DosStdoutWrite(argv[i]);
        DosStdoutWrite("\r\n");
    }
    return argc;
}
