// The machine's I/O ports through IN and OUT, the same instructions in real mode and in long
// mode. It is the only file of the real DOS and UEFI builds that touches ports, so that a build
// with a simulated EC can replace it alone.
#include "platform/port.h"

uint8_t PortRead8(uint16_t port) {
    uint8_t value;
    asm volatile("inb %w1, %b0" : "=a"(value) : "Nd"(port));
    return value;
}

void PortWrite8(uint16_t port, uint8_t value) {
    asm volatile("outb %b0, %w1" : : "a"(value), "Nd"(port));
}

void PortWrite16(uint16_t port, uint16_t value) {
    asm volatile("outw %w0, %w1" : : "a"(value), "Nd"(port));
}

void PortWrite32(uint16_t port, uint32_t value) {
    asm volatile("outl %0, %w1" : : "a"(value), "Nd"(port));
}
