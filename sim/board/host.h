// What the hosted platform (platform/hosted) uses of the simulated notebook beyond the public
// machine API: the current machine, the virtual clock with its budget, port routing, events
// and the end of a run.
#pragma once
#include <csetjmp>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "sim/board/machine.h"

struct UefiFile;       // platform/hosted/hosted_uefi_file.cpp
struct UefiFileSystem; // platform/hosted/hosted_uefi_file.cpp

struct SimDosFile {
    int fd = -1;
    std::string hostPath;
};

struct SimDosBlock {
    uint32_t bytes = 0;
    std::vector<uint8_t> memory;
};

struct SimHostState {
    bool inRun = false;
    std::jmp_buf jump;
    // DOS
    std::map<int, SimDosFile> dosFiles;        // handle -> file
    std::map<uint32_t, SimDosBlock> dosBlocks; // first linear address -> block
    uint32_t dosBlockBytes = 0;
    // The block the last far access fell in, and its first linear address: the scans go
    // through a block a byte at a time, and a map lookup per byte cost more than the scan.
    // Null whenever dosBlocks changes.
    SimDosBlock* lastFarBlock = nullptr;
    uint32_t lastFarStart = 0;
    // UEFI
    std::set<UefiFile*> uefiFiles;
    std::vector<UefiFileSystem*> fileSystems; // one per volume, built per run
    std::set<void*> handleBuffers;
    std::map<void*, uint64_t> pools;
    std::u16string curDir;
    // A DOS screen that lives elsewhere during the run (the emulated PC's video memory):
    // copies it into the machine's cells, counting a change in screenChanges, before the
    // screen is looked at for a moment.
    void (*refreshDosScreen)(void* context) = nullptr;
    void* refreshContext = nullptr;
};

// The current machine; a platform call without one is a test harness error and aborts.
SimMachine& SimNeed();

// Advances the virtual clock, ending the run when the machine's fate falls due or the time
// budget runs out. Safe to call only where no C++ object with a destructor lives in a hosted
// frame (the run may end by longjmp).
void SimAdvance(SimMachine& m, uint64_t microseconds);
// Ends the current run: never returns inside a run. `why` is copied.
[[noreturn]] void SimEndRun(SimMachine& m, SimRunEnd end, const char* why);
void SimHostEvent(SimMachine& m, SimHostEventKind kind, uint32_t value, uint32_t arg);

uint8_t SimPortRead8(SimMachine& m, uint16_t port);
void SimPortWrite(SimMachine& m, uint16_t port, uint32_t value, uint8_t width);

// Counts one allocation of the run against the failure knob; false when it is to fail.
bool SimAllocationAllowed(SimMachine& m, uint64_t bytes);

// Host path of a name in the DOS current directory (the first volume), case-insensitively
// matched; empty when there is no volume.
std::string SimDosPath(SimMachine& m, const char* name, bool* exists);
