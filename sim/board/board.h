// What the platforms over the simulated notebook use of it beyond its public API
// (sim/board/machine.h): the current machine, the virtual clock with its budget, port routing,
// events and the end of a run. The hosted platform (platform/hosted) calls them on behalf of
// the program it serves; the board knows no program and no platform.
#pragma once
#include <cstdint>

#include "sim/board/machine.h"

// The current machine, powered on if it is not yet; a platform call without one is a test
// harness error and aborts.
SimMachine& SimNeed();

// Advances the virtual clock, ending the run when the machine's fate falls due or the time
// budget runs out. Safe to call only where no C++ object with a destructor lives in a hosted
// frame (the run may end by the run's jump, SimMachine::endRun).
void SimAdvance(SimMachine& m, uint64_t microseconds);
// Ends the current run: never returns inside a run. `why` is copied.
[[noreturn]] void SimEndRun(SimMachine& m, SimRunEnd end, const char* why);
void SimHostEvent(SimMachine& m, SimHostEventKind kind, uint32_t value, uint32_t arg);

uint8_t SimPortRead8(SimMachine& m, uint16_t port);
void SimPortWrite(SimMachine& m, uint16_t port, uint32_t value, uint8_t width);

// Counts one allocation of the run against the failure knob; false when it is to fail.
bool SimAllocationAllowed(SimMachine& m, uint64_t bytes);
