// Port I/O and busy waits on the simulated notebook.
#include "platform/delay.h"
#include "platform/port.h"
#include "sim/board/board.h"

uint8_t PortRead8(uint16_t port) {
    return SimPortRead8(SimNeed(), port);
}

// The last argument is the access width in bits, the one thing that sets the three writes apart.
void PortWrite8(uint16_t port, uint8_t value) {
    SimPortWrite(SimNeed(), port, value, 8);
}

void PortWrite16(uint16_t port, uint16_t value) {
    SimPortWrite(SimNeed(), port, value, 16);
}

void PortWrite32(uint16_t port, uint32_t value) {
    SimPortWrite(SimNeed(), port, value, 32);
}

void DelayMilliseconds(uint32_t milliseconds) {
    SimMachine& m = SimNeed();
    SimHostEvent(m, SimHostDelay, milliseconds * 1000u, 0);
    // Multiplied in 64 bits: 5,000,000 ms is 5,000,000,000 microseconds, more than 32 bits hold.
    SimAdvance(m, (uint64_t)milliseconds * 1000u);
}

void StallMicroseconds(uint32_t microseconds) {
    SimMachine& m = SimNeed();
    SimHostEvent(m, SimHostDelay, microseconds, 0);
    SimAdvance(m, microseconds);
}
