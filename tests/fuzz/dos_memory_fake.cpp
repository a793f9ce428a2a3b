// A DOS platform of its own for the image target, linked instead of the simulated notebook's:
// memory blocks of exactly the size asked for, each on the heap (so AddressSanitizer sees a
// step past one), and a far access outside its block stops the fuzzer at once. The screen
// calls only need somewhere to go. It is many times faster than the notebook's memory map,
// which matters for a buffer of 32 KB scanned per input.
#include <cstring>

#include "platform/dos_console.h"
#include "platform/dos_memory.h"
#include "platform/text_cells.h"
#include "tests/fuzz/dos_memory_fake.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

struct Block {
    uint8_t* memory;
    uint32_t bytes;
};
Block blocks[kFakeDosBlocks];

uint8_t cells[80 * 25 * 2];
uint8_t cursorColumn = 1;
uint8_t cursorRow = 1;

uint8_t* At(FarSegment segment, uint16_t offset) {
    FuzzCheck(segment >= 1 && segment <= kFakeDosBlocks && blocks[segment - 1].memory != nullptr,
              "far access to a segment that is no block");
    const Block& b = blocks[segment - 1];
    FuzzCheck(offset < b.bytes, "far access past the end of its block");
    return b.memory + offset;
}

} // namespace

uint8_t* FakeDosBlockMemory(FarSegment segment) {
    return At(segment, 0);
}

void FakeDosFreeAll() {
    for (Block& b : blocks) {
        delete[] b.memory;
        b = Block{};
    }
}

FarSegment DosAllocateBlock(uint32_t bytes) {
    FuzzCheck(bytes != 0 && bytes <= 65536, "a block of 0 or more than 64 KB asked for");
    for (uint16_t i = 0; i < kFakeDosBlocks; i++) {
        if (blocks[i].memory == nullptr) {
            blocks[i].memory = new uint8_t[bytes];
            std::memset(blocks[i].memory, 0xCC, bytes);
            blocks[i].bytes = bytes;
            return (FarSegment)(i + 1);
        }
    }
    return 0;
}

void DosFreeBlock(FarSegment segment) {
    FuzzCheck(segment >= 1 && segment <= kFakeDosBlocks && blocks[segment - 1].memory != nullptr,
              "freeing a segment that is no block");
    delete[] blocks[segment - 1].memory;
    blocks[segment - 1] = Block{};
}

uint8_t FarRead8(FarSegment segment, uint16_t offset) {
    return *At(segment, offset);
}

void FarWrite8(FarSegment segment, uint16_t offset, uint8_t value) {
    *At(segment, offset) = value;
}

void FarFill(FarSegment segment, uint16_t offset, uint8_t value, uint32_t count) {
    for (uint32_t i = 0; i < count; i++) {
        *At(segment, (uint16_t)(offset + i)) = value;
    }
}

void TextCellWrite(uint16_t index, uint8_t character, uint8_t attribute) {
    FuzzCheck(index < 80 * 25, "text cell outside the screen");
    cells[index * 2] = character;
    cells[index * 2 + 1] = attribute;
}

void TextCellsScrollUp(uint8_t) {}

void TextCursorRead(uint8_t* column, uint8_t* row) {
    *column = cursorColumn;
    *row = cursorRow;
}

void TextCursorMove(uint8_t column, uint8_t row) {
    cursorColumn = column;
    cursorRow = row;
}

void DosSetCursorType(uint8_t, uint8_t) {}

uint16_t DosReadKey() {
    FuzzFail("the image rules read a key");
}

void DosStdoutWrite(const char*) {}
