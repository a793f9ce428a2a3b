// tarvik15's entry: the start-up code hands over the arguments and returns the result to DOS
// as the errorlevel.
#include "dos/updater/run_update.h"
#include "platform/dos_entry.h"

int DosProgramMain(int argc, char** argv) {
    return tarvik15::RunUpdate(argc, argv);
}
