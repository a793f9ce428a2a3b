// The text screen of real DOS: colour text mode 3, page 0, whose cells (character, attribute)
// lie in video memory at B800h; the cursor, its shape and the keyboard through the BIOS.
#include "platform/dos/real_mode.h"
#include "platform/dos_console.h"
#include "platform/text_cells.h"

namespace {

const uint16_t kTextVideoSegment = 0xB800;
const uint16_t kCellBytes = 2;
const uint16_t kCellCount = kScreenColumns * kScreenRows;

const uint8_t kBiosVideo = 0x10;
const uint8_t kVideoSetCursorType = 0x01; // CH start line, CL end line
const uint8_t kVideoSetCursor = 0x02;     // BH page, DH row, DL column (from 0)
const uint8_t kVideoReadCursor = 0x03;    // BH page; DH row, DL column
const uint8_t kBiosKeyboard = 0x16;
const uint8_t kKeyboardReadKey = 0x00; // AH scan code, AL character
const uint8_t kDosWriteHandle = 0x40;  // BX handle, CX count, DS:DX data
const uint16_t kStandardOutput = 1;

uint16_t Cell(uint8_t character, uint8_t attribute) {
    return (uint16_t)(((uint16_t)attribute << 8) | character);
}

} // namespace

void TextCellWrite(uint16_t index, uint8_t character, uint8_t attribute) {
    if (index < kCellCount) {
        dos::FarStore16(kTextVideoSegment, (uint16_t)(index * kCellBytes),
                        Cell(character, attribute));
    }
}

void TextCellsScrollUp(uint8_t attribute) {
    const uint16_t rowCells = kScreenColumns;
    dos::FarMoveWordsDown(kTextVideoSegment, 0, rowCells * kCellBytes, kCellCount - rowCells);
    dos::FarFillWords(kTextVideoSegment, (kCellCount - rowCells) * kCellBytes, Cell(' ', attribute),
                      rowCells);
}

void TextCursorRead(uint8_t* column, uint8_t* row) {
    dos::ServiceRegs regs = {(uint16_t)(kVideoReadCursor << 8), 0, 0, 0};
    dos::CallService<kBiosVideo>(&regs);
    *row = (uint8_t)((regs.dx >> 8) + 1);
    *column = (uint8_t)((regs.dx & 0xFF) + 1);
}

void TextCursorMove(uint8_t column, uint8_t row) {
    dos::ServiceRegs regs = {(uint16_t)(kVideoSetCursor << 8), 0, 0,
                             (uint16_t)(((row - 1) << 8) | (uint8_t)(column - 1))};
    dos::CallService<kBiosVideo>(&regs);
}

void DosSetCursorType(uint8_t startLine, uint8_t endLine) {
    dos::ServiceRegs regs = {(uint16_t)(kVideoSetCursorType << 8), 0,
                             (uint16_t)((startLine << 8) | endLine), 0};
    dos::CallService<kBiosVideo>(&regs);
}

uint16_t DosReadKey() {
    dos::ServiceRegs regs = {(uint16_t)(kKeyboardReadKey << 8), 0, 0, 0};
    dos::CallService<kBiosKeyboard>(&regs);
    return regs.ax;
}

void DosStdoutWrite(const char* text) {
    uint16_t length = 0;
    while (text[length] != '\0') {
        length++;
    }
    if (length == 0) {
        return;
    }
    dos::ServiceRegs regs = {(uint16_t)(kDosWriteHandle << 8), kStandardOutput, length,
                             (uint16_t)(uint32_t)text};
    dos::CallDos(&regs);
}
