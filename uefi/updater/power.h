// The end of a tarvik64 run: end flash access, count down, and ask the EC to switch the
// machine off (or arm its automatic power-on first, or reset it by its watchdog).
#pragma once
#include "platform/types.h"

namespace tarvik64 {

// With /v a power-off request goes out already when this many seconds are left: vPro machines
// take a few seconds to act on it.
constexpr uint8_t kVproEarlySeconds = 4;

// How many times the burn-in loop has flashed this notebook (FlashTimes.TXT), set when /br
// counts the run; 0 otherwise. The countdown line shows it with /br.
extern uint64_t gFlashCount;

// Ends flash access (0xFE, or 0xFC n for the watchdog reset) and carries out
// gOptions.powerAction with its countdown. Returns when the machine did not go off.
void RunPowerAction();
// 0x97, 0x00, seconds on the data port 0x62, each after waiting for IBF clear on 0x66: the EC
// powers the machine on again that long after the next power-off.
void EcPowerCommand(uint8_t seconds);
// 0x95 on 0x66 after waiting for IBF clear.
void EcPowerOffRequest();

} // namespace tarvik64
