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
// What the DOS date and time services answer: the calendar now, or with the dos-clock-stops
// fault the time the run started at, however long it has run.
SimCalendar SimDosCalendarNow(const SimMachine& m);
