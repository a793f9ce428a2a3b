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

// Moves the virtual clock on; false when that ended the run in progress (the machine's fate
// fell due, or its time budget ran out). `ecWorks`: let the EC work through the time first
// (waits); a port access lets the EC catch up itself right after.
bool SimAdvanceClock(SimMachine& m, uint64_t microseconds, bool ecWorks);

// The run in progress ends as `end` (m.run.end, m.run.failure = why); answers false, for the
// board's accesses and waits to pass on.
bool SimRunOver(SimMachine& m, SimRunEnd end, const char* why);

// The EC's fate takes effect: the clock moves on to it, the machine is off or restarting.
void SimTakeFate(SimMachine& m);
bool SimFateDue(const SimMachine& m, uint64_t at);

// Takes the screen at each moment that has come by `now` (see SimScreenMoment).
void SimCheckMoments(SimMachine& m, uint64_t now);
