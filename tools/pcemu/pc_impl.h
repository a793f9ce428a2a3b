// Inside the emulated PC: the CPU, the memory map and the services, shared by pc.cpp,
// bios_services.cpp and dos_services.cpp.
#pragma once

#include <unicorn/unicorn.h>

#include <string>
#include <vector>

#include "tools/pcemu/pc.h"

namespace pcemu {

std::string Hex(uint32_t value, int digits);

// The memory map. A .COM gets all of conventional memory from its PSP up, as under DOS.
enum : uint32_t {
    kIretStubSegment = 0x0070, // every vector of the IVT points at an IRET here
    kEnvironmentSegment = 0x0F00,
    kPspSegment = 0x1000,
    kMemoryTopSegment = 0xA000, // 640 KB
    kVideoLinear = 0xB8000,
    kVideoBytes = 0x8000,
    kBiosData = 0x400,
};

// BIOS data area offsets from 0x400 that the video service keeps up to date.
enum : uint32_t {
    kBdaVideoMode = 0x49,
    kBdaColumns = 0x4A,
    kBdaCursor = 0x50,      // page 0: column, row (0-based)
    kBdaCursorShape = 0x60, // end line, start line
    kBdaPage = 0x62,
    kBdaRows = 0x84, // rows - 1
};

enum { kFirstFileHandle = 5, kHandleCount = 20 };

struct MemoryBlock {
    uint16_t segment;    // first paragraph the program may use
    uint16_t paragraphs; // its size
};

struct Pc::Impl {
    uc_engine* uc = nullptr;
    Board* board = nullptr;
    PcOptions options;
    bool stopped = false;
    uint64_t quietBlocks = 0; // blocks run since the board last moved on (CheckBoard)
    RunResult result;
    std::vector<Cell> startScreen; // empty: blank
    uint8_t startColumn = 1, startRow = 1, startCursorStart = 6, startCursorEnd = 7;
    std::vector<MemoryBlock> blocks; // owned by the program, in address order
    std::vector<int> handles;        // DOS handle -> host fd, -1 = free

    // Registers, flags, memory.
    uint32_t Reg(int reg) const;
    void SetReg(int reg, uint32_t value);
    uint8_t AH() const { return (uint8_t)(Reg(UC_X86_REG_AX) >> 8); }
    uint8_t AL() const { return (uint8_t)Reg(UC_X86_REG_AX); }
    void SetCarry(bool carry);
    void SetZero(bool zero);
    uint8_t Read8(uint32_t linear) const;
    void Write8(uint32_t linear, uint8_t value);
    uint16_t Read16(uint32_t linear) const;
    void Write16(uint32_t linear, uint16_t value);
    void ReadBytes(uint32_t linear, void* bytes, size_t count) const;
    void WriteBytes(uint32_t linear, const void* bytes, size_t count);
    // A string at segment:offset ending with `terminator` (at most `limit` bytes).
    std::string ReadString(uint16_t segment, uint16_t offset, char terminator,
                           size_t limit = 256) const;
    static uint32_t Linear(uint16_t segment, uint16_t offset) {
        return ((uint32_t)segment << 4) + offset;
    }
    std::string Where() const; // CS:IP of the instruction after the current one

    void Stop(Ending ending, const std::string& message, int exitStatus = 0);
    // Stops the run: the program asked for something this PC does not model.
    void Refuse(const std::string& what);
    void Trace(const char* format, ...) const;
    // After a port access, a wait or a key read: stops the run when the board has ended it, and
    // starts the count of quiet blocks anew.
    void CheckBoard();

    void InitBios();
    // Standard output on the console: the BIOS teletype at the cursor (CR, LF, BS, BEL; the
    // screen scrolls below row 25).
    void ConsoleWrite(const std::string& text);
    void Int10();
    void Int15();
    void Int16();
    void Int21();

    // Memory blocks and files (dos_services.cpp).
    void CloseAllFiles();
};

} // namespace pcemu
