/*
 * Turns the virtual clock into a date and time: the configured start becomes seconds since 1970,
 * the elapsed seconds are added, and the sum is split back into calendar fields.
 */
#include "sim/board/calendar.h"

namespace {

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // January and February count towards the year before, so a leap day comes last in its year and
    // shifts no later month.
    y -= m <= 2;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    unsigned yoe = (unsigned)(y - era * 400);
    unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01, era is 4, doy 306 and doe 135080: 584388 + 135080 - 719468 = 0.
    return era * 146097 + (int64_t)doe - 719468;
}

void CivilFromDays(int64_t z, int64_t* y, unsigned* m, unsigned* d) {
    z += 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    unsigned doe = (unsigned)(z - era * 146097);
    unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t year = (int64_t)yoe + era * 400;
    unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months run from March as 0, so 10 and 11 are January and February of the following year.
    unsigned mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp < 10 ? mp + 3 : mp - 9;
    *y = year + (*m <= 2);
}

} // namespace

SimCalendar SimCalendarNow(const SimMachine& m) {
    return SimCalendarAt(m, m.now);
}

SimCalendar SimCalendarAt(const SimMachine& m, uint64_t microseconds) {
    const SimDate& s = m.config.startDate;
    int64_t start =
        DaysFromCivil(s.year, s.month, s.day) * 86400 + s.hour * 3600 + s.minute * 60 + s.second;
    // Part seconds are dropped: 1999999 microseconds add 1 second.
    int64_t t = start + (int64_t)(microseconds / 1000000u);
    int64_t days = t / 86400;
    int64_t rest = t % 86400;
    int64_t year;
    unsigned month, day;
    CivilFromDays(days, &year, &month, &day);
    return {(uint16_t)year,
            (uint8_t)month,
            (uint8_t)day,
            (uint8_t)(rest / 3600),
            (uint8_t)(rest / 60 % 60),
            (uint8_t)(rest % 60)};
}

SimCalendar SimDosCalendarNow(const SimMachine& m) {
    return m.config.faults.dosClockStops ? SimCalendarAt(m, m.run.startTime) : SimCalendarNow(m);
}
