// The emulated PC: a 386 in real mode (Unicorn) with 640 KB of conventional memory, text video
// memory at B800h, the DOS and BIOS services a .COM program of this project calls, and I/O ports
// that lead to a Board (the simulated notebook). Anything the program asks for that is not
// modelled here stops the run with a message instead of answering something plausible.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pcemu {

struct DateTime {
    uint16_t year;
    uint8_t month, day, hour, minute, second;
};

// DOS file operations that a board may make fail, as a disk error would.
enum class FileOp { Open, Create, Read, Write, Length };

// What stands behind the PC's ports, clock, keyboard, disk and memory.
class Board {
  public:
    virtual ~Board() = default;
    // False when the board has nothing at that port for that access; the run then stops.
    virtual bool PortRead(uint16_t port, int size, uint32_t* value) = 0;
    virtual bool PortWrite(uint16_t port, int size, uint32_t value) = 0;
    // True once the board has ended the run itself (a budget, the machine going off).
    virtual bool RunOver(std::string* why) = 0;
    virtual void Delay(uint32_t microseconds) = 0;
    virtual DateTime Now() = 0;
    // Scripted keys: scan code in the high byte, character in the low byte. False when the
    // script is used up (a program waiting for a key then could wait forever).
    virtual bool TakeKey(uint16_t* key) = 0;
    // Text the program wrote to handle 1 (standard output) or 2 (standard error); true when
    // DOS shows it on the screen, false when the handle is redirected.
    virtual bool StandardOutput(int handle, const std::string& text) = 0;
    // The command line a DOS program runs through COMSPEC /C; false when the interpreter
    // cannot be started.
    virtual bool RunCommand(const std::string& commandLine) = 0;
    virtual bool FileFails(FileOp op) = 0;
    // How many of `count` bytes a read or write moves: all of them unless the board's volume
    // gives up part-way.
    virtual uint16_t TransferBytes(FileOp, uint16_t count) { return count; }
    // Called for every memory block request with the bytes it asks for (paragraphs x 16); true
    // when this one is to be refused.
    virtual bool AllocationFails(uint32_t bytes) = 0;
    // What all memory blocks may take together, at most.
    virtual uint32_t FreeMemoryBytes() = 0;
};

enum class Ending {
    Exited,     // INT 21h AH=4Ch
    Refused,    // an INT service or port this PC does not model
    OutOfKeys,  // the program waits for a key and the script has none left
    TimedOut,   // the program ran on without touching the board (or past the wall-clock bound)
    CpuFault,   // an exception, an invalid instruction, a stray memory access
    BoardEnded, // the board ended the run (a budget, the machine switched off)
    LoadFailed, // the .COM could not be read or does not fit
};

struct RunResult {
    Ending ending = Ending::LoadFailed;
    int exitStatus = 0;  // AL of the exit call
    std::string message; // why the run stopped, unless it exited
};

struct PcOptions {
    std::string directory = "."; // the host directory that is the DOS current directory
    // Translation blocks (each at most 512 instructions) the program may run in a row without a
    // port access, a wait or a key read, the calls that move the board's virtual time on and
    // that its budgets bound. A program past it spins on nothing the board could end.
    uint64_t quietBlocks = 1ull << 28;
    double wallSeconds = 0;     // a wall-clock bound of the run as well; 0: none
    std::string stdoutPath;     // handle 1 (and 2) output; empty = the host's stdout
    bool traceServices = false; // log each INT service call on stderr
};

enum { kScreenCells = 80 * 25 };

struct Cell {
    uint8_t character;
    uint8_t attribute;
};

class Pc {
  public:
    Pc(Board* board, const PcOptions& options);
    ~Pc();
    Pc(const Pc&) = delete;
    Pc& operator=(const Pc&) = delete;

    // Loads the .COM, builds its PSP with `args` as the command tail and runs it to its end.
    RunResult Run(const std::string& comPath, const std::vector<std::string>& args);

    // The text screen and BIOS cursor (1-based) the next run starts with; by default a blank
    // screen in light grey on black with the cursor at the top left.
    void SetScreen(const std::vector<Cell>& cells, uint8_t column, uint8_t row, uint8_t cursorStart,
                   uint8_t cursorEnd);

    // The text screen as the program left it (B800h, page 0), and the BIOS cursor (1-based)
    // and cursor shape (scan lines).
    std::vector<Cell> Screen() const;
    void Cursor(uint8_t* column, uint8_t* row) const;
    void CursorShape(uint8_t* startLine, uint8_t* endLine) const;

    struct Impl;

  private:
    Impl* impl_;
};

const char* EndingName(Ending ending);

} // namespace pcemu
