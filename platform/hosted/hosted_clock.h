// The calendar of the simulated notebook: its start date plus the virtual time.
#pragma once
#include <cstdint>

#include "sim/board/machine.h"

struct SimCalendar {
    uint16_t year;
    uint8_t month, day, hour, minute, second;
};

SimCalendar SimCalendarNow(const SimMachine& m);
// The calendar at a given virtual time.
SimCalendar SimCalendarAt(const SimMachine& m, uint64_t microseconds);
