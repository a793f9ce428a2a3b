/*
 * Runs a body on the simulated machine and aborts with the machine's failure text unless it
 * returned.
 */
#include "tests/fuzz/fuzz_support.h"

int FuzzRun(SimMachine& m, int (*body)(void* context), void* context) {
    int code = SimRunCustom(m, body, context);
    if (m.run.end != SimEndReturned) {
        std::fprintf(stderr, "fuzz: the run ended without returning: %s\n", m.run.failure.c_str());
        std::abort();
    }
    return code;
}
