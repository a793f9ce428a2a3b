// The BIOS of the emulated PC: the colour text video service (10h) on page 0 of mode 3, the
// 15h wait and the 16h keyboard with scripted keys.
#include "tools/pcemu/pc_impl.h"

namespace pcemu {

namespace {

enum { kColumns = 80, kRows = 25, kBlankCell = 0x0720 };

uint32_t CellLinear(unsigned column, unsigned row) {
    return kVideoLinear + (row * kColumns + column) * 2;
}

} // namespace

void Pc::Impl::InitBios() {
    // Every vector points at an IRET, so that a program which chains to an old vector finds
    // something; Unicorn itself never dispatches through the table.
    for (uint32_t vector = 0; vector < 256; vector++) {
        Write16(vector * 4, 0x0000);
        Write16(vector * 4 + 2, kIretStubSegment);
    }
    Write8(Linear(kIretStubSegment, 0), 0xCF);
    Write8(kBiosData + kBdaVideoMode, 3);
    Write16(kBiosData + kBdaColumns, kColumns);
    Write16(kBiosData + kBdaCursor, 0);
    Write16(kBiosData + kBdaCursorShape, 0x0607);
    Write8(kBiosData + kBdaPage, 0);
    Write8(kBiosData + kBdaRows, kRows - 1);
    for (unsigned i = 0; i < kColumns * kRows; i++) {
        Write16(kVideoLinear + i * 2, kBlankCell);
    }
}

void Pc::Impl::Int10() {
    uint8_t function = AH();
    uint32_t bx = Reg(UC_X86_REG_BX), cx = Reg(UC_X86_REG_CX), dx = Reg(UC_X86_REG_DX);
    uint8_t page = (uint8_t)(bx >> 8);
    uint8_t column = Read8(kBiosData + kBdaCursor), row = Read8(kBiosData + kBdaCursor + 1);
    Trace("INT 10h AX=%04X BX=%04X CX=%04X DX=%04X", Reg(UC_X86_REG_AX), bx, cx, dx);
    switch (function) {
    case 0x00: // set mode: only the colour text mode the program runs in
        if ((AL() & 0x7F) != 3) {
            Refuse("INT 10h AH=00h video mode " + Hex(AL() & 0x7F, 2) + "h");
            return;
        }
        if ((AL() & 0x80) == 0) {
            for (unsigned i = 0; i < kColumns * kRows; i++) {
                Write16(kVideoLinear + i * 2, kBlankCell);
            }
        }
        Write16(kBiosData + kBdaCursor, 0);
        return;
    case 0x01:
        Write16(kBiosData + kBdaCursorShape, (uint16_t)cx);
        return;
    case 0x02:
    case 0x03:
    case 0x08:
    case 0x09:
    case 0x0A:
        if (page != 0) {
            Refuse("INT 10h AH=" + Hex(function, 2) + "h on video page " + Hex(page, 2));
            return;
        }
        break;
    case 0x06: // scroll a window up (AL rows, 0 = clear) or down
    case 0x07: {
        unsigned lines = AL();
        unsigned top = (cx >> 8) & 0xFF, left = cx & 0xFF, bottom = (dx >> 8) & 0xFF,
                 right = dx & 0xFF;
        if (bottom >= kRows) {
            bottom = kRows - 1;
        }
        if (right >= kColumns) {
            right = kColumns - 1;
        }
        uint16_t blank = (uint16_t)(((bx >> 8) & 0xFF) << 8 | ' ');
        unsigned height = bottom >= top ? bottom - top + 1 : 0;
        if (lines == 0 || lines > height) {
            lines = height;
        }
        for (unsigned i = 0; i < height; i++) {
            unsigned r = function == 0x06 ? top + i : bottom - i;
            for (unsigned c = left; c <= right; c++) {
                uint16_t cell = blank;
                if (i + lines < height) {
                    unsigned from = function == 0x06 ? r + lines : r - lines;
                    cell = Read16(CellLinear(c, from));
                }
                Write16(CellLinear(c, r), cell);
            }
        }
        return;
    }
    case 0x0E: { // teletype on page 0
        uint8_t c = AL();
        if (c == '\r') {
            column = 0;
        } else if (c == '\n') {
            row++;
        } else if (c == '\b') {
            column = column > 0 ? column - 1 : 0;
        } else if (c == 7) {
        } else {
            Write8(CellLinear(column, row), c);
            if (++column >= kColumns) {
                column = 0;
                row++;
            }
        }
        if (row >= kRows) {
            row = kRows - 1;
            for (unsigned i = 0; i + 1 < kRows; i++) {
                for (unsigned col = 0; col < kColumns; col++) {
                    Write16(CellLinear(col, i), Read16(CellLinear(col, i + 1)));
                }
            }
            uint16_t attribute = Read8(CellLinear(0, kRows - 1) + 1);
            for (unsigned col = 0; col < kColumns; col++) {
                Write16(CellLinear(col, kRows - 1), (uint16_t)(attribute << 8 | ' '));
            }
        }
        Write8(kBiosData + kBdaCursor, column);
        Write8(kBiosData + kBdaCursor + 1, row);
        return;
    }
    case 0x0F:
        SetReg(UC_X86_REG_AX, (kColumns << 8) | 3);
        SetReg(UC_X86_REG_BX, bx & 0x00FF);
        return;
    case 0x10:
        if (AL() == 0x03) { // blink or 16 background colours
            blinkEnabled = (bx & 0xFF) != 0;
            return;
        }
        Refuse("INT 10h AX=10" + Hex(AL(), 2) + "h");
        return;
    default:
        Refuse("INT 10h AH=" + Hex(function, 2) + "h");
        return;
    }

    switch (function) {
    case 0x02:
        Write8(kBiosData + kBdaCursor, (uint8_t)dx);
        Write8(kBiosData + kBdaCursor + 1, (uint8_t)(dx >> 8));
        return;
    case 0x03:
        SetReg(UC_X86_REG_DX, (uint32_t)(row << 8 | column));
        SetReg(UC_X86_REG_CX, Read16(kBiosData + kBdaCursorShape));
        return;
    case 0x08:
        SetReg(UC_X86_REG_AX, Read16(CellLinear(column, row)));
        return;
    default: { // 09h character and attribute, 0Ah character only, CX times from the cursor
        unsigned at = row * kColumns + column;
        for (unsigned i = 0; i < cx && at + i < kColumns * kRows; i++) {
            Write8(kVideoLinear + (at + i) * 2, AL());
            if (function == 0x09) {
                Write8(kVideoLinear + (at + i) * 2 + 1, (uint8_t)bx);
            }
        }
        return;
    }
    }
}

void Pc::Impl::Int15() {
    Trace("INT 15h AX=%04X CX=%04X DX=%04X", Reg(UC_X86_REG_AX), Reg(UC_X86_REG_CX),
          Reg(UC_X86_REG_DX));
    if (AH() != 0x86) {
        Refuse("INT 15h AH=" + Hex(AH(), 2) + "h");
        return;
    }
    uint32_t microseconds = Reg(UC_X86_REG_CX) << 16 | Reg(UC_X86_REG_DX);
    board->Delay(microseconds);
    SetCarry(false);
}

void Pc::Impl::Int16() {
    uint8_t function = AH();
    Trace("INT 16h AX=%04X", Reg(UC_X86_REG_AX));
    uint16_t key = 0;
    switch (function) {
    case 0x00:
    case 0x10:
        if (!board->TakeKey(&key)) {
            Stop(Ending::OutOfKeys, "the program waits for a key (INT 16h at " + Where() +
                                        ") and no scripted key is left");
            return;
        }
        SetReg(UC_X86_REG_AX, key);
        return;
    case 0x01:
    case 0x11:
        if (board->PeekKey(&key)) {
            SetReg(UC_X86_REG_AX, key);
            SetZero(false);
        } else {
            SetZero(true);
        }
        return;
    case 0x02:
        SetReg(UC_X86_REG_AX, Reg(UC_X86_REG_AX) & 0xFF00); // no shift keys held
        return;
    default:
        Refuse("INT 16h AH=" + Hex(function, 2) + "h");
        return;
    }
}

} // namespace pcemu
