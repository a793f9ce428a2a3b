// What the hosted platform keeps on a simulated notebook (sim/board) from run to run: the DOS
// file handles and memory blocks, the UEFI files, file systems, handle buffers and pools, and
// the shell's current directory. It hangs on the machine (SimMachine::platform), made when
// first needed and freed with the machine.
#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/dos_memory.h"
#include "sim/board/board.h"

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
};

// The hosted platform's state on this machine, made on first use.
SimHostState& SimHosted(SimMachine& m);

// The hook a run calls when its program is done (sim/run): closes whatever the program left
// open and counts it in m.run (filesLeftOpen, blocksLeftAllocated).
void SimHostedCloseAll(SimMachine& m);

// Host path of a name in the DOS current directory (the first volume), case-insensitively
// matched; empty when there is no volume.
std::string SimDosPath(SimMachine& m, const char* name, bool* exists);

// The bytes of a DOS memory block at segment:offset, for the DOS file services' far reads and
// writes; a range outside every block ends the run as a fault.
uint8_t* SimDosFarBytes(FarSegment segment, uint16_t offset, uint32_t count);
