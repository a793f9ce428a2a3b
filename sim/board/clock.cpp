// The simulated notebook's virtual clock: the EC works on while the host waits, the machine's
// fate takes effect when it falls due, and a run ends when its time budget runs out.
#include <cstdio>
#include <cstdlib>

#include "sim/board/board_private.h"

void SimTakeFate(SimMachine& m) {
    if (m.now < m.ec.fateTime) {
        m.now = m.ec.fateTime;
    }
    m.fateReached = true;
    SimHostEvent(m, SimHostFateTaken, m.ec.fate, 0);
}

bool SimFateDue(const SimMachine& m, uint64_t at) {
    return m.ec.fate != SimFateRunning && at >= m.ec.fateTime;
}

bool SimRunOver(SimMachine& m, SimRunEnd end, const char* why) {
    m.run.end = end;
    m.run.failure = why;
    return false;
}

void SimLeaveRun(SimMachine& m) {
    if (m.inRun && m.endRun != nullptr) {
        m.endRun(m.runContext);
    }
    std::fprintf(stderr, "tarvik sim: %s (outside a run)\n", m.run.failure.c_str());
    std::abort();
}

void SimEndRun(SimMachine& m, SimRunEnd end, const char* why) {
    SimRunOver(m, end, why);
    SimLeaveRun(m);
}

bool SimAdvanceClock(SimMachine& m, uint64_t microseconds, bool ecWorks) {
    uint64_t target = m.now + microseconds;
    bool inRun = m.inRun;
    if (ecWorks && inRun) {
        SimCheckMoments(m, target); // the screen stays as it is while the program waits
    }
    // The EC works on while the host waits: it takes bytes, finishes erases, powers off.
    if (ecWorks && m.powered) {
        SimEcAdvance(&m.ec, target);
    }
    if (SimFateDue(m, target) && inRun) {
        SimTakeFate(m);
        return SimRunOver(m, SimEndMachineOff, "the machine went off under the program");
    }
    if (inRun && target - m.run.startTime > m.config.maxVirtualMicroseconds) {
        m.now = m.run.startTime + m.config.maxVirtualMicroseconds;
        return SimRunOver(m, SimEndTimeBudget, "the run used up its virtual time budget");
    }
    m.now = target;
    return true;
}

bool SimBoardAdvance(SimMachine& m, uint64_t microseconds) {
    return SimAdvanceClock(m, microseconds, true);
}

void SimAdvance(SimMachine& m, uint64_t microseconds) {
    if (!SimBoardAdvance(m, microseconds)) {
        SimLeaveRun(m);
    }
}
