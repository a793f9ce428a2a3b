// A program run on the simulated notebook: its start, the jump point that a run's end comes
// back to, and what is closed after it.
#include "sim/run/run.h"

#include <csetjmp>

#include "platform/hosted/hosted_state.h"
#include "platform/text_cells.h"
#include "sim/run/run_private.h"

namespace {

// The jump point of one run: where a run's end (SimMachine::endRun) comes back to.
struct RunFrame {
    std::jmp_buf jump;
};

void LeaveRun(void* context) {
    std::longjmp(static_cast<RunFrame*>(context)->jump, 1);
}

} // namespace

int SimRunProgram(SimMachine& m, int (*body)(void*), void* context, bool dos) {
    SimBoardRunStarts(m);
    m.run.dos = dos;
    if (m.bricked) {
        m.run.end = SimEndBricked;
        m.run.failure = "the notebook does not switch on: its EC did not start from its flash";
        return kSimNoExitCode;
    }
    SimMachine* previous = SimCurrent();
    SimSetCurrent(&m);
    TextConsoleRestart();
    RunFrame frame;
    m.inRun = true;
    m.endRun = LeaveRun;
    m.runContext = &frame;
    volatile int code = kSimNoExitCode;
    if (setjmp(frame.jump) == 0) {
        int result = body(context);
        code = result;
        m.run.end = SimEndReturned;
        m.run.exitCode = result;
    }
    m.inRun = false;
    m.endRun = nullptr;
    m.runContext = nullptr;
    SimBoardRunEnds(m);
    // What the program left open: the hosted platform's hook.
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
