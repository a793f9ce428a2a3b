// The simulated notebook as the board of the emulated PC: the ports of its EC, 8042, 8259 and
// PCI configuration mechanism, its virtual clock, keyboard script, standard output, command
// interpreter, disk faults and memory knobs, through the board's API (sim/board/board.h) that
// the hosted platform uses too, so that a run of the real tarvik15.com and a run of its host
// build see the same machine.
#pragma once

#include <string>

#include "tools/pcemu/pc.h"

namespace pcemu {

// The .COM that the simulated notebook's DOS program runs from now on: each SimRunDos (which
// calls DosProgramMain) runs it on the emulated PC with its arguments. A service or port this
// PC does not model ends the run as SimEndFault, a run past the wall-clock bound as
// SimEndHang; the board's own endings (budgets, the machine going off) stay as they are.
void SetComToRun(const std::string& comPath, const PcOptions& options);

} // namespace pcemu
