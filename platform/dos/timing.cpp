// Waits through the BIOS (INT 15h AH=86h) and the DOS calendar clock (INT 21h AH=2Ah/2Ch).
#include "platform/delay.h"
#include "platform/dos/real_mode.h"
#include "platform/dos_clock.h"

namespace {

const uint8_t kBiosSystemServices = 0x15;
const uint8_t kBiosWait = 0x86; // CX:DX microseconds
const uint8_t kDosGetDate = 0x2A;
const uint8_t kDosGetTime = 0x2C;

// Long waits go to the BIOS in pieces of a minute: the product stays far from 32-bit overflow.
const uint32_t kLongestWaitMilliseconds = 60000;

void BiosWait(uint32_t microseconds) {
    dos::ServiceRegs regs = {(uint16_t)(kBiosWait << 8), 0, (uint16_t)(microseconds >> 16),
                             (uint16_t)microseconds};
    dos::CallService<kBiosSystemServices>(&regs);
}

void ReadDate(DosDateTime* now) {
    dos::ServiceRegs regs = {(uint16_t)(kDosGetDate << 8), 0, 0, 0};
    dos::CallDos(&regs);
    now->year = regs.cx;
    now->month = (uint8_t)(regs.dx >> 8);
    now->day = (uint8_t)regs.dx;
}

void ReadTime(DosDateTime* now) {
    dos::ServiceRegs regs = {(uint16_t)(kDosGetTime << 8), 0, 0, 0};
    dos::CallDos(&regs);
    now->hour = (uint8_t)(regs.cx >> 8);
    now->minute = (uint8_t)regs.cx;
    now->second = (uint8_t)(regs.dx >> 8);
}

} // namespace

void StallMicroseconds(uint32_t microseconds) {
    if (microseconds != 0) {
        BiosWait(microseconds);
    }
}

void DelayMilliseconds(uint32_t milliseconds) {
    while (milliseconds != 0) {
        uint32_t piece =
            milliseconds < kLongestWaitMilliseconds ? milliseconds : kLongestWaitMilliseconds;
        BiosWait(piece * 1000);
        milliseconds -= piece;
    }
}

void DosGetDateTime(DosDateTime* now) {
    // Date, time, date again: a read across midnight must not pair the old date with the new
    // day's time, which would put the seconds clock back by a day. The second time read then
    // belongs to the second date.
    DosDateTime before;
    ReadDate(&before);
    ReadTime(now);
    ReadDate(now);
    if (now->day != before.day || now->month != before.month || now->year != before.year) {
        ReadTime(now);
    }
}
