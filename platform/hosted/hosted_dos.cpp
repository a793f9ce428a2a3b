// The DOS services of the host build: the text cells and BIOS calls, the calendar clock,
// standard output, memory blocks and the command interpreter, on the simulated notebook.
#include <cstdio>
#include <cstring>

#include "platform/dos_clock.h"
#include "platform/dos_console.h"
#include "platform/dos_exec.h"
#include "platform/dos_memory.h"
#include "sim/board/calendar.h"
#include "platform/text_cells.h"
#include "platform/hosted/hosted_state.h"

namespace {

// DOS blocks start here in the simulated conventional memory (paragraph numbers).
const uint32_t kFirstBlockSegment = 0x2000;
// Exclusive limit: a block may end exactly at this paragraph, linear address 0xA0000, where
// conventional memory gives way to video memory.
const uint32_t kLastSegment = 0xA000;

// Copies rows 2 to 25 over rows 1 to 24 in both cell arrays and blanks the bottom row. The ranges
// overlap, hence memmove. The cursor is not touched, so Teletype stays on row 25 after a scroll.
void ScrollUp(SimMachine& m, uint8_t attribute) {
    m.screenChanges++;
    std::memmove(m.dosChars, m.dosChars + 80, 80 * 24);
    std::memmove(m.dosAttributes, m.dosAttributes + 80, 80 * 24);
    std::memset(m.dosChars + 80 * 24, ' ', 80);
    std::memset(m.dosAttributes + 80 * 24, attribute, 80);
}

// INT 10h AH=0Eh, which DOS uses for standard output that is not redirected.
void Teletype(SimMachine& m, char c) {
    // The cursor counts from 1, columns 1 to 80 and rows 1 to 25, and is changed in place through
    // these references.
    uint8_t& column = m.dosCursorColumn;
    uint8_t& row = m.dosCursorRow;
    switch (c) {
    case '\r':
        column = 1;
        return;
    case '\n':
        if (row < 25) {
            row++;
        } else {
            ScrollUp(m, 0x07);
        }
        return;
    case '\b':
        if (column > 1) {
            column--;
        }
        return;
    case '\a':
        return;
    default:
        break;
    }
    // Only the character is stored; the cell keeps the attribute it had. Column 3 of row 2 becomes
    // index 1 * 80 + 2 = 82.
    m.dosChars[(row - 1) * 80 + (column - 1)] = (uint8_t)c;
    m.screenChanges++;
    if (column < 80) {
        column++;
        return;
    }
    // Column 80 wraps at once, so a "\r\n" that follows a full line moves down one more row.
    column = 1;
    if (row < 25) {
        row++;
    } else {
        ScrollUp(m, 0x07);
    }
}

// Finds the block that holds the whole range. upper_bound gives the first block starting after
// `linear`, so the one before it is the only candidate, as blocks do not overlap. The end is
// checked against the bytes asked for, not the rounded paragraphs.
SimDosBlock* FindBlock(SimMachine& m, uint32_t linear, uint32_t count, uint32_t* offset) {
    auto it = SimHosted(m).dosBlocks.upper_bound(linear);
    if (it == SimHosted(m).dosBlocks.begin()) {
        return nullptr;
    }
    --it;
    uint32_t start = it->first;
    if (linear + count > start + it->second.bytes) {
        return nullptr;
    }
    *offset = linear - start;
    return &it->second;
}

// Turns segment:offset into a host pointer that lasts until the block is freed. Any segment inside
// a block will do: 2000:0010 and 2001:0000 both give linear address 0x20010.
uint8_t* FarBytes(SimMachine& m, FarSegment segment, uint16_t offset, uint32_t count) {
    uint32_t linear = (uint32_t)segment * 16u + offset;
    SimHostState& h = SimHosted(m);
    // Shortcut for the block of the last access. `linear` is compared with the start first, so the
    // unsigned subtraction cannot wrap.
    if (h.lastFarBlock != nullptr && linear >= h.lastFarStart &&
        linear - h.lastFarStart + count <= h.lastFarBlock->bytes) {
        return h.lastFarBlock->memory.data() + (linear - h.lastFarStart);
    }
    uint32_t at = 0;
    SimDosBlock* block = FindBlock(m, linear, count, &at);
    if (block == nullptr) {
        char why[128];
        std::snprintf(why, sizeof why, "far access %04X:%04X (+%u) outside every memory block",
                      segment, offset, count);
        // `block` is used unchecked below, so this counts on SimEndRun not returning.
        SimEndRun(m, SimEndFault, why);
    }
    h.lastFarBlock = block;
    h.lastFarStart = linear - at;
    return block->memory.data() + at;
}

} // namespace

// ---- calendar clock ---------------------------------------------------------------------

void DosGetDateTime(DosDateTime* now) {
    SimCalendar c = SimDosCalendarNow(SimNeed());
    now->year = c.year;
    now->month = c.month;
    now->day = c.day;
    now->hour = c.hour;
    now->minute = c.minute;
    now->second = c.second;
}

// ---- text cells and BIOS --------------------------------------------------------------------

void TextCellWrite(uint16_t index, uint8_t character, uint8_t attribute) {
    SimMachine& m = SimNeed();
    if (index >= 80 * 25) {
        SimEndRun(m, SimEndFault, "text cell index outside the 80 x 25 screen");
    }
    m.dosChars[index] = character;
    m.dosAttributes[index] = attribute;
    m.screenChanges++;
}

