// How long the notebook's SPI NOR part takes to erase and program: the typical and the maximum
// figures of the small 25-series parts (512 Kbit to 2 Mbit) that such ECs run from, as one
// descriptor, and the timing profiles built from it (docs/tarvik-sim.md, "Timing profiles of
// real parts", gives the figures' sources). The typical profile is the notebook's default.
//
//     SimSetPartTiming(m.config, SimPartMaximum);  // --part-timing max
//     uint32_t us = SimChipEraseMicroseconds(m.config);
#pragma once
#include <cstdint>
#include <string>

enum SimPartTiming : uint8_t {
    SimPartTypical = 0,      // "typical": the datasheets' typical figures (the default)
    SimPartMaximum = 1,      // "max": their maximum figures
    SimPartTwiceMaximum = 2, // "2max": twice the maximum, the margin the programs must keep
};

// The busy times of one profile, each as the EC model's knob of the same name takes it.
struct SimPartFigures {
    // 0x01, the whole part: by part size, 64, 128, 192 and 256 KB.
    uint32_t chipEraseMicroseconds[4];
    // 0x05: the EC's 1 KB sector lies in one 4 KB sector of the part, which it erases.
    uint32_t sectorEraseMicroseconds;
    // After the byte that fills a 256-byte page: the part's page program.
    uint32_t pageProgramMicroseconds;
};

// The one descriptor of the parts' figures: typical and maximum; twice the maximum is derived.
constexpr SimPartFigures kSimPartTypical = {{400000, 600000, 700000, 800000}, 40000, 700};
constexpr SimPartFigures kSimPartMaximum = {{4000000, 4000000, 4000000, 4000000}, 400000, 5000};

SimPartFigures SimPartFiguresOf(SimPartTiming profile);
// Index of a part size in chipEraseMicroseconds (64 KB and any unknown size: 0).
unsigned SimPartSizeIndex(uint32_t flashKb);

// "typical", "max", "2max".
const char* SimPartTimingName(SimPartTiming profile);
bool SimParsePartTiming(const std::string& name, SimPartTiming* profile);
