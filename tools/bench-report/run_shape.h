// The shape of a whole program run against a ready EC: what it exchanged with the EC and the
// keyboard controller, the waits it let run out and its own stalls. A run's virtual time cannot
// be shorter than what its shape costs, and for each layout the protocol fixes the shape, so
// the lower bound of an update is computed from the layout alone and a run is checked against
// it (tests/update_bound_test.cpp).
#pragma once
#include <cstdint>

#include "sim/board/machine.h"

struct RunShape {
    // Bytes moved through a handshake: written to a data or command port, or read from a data
    // port. Each costs at least one status read and the access itself.
    uint64_t handshakeBytes = 0;
    // Accesses that need no handshake: the interrupt masks, the chipset's configuration writes.
    uint64_t plainAccesses = 0;
    // Waits that read the status the whole poll limit because nothing was pending; each is
    // followed by the access it guarded.
    uint64_t runOutWaits = 0;
    // The program's own delays and stalls, in microseconds.
    uint64_t stallMicroseconds = 0;
    // The EC's busy time that no handshake of the host can hide (an erase the program waits
    // for, the pages the part programs), in microseconds; 0 on a ready EC.
    uint64_t busyMicroseconds = 0;
};

// Which ports a program talks through and how long its waits may poll.
struct PortPlan {
    uint16_t ecData, ecCommand;
    uint32_t pollLimit;
};

// The shape of the run recorded in `m.trace`; `busyMicroseconds` stays 0.
RunShape MeasureShape(const SimMachine& m, const PortPlan& plan);

// The same bytes, plain accesses, run-out waits and stalls (the busy time is not traced).
bool SameShape(const RunShape& a, const RunShape& b);

// The least virtual time a run of this shape takes, in microseconds: two accesses per
// handshake byte, one per plain access, the pollLimit - 1 further status reads of each wait
// that runs out, the stalls and the busy time.
uint64_t ShapeMicroseconds(const RunShape& shape, const PortPlan& plan,
                           uint64_t accessMicroseconds);

// ---- tarvik64 --------------------------------------------------------------------------------

PortPlan UefiPlan();

// "tarvik64 NEW.BIN /y /p" with an image of `blocks` 64 KB blocks on a part of `partKb`
// (64-256), the EC answering `projectBytes` and `versionBytes` (both with their '$') and
// choosing the update pass when `updatePass`. `config` gives the EC's busy times (all 0 for a
// ready EC).
RunShape UefiUpdateShape(uint32_t blocks, uint32_t partKb, bool updatePass,
                         const SimConfig& config);

// ---- tarvik15 --------------------------------------------------------------------------------

PortPlan DosPlan();

// "tarvik15 NEW.BIN [/f2] [/m] /p" with an image of `banks` 64 KB banks (1 or 2), the EC
// answering `config`'s project and version.
RunShape DosUpdateShape(uint32_t banks, bool signatureLast, const SimConfig& config);
