// The image target's own DOS memory (dos_memory_fake.cpp).
#pragma once
#include "platform/dos_memory.h"

enum { kFakeDosBlocks = 8 };

// The bytes of a block, to fill and check it without a call per byte.
uint8_t* FakeDosBlockMemory(FarSegment segment);
// Frees every block left (after an input that stopped half-way).
void FakeDosFreeAll();
