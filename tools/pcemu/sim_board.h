// The simulated notebook as the board of the emulated PC: the ports of its EC, 8042, 8259 and
// PCI configuration mechanism, its virtual clock, keyboard script, standard output, command
// interpreter, disk faults and memory knobs, all through the hosted platform so that a run of
// the real tarvik15.com and a run of its host build see the same machine.
#pragma once

#include <string>
#include <vector>

#include "sim/machine.h"
#include "tools/pcemu/pc.h"

namespace pcemu {

// Runs `comPath` with `args` (argv[0] first) on the machine, as SimRunDos runs the host build:
// same start of the run (power-on or boot), same trace, same end of the run. Returns the
// program's exit status, or kSimNoExitCode when the run ended otherwise (m.run.end and
// m.run.failure say why; a service or port this PC does not model ends it as SimEndFault).
int RunComOnMachine(SimMachine& m, const std::string& comPath, const std::vector<std::string>& args,
                    const PcOptions& options);

} // namespace pcemu
