// What the files of the simulated notebook share among themselves, beyond its API
// (sim/board/machine.h): the trace's one recorder, the fate taking effect and the screen's
// moments.
#pragma once
#include <cstdint>

#include "sim/board/board.h"

// Appends one entry to the trace, merging a read into the last one when it repeats it.
void SimRecord(SimMachine& m, const SimTraceEntry& entry);
// The EC model's event sink: each event into the trace.
void SimRecordEcEvent(void* context, const SimEcEvent* event);

// Moves the virtual clock on, ending the run in progress when the machine's fate falls due or
// its time budget runs out. `ecWorks`: let the EC work through the time first (waits); a port
// access lets the EC catch up itself right after.
void SimAdvanceClock(SimMachine& m, uint64_t microseconds, bool ecWorks);

// The EC's fate takes effect: the clock moves on to it, the machine is off or restarting.
void SimTakeFate(SimMachine& m);
bool SimFateDue(const SimMachine& m, uint64_t at);

// Takes the screen at each moment that has come by `now` (see SimScreenMoment).
void SimCheckMoments(SimMachine& m, uint64_t now);
