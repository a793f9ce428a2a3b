// The DOS calendar clock (INT 21h AH=2Ah date, AH=2Ch time), in whole seconds.
#pragma once
#include "platform/types.h"

struct DosDateTime {
    uint16_t year; // 1980-2099
    uint8_t month; // 1-12
    uint8_t day;   // 1-31
    uint8_t hour;
    uint8_t minute;
    uint8_t second;
};

void DosGetDateTime(DosDateTime* now);