void TextCellsScrollUp(uint8_t attribute) {
    ScrollUp(SimNeed(), attribute);
}

void TextCursorRead(uint8_t* column, uint8_t* row) {
    SimMachine& m = SimNeed();
    *column = m.dosCursorColumn;
    *row = m.dosCursorRow;
}

// Positions count from 1. One off the screen is ignored, which keeps the cell index Teletype works
// out inside the arrays.
void TextCursorMove(uint8_t column, uint8_t row) {
    SimMachine& m = SimNeed();
    if (column >= 1 && column <= 80 && row >= 1 && row <= 25) {
        m.dosCursorColumn = column;
        m.dosCursorRow = row;
    }
}

void DosSetCursorType(uint8_t startLine, uint8_t endLine) {
    SimMachine& m = SimNeed();
    m.dosCursorStart = startLine;
    m.dosCursorEnd = endLine;
}

// When SimBoardDosKey answers false there is no key to hand back, so the run is left instead.
uint16_t DosReadKey() {
    SimMachine& m = SimNeed();
    uint16_t key = 0;
    if (!SimBoardDosKey(m, &key)) {
        SimLeaveRun(m);
    }
    return key;
}

// The text is collected in dosStdout in both cases; it reaches the screen cells only when output
// is not redirected.
void DosStdoutWrite(const char* text) {
    SimMachine& m = SimNeed();
    m.dosStdout += text;
    if (!m.config.dosStdoutRedirected) {
        for (const char* p = text; *p != '\0'; p++) {
            Teletype(m, *p);
        }
    }
}

// ---- memory -----------------------------------------------------------------------------------

FarSegment DosAllocateBlock(uint32_t bytes) {
    SimMachine& m = SimNeed();
    if (bytes == 0 || bytes > 65536) {
        SimEndRun(m, SimEndFault, "DOS memory block of 0 or more than 65,536 bytes asked for");
    }
    // Refusal is answered with 0, which cannot be a real block because they start at
    // kFirstBlockSegment. The budget counts the bytes asked for, not whole paragraphs.
    if (!SimAllocationAllowed(m, bytes) ||
        SimHosted(m).dosBlockBytes + bytes > m.config.dosFreeMemoryBytes) {
        return 0;
    }
    // First fit in paragraph units above the program.
    uint32_t paragraphs = (bytes + 15) / 16;
    // The map is in address order, so `segment` holds the lowest candidate so far. With 256-byte
    // blocks at 0x2000 and 0x2020, a request for 512 bytes (0x20 paragraphs) moves to 0x2010, does
    // not fit before 0x2020, and ends at 0x2030.
    uint32_t segment = kFirstBlockSegment;
    for (const auto& b : SimHosted(m).dosBlocks) {
        uint32_t start = b.first / 16;
        if (segment + paragraphs <= start) {
            break;
        }
        uint32_t end = start + (b.second.bytes + 15) / 16;
        if (end > segment) {
            segment = end;
        }
    }
    if (segment + paragraphs > kLastSegment) {
        return 0;
    }
    SimDosBlock block;
    block.bytes = bytes;
    // Fresh DOS memory holds whatever was there before: not zero.
    block.memory.assign(bytes, 0xCC);
    SimHosted(m).dosBlocks[segment * 16] = std::move(block);
    SimHosted(m).lastFarBlock = nullptr;
    SimHosted(m).dosBlockBytes += bytes;
    return (FarSegment)segment;
}

// Takes only the segment DosAllocateBlock returned; one from the middle of a block is not found
// and ends the run.
void DosFreeBlock(FarSegment segment) {
    SimMachine& m = SimNeed();
    auto it = SimHosted(m).dosBlocks.find((uint32_t)segment * 16u);
    if (it == SimHosted(m).dosBlocks.end()) {
        SimEndRun(m, SimEndFault, "DosFreeBlock of a segment that is not an allocated block");
    }
    // The size has to be read before the erase, which makes `it` invalid.
    SimHosted(m).dosBlockBytes -= it->second.bytes;
    SimHosted(m).dosBlocks.erase(it);
    SimHosted(m).lastFarBlock = nullptr;
}

uint8_t FarRead8(FarSegment segment, uint16_t offset) {
    return *FarBytes(SimNeed(), segment, offset, 1);
}

void FarWrite8(FarSegment segment, uint16_t offset, uint8_t value) {
    *FarBytes(SimNeed(), segment, offset, 1) = value;
}

// An empty fill returns before the address is looked up, so it is no fault even outside every
// block.
void FarFill(FarSegment segment, uint16_t offset, uint8_t value, uint32_t count) {
    if (count == 0) {
        return;
    }
    std::memset(FarBytes(SimNeed(), segment, offset, count), value, count);
}

uint8_t* SimDosFarBytes(FarSegment segment, uint16_t offset, uint32_t count) {
    return FarBytes(SimNeed(), segment, offset, count);
}

// ---- command interpreter ------------------------------------------------------------------------

int DosRunCommand(const char* commandLine) {
    // The interpreter's yes or no becomes an exit code: 0 for true, 1 for false.
    return SimInterpreterRuns(SimNeed(), commandLine) ? 0 : 1;
}
