// The figures of the report, each taken from real runs of the two programs on the simulated
// notebook (or, for the memory, of the shipped tarvik15.com on the emulated PC).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sim/board/machine.h"

// Port accesses per payload byte of one bulk loop: every status read counts towards the data
// access that follows it.
struct LoopFigure {
    std::string name;
    uint64_t payloadBytes = 0;
    uint64_t accesses = 0;
};

// A whole update of one layout, its virtual time and the lower bound computed for the layout;
// `shapeAsComputed` when the run exchanged exactly the bytes, waits and stalls of the bound.
struct UpdateFigure {
    std::string layout;
    bool readyEc = true;
    bool flashHoldsImage = false;
    bool shapeAsComputed = false;
    uint64_t virtualMicroseconds = 0;
    uint64_t boundMicroseconds = 0;
};

// Conventional memory of tarvik15.com in one mode: its own block, and the most its allocated
// blocks held at once, arena headers included.
struct MemoryFigure {
    std::string mode;
    bool measured = false;
    uint64_t programBytes = 0;
    uint64_t peakBlockBytes = 0;
};

// The part's busy time or the EC's pause that a survival figure varies.
enum SurvivalKnob {
    SurviveChipErase,   // --chip-erase-us
    SurviveSectorErase, // --sector-erase-us (tarvik64 /g)
    SurvivePageProgram, // --page-program-us
    SurvivePause,       // stall-at (the middle of the first programming pass), stall-us
};

// The largest value of one knob that an update of one layout survives: the run ends with the
// image in the flash (success) and the EC alive. `reachedCap` when it survived the largest
// value tried, eight times the reference; `measured` is false when not even the typical part
// survived.
struct SurvivalFigure {
    std::string program, layout;
    SurvivalKnob knob = SurviveChipErase;
    bool measured = false;
    bool reachedCap = false;
    uint32_t survivedMicroseconds = 0;
    uint32_t referenceMicroseconds = 0; // the parts' maximum; for a pause 2 s
};

// Firmware-like bytes of `size` with the markers the default notebook takes without a question.
std::vector<uint8_t> BenchImage(uint32_t size, uint32_t seed);
// A ready EC: it erases and programs as fast as the bytes come.
void MakeReadyEc(SimConfig* c);

// A scratch directory, removed with what it holds.
struct ScratchDir {
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    std::string path;
};

// Runs "tarvik15 NEW.BIN ARGS..." / "tarvik64 NEW.BIN ARGS..." on `m` with `image` as NEW.BIN in
// a scratch volume; the program's exit code (-1 when the volume could not be made), the host
// time of the run itself in `wallSeconds`.
int BenchRunDos(SimMachine& m, const std::vector<uint8_t>& image,
                const std::vector<std::string>& args, double* wallSeconds = nullptr);
int BenchRunUefi(SimMachine& m, const std::vector<uint8_t>& image,
                 const std::vector<std::string>& args, double* wallSeconds = nullptr);

// survival.cpp: every layout's figures, `parallel` figures measured at a time.
std::vector<SurvivalFigure> SurvivalFigures(int parallel);

// tarvik64 (uefi_figures.cpp): write, update, blank check and verify over a 256 KB part, the
// /r read-out; the full update of every layout; the median wall time of a 256 KB update.
std::vector<LoopFigure> UefiLoopFigures();
std::vector<UpdateFigure> UefiUpdateFigures(bool readyEc);
double UefiUpdateWallSeconds(int runs);

// tarvik15 (dos_figures.cpp): the program and verify passes of a 128 KB update, the /r
// read-out; the full update of every layout; the median wall time of a 128 KB update.
std::vector<LoopFigure> DosLoopFigures();
std::vector<UpdateFigure> DosUpdateFigures(bool readyEc);
double DosUpdateWallSeconds(int runs);

// tarvik15.com's memory (dos_memory.cpp): every mode is run under `pcemu --trace-services`,
// all at once; Start launches them, Finish collects their figures.
struct MemoryRuns;
MemoryRuns* StartMemoryRuns(const std::string& outDir);
std::vector<MemoryFigure> FinishMemoryRuns(MemoryRuns* runs);
