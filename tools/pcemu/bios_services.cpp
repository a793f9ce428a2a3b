// The BIOS of the emulated PC: the cursor functions of the video service (10h) on page 0 of
// colour text mode 3, the 15h wait and the 16h key read with scripted keys.
#include "tools/pcemu/pc_impl.h"

namespace pcemu {

namespace {

enum { kColumns = 80, kRows = 25, kBlankCell = 0x0720 };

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

void Pc::Impl::ConsoleWrite(const std::string& text) {
    unsigned column = Read8(kBiosData + kBdaCursor), row = Read8(kBiosData + kBdaCursor + 1);
    auto cell = [](unsigned c, unsigned r) { return kVideoLinear + (r * kColumns + c) * 2; };
    for (char c : text) {
        if (c == '\r') {
            column = 0;
        } else if (c == '\n') {
            row++;
        } else if (c == '\b') {
            column = column > 0 ? column - 1 : 0;
        } else if (c == 7) {
        } else {
            Write8(cell(column, row), (uint8_t)c);
            if (++column >= kColumns) {
                column = 0;
                row++;
            }
        }
        if (row >= kRows) { // the new bottom row takes the attribute of the cursor's cell
            row = kRows - 1;
            uint8_t attribute = Read8(cell(column, row) + 1);
            for (unsigned r = 0; r + 1 < kRows; r++) {
                for (unsigned col = 0; col < kColumns; col++) {
                    Write16(cell(col, r), Read16(cell(col, r + 1)));
                }
            }
            for (unsigned col = 0; col < kColumns; col++) {
                Write16(cell(col, kRows - 1), (uint16_t)(attribute << 8 | ' '));
            }
        }
    }
    Write8(kBiosData + kBdaCursor, (uint8_t)column);
    Write8(kBiosData + kBdaCursor + 1, (uint8_t)row);
}

void Pc::Impl::Int10() {
    uint8_t function = AH();
    uint32_t bx = Reg(UC_X86_REG_BX), cx = Reg(UC_X86_REG_CX), dx = Reg(UC_X86_REG_DX);
    Trace("INT 10h AX=%04X BX=%04X CX=%04X DX=%04X", Reg(UC_X86_REG_AX), bx, cx, dx);
    if ((function == 0x02 || function == 0x03) && (bx >> 8) != 0) {
        Refuse("INT 10h AH=" + Hex(function, 2) + "h on video page " + Hex(bx >> 8, 2) + "h");
        return;
    }
    switch (function) {
    case 0x01: // cursor shape: start line in CH, end line in CL
        Write8(kBiosData + kBdaCursorShape, (uint8_t)cx);
        Write8(kBiosData + kBdaCursorShape + 1, (uint8_t)(cx >> 8));
        return;
    case 0x02: // cursor position: row in DH, column in DL, from 0
        if ((dx >> 8) >= kRows || (dx & 0xFF) >= kColumns) {
            Refuse("INT 10h AH=02h to row " + std::to_string(dx >> 8) + ", column " +
                   std::to_string(dx & 0xFF) + " (off the 80 x 25 screen)");
            return;
        }
        Write8(kBiosData + kBdaCursor, (uint8_t)dx);
        Write8(kBiosData + kBdaCursor + 1, (uint8_t)(dx >> 8));
        return;
    case 0x03:
        SetReg(UC_X86_REG_DX,
               (uint32_t)(Read8(kBiosData + kBdaCursor + 1) << 8 | Read8(kBiosData + kBdaCursor)));
        SetReg(UC_X86_REG_CX, (uint32_t)(Read8(kBiosData + kBdaCursorShape + 1) << 8 |
                                         Read8(kBiosData + kBdaCursorShape)));
        return;
    default:
        Refuse("INT 10h AH=" + Hex(function, 2) + "h");
        return;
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
    CheckBoard();
}

void Pc::Impl::Int16() {
    Trace("INT 16h AX=%04X", Reg(UC_X86_REG_AX));
    if (AH() != 0x00) {
        Refuse("INT 16h AH=" + Hex(AH(), 2) + "h");
        return;
    }
    uint16_t key = 0;
    if (!board->TakeKey(&key)) {
        Stop(Ending::OutOfKeys, "the program waits for a key (INT 16h at " + Where() +
                                    ") and no scripted key is left");
        return;
    }
    SetReg(UC_X86_REG_AX, key);
    CheckBoard();
}

} // namespace pcemu
