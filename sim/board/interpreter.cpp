// The simulated notebook's command interpreter: the lines a program runs are recorded, not
// carried out.
#include "sim/board/board_private.h"

bool SimInterpreterRuns(SimMachine& m, const char* commandLine) {
    m.commandsRun.push_back(commandLine);
    SimHostEvent(m, SimHostCommandRun, (uint32_t)(m.commandsRun.size() - 1), 0);
    // The tool itself is not simulated: the interpreter starts and the line is recorded.
    return !m.config.faults.execFails;
}
