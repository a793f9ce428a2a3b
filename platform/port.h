// x86 I/O port access. On DOS and UEFI these are IN/OUT instructions; hosted, they reach the
// simulated notebook.
#pragma once
#include "platform/types.h"

uint8_t PortRead8(uint16_t port);
void PortWrite8(uint16_t port, uint8_t value);
// The PCI configuration mechanism at 0xCF8/0xCFC needs 16- and 32-bit writes.
void PortWrite16(uint16_t port, uint16_t value);
void PortWrite32(uint16_t port, uint32_t value);
