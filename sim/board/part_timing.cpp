// The part timing profiles of the simulated notebook (sim/board/part_timing.h).
#include "sim/board/part_timing.h"

#include "sim/board/machine.h"

namespace {

struct ProfileName {
    SimPartTiming profile;
    const char* name;
};
const ProfileName kProfileNames[] = {
    {SimPartTypical, "typical"},
    {SimPartMaximum, "max"},
    {SimPartTwiceMaximum, "2max"},
};

} // namespace

// Anything but typical starts from a copy of the maximum figures, so the doubling leaves the
// constant alone. For twice the maximum, 4000000, 400000 and 5000 become 8000000, 800000 and 10000
// microseconds.
SimPartFigures SimPartFiguresOf(SimPartTiming profile) {
    if (profile == SimPartTypical) {
        return kSimPartTypical;
    }
    SimPartFigures f = kSimPartMaximum;
    if (profile == SimPartTwiceMaximum) {
        for (uint32_t& us : f.chipEraseMicroseconds) {
            us *= 2;
        }
        f.sectorEraseMicroseconds *= 2;
        f.pageProgramMicroseconds *= 2;
    }
    return f;
}

unsigned SimPartSizeIndex(uint32_t flashKb) {
    switch (flashKb) {
    case 128:
        return 1;
    case 192:
        return 2;
    case 256:
        return 3;
    default:
        return 0;
    }
}

const char* SimPartTimingName(SimPartTiming profile) {
    for (const ProfileName& p : kProfileNames) {
        if (p.profile == profile) {
            return p.name;
        }
    }
    return "?";
}

// The match is exact, case included; with an unknown name *profile keeps its old value.
bool SimParsePartTiming(const std::string& name, SimPartTiming* profile) {
    for (const ProfileName& p : kProfileNames) {
        if (name == p.name) {
            *profile = p.profile;
            return true;
        }
    }
    return false;
}

// An explicit time in the config wins over the profile. Otherwise the part size picks it: typical
// at 192 KB takes index 2, 700000 microseconds.
uint32_t SimChipEraseMicroseconds(const SimConfig& config) {
    if (config.chipEraseMicroseconds != kSimChipEraseBySize) {
        return config.chipEraseMicroseconds;
    }
    return SimPartFiguresOf(config.partTiming)
        .chipEraseMicroseconds[SimPartSizeIndex(config.flashKb)];
}

void SimSetPartTiming(SimConfig& config, SimPartTiming profile) {
    SimPartFigures f = SimPartFiguresOf(profile);
    config.partTiming = profile;
    // Drops an explicit chip erase time set earlier. The time is then looked up at each query, so
    // flashKb may still change after this call, while the sector and page figures are copied now.
    config.chipEraseMicroseconds = kSimChipEraseBySize;
    config.sectorEraseMicroseconds = f.sectorEraseMicroseconds;
    config.pageProgramMicroseconds = f.pageProgramMicroseconds;
}
