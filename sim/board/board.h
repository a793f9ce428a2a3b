// What the platforms over the simulated notebook use of it beyond its public API
// (sim/board/machine.h): the current machine, the virtual clock with its budget, port routing,
// the keyboard and command interpreter, events and the end of a run. The hosted platform
// (platform/hosted) calls them on behalf of the program it serves, pcemu on behalf of the
// emulated PC; the board knows no program and no platform.
//
// The board's accesses and waits come in two forms. SimBoardPortRead8, SimBoardAdvance, ...
// answer false when they ended the run in progress (m.run.end and m.run.failure say why: the
// machine went off, a budget ran out, the program waits for a key that cannot come) and leave
// the run to their caller, which must not go on with the program: pcemu stops its CPU, which
// a jump must not cross. SimPortRead8, SimAdvance, ... leave the run themselves (SimLeaveRun),
// as the hosted platform wants: they are safe to call only where no C++ object with a
// destructor lives in a hosted frame.
#pragma once
#include <cstdint>

#include "sim/board/machine.h"

// The current machine, powered on if it is not yet; a platform call without one is a test
// harness error and aborts.
SimMachine& SimNeed();

bool SimBoardAdvance(SimMachine& m, uint64_t microseconds);
bool SimBoardPortRead8(SimMachine& m, uint16_t port, uint8_t* value);
bool SimBoardPortWrite(SimMachine& m, uint16_t port, uint32_t value, uint8_t width);
// INT 16h's key read: the script's next key (BIOS scan code and character, SimDosKeyFor),
// Escape once the script ran out; it ends the run when the wait could never end on a real
// machine (IRQ1 masked, the keyboard interface or its scanning off; config.strictKeyboard) or
// the program keeps reading after the script ran out.
bool SimBoardDosKey(SimMachine& m, uint16_t* key);

// Advances the virtual clock, ending the run when the machine's fate falls due or the time
// budget runs out.
void SimAdvance(SimMachine& m, uint64_t microseconds);
uint8_t SimPortRead8(SimMachine& m, uint16_t port);
void SimPortWrite(SimMachine& m, uint16_t port, uint32_t value, uint8_t width);

// Ends the current run: never returns inside a run (outside one it aborts). `why` is copied.
[[noreturn]] void SimEndRun(SimMachine& m, SimRunEnd end, const char* why);
// Leaves the run in progress, whose end m.run already holds (a SimBoard... access answered
// false), by the run's jump (SimMachine::endRun); outside a run it aborts.
[[noreturn]] void SimLeaveRun(SimMachine& m);

void SimHostEvent(SimMachine& m, SimHostEventKind kind, uint32_t value, uint32_t arg);

// Counts one allocation of the run against the failure knob; false when it is to fail.
bool SimAllocationAllowed(SimMachine& m, uint64_t bytes);

// The command interpreter runs `commandLine` (m.commandsRun, a host event); false when it
// cannot be started (the exec-fails fault).
bool SimInterpreterRuns(SimMachine& m, const char* commandLine);
