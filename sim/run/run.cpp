// A program run on the simulated notebook: its start, the jump point that a run's end comes
// back to, and what is closed after it.
#include "sim/run/run.h"

#include <csetjmp>

#include "platform/text_cells.h"
#include "sim/board/host.h"
#include "sim/run/run_private.h"

// Defined in platform/hosted: closes what a run left open.
void SimHostedCloseAll(SimMachine& m);

int SimRunProgram(SimMachine& m, int (*body)(void*), void* context, bool dos) {
    SimBoardRunStarts(m);
    if (!m.host) {
        m.host = std::make_unique<SimHostState>();
    }
    m.run.dos = dos;
    if (m.bricked) {
        m.run.end = SimEndBricked;
        m.run.failure = "the notebook does not switch on: its EC did not start from its flash";
        return kSimNoExitCode;
    }
    SimMachine* previous = SimCurrent();
    SimSetCurrent(&m);
    TextConsoleRestart();
    m.host->inRun = true;
    volatile int code = kSimNoExitCode;
    if (setjmp(m.host->jump) == 0) {
        int result = body(context);
        code = result;
        m.run.end = SimEndReturned;
        m.run.exitCode = result;
    }
    m.host->inRun = false;
    SimBoardRunEnds(m);
    SimHostedCloseAll(m);
    SimSetCurrent(previous);
    return code;
}

namespace {

struct Custom {
    int (*program)(void*);
    void* context;
};

int RunCustomBody(void* context) {
    Custom* c = static_cast<Custom*>(context);
    return c->program(c->context);
}

} // namespace

int SimRunCustom(SimMachine& m, int (*program)(void* context), void* context) {
    Custom c = {program, context};
    return SimRunProgram(m, RunCustomBody, &c, false);
}
