// DOSPROBE.COM: the DOS platform without the program, run under DOSBox by dos_smoke.sh. It
// prints its arguments, then one line per service group, "ok <group>" or "FAIL <group>: ...",
// and exits with its argument count.
#include "platform/delay.h"
#include "platform/dos_clock.h"
#include "platform/dos_console.h"
#include "platform/dos_entry.h"
#include "platform/dos_exec.h"
#include "platform/dos_file.h"
#include "platform/dos_memory.h"
#include "platform/format.h"
#include "platform/port.h"
#include "platform/text_cells.h"

extern "C" void* memmove(void* to, const void* from, size_t count);
extern "C" void* memset(void* to, int value, size_t count);

namespace {

const FarSegment kVideo = 0xB800;
const FarSegment kBiosData = 0x0040;
const uint16_t kBiosTicks = 0x006C; // 18.2 per second
// Longer than four 8192-byte reads and not a multiple of 8192, so ProbeFiles' read loop has to end
// on a short read. It is also past 32767, which tests counts that a signed 16-bit value could not
// hold.
const uint16_t kFileBytes = 40000;

// Writes through standard output, not through the DosConsole calls that ProbeScreen tests. The
// formatted text has to fit in 160 bytes.
void Print(const char* format, ...) {
    char text[160];
    va_list args;
    va_start(args, format);
    DosFormat(text, sizeof text, format, args);
    va_end(args);
    DosStdoutWrite(text);
}

// One group's verdict: the first failed check is reported.
struct Group {
    const char* name;
    bool failed;
};

// Latches the group's first failure and stays silent afterwards, but does not stop the probe: the
// caller goes on with its remaining steps. `value` is printed as a number to show what was
// actually seen.
void Check(Group* group, bool ok, const char* what, int32_t value) {
    if (!ok && !group->failed) {
        group->failed = true;
        Print("FAIL %s: %s (%ld)\r\n", group->name, what, value);
    }
}

// Prints nothing for a failed group, since Check has already printed its line. It must come after
// the group's last check.
void Report(const Group& group) {
    if (!group.failed) {
        Print("ok %s\r\n", group.name);
    }
}

// Columns and rows count from 1, and each cell takes two bytes, character first. Column 10, row 5
// is at (4 * 80 + 9) * 2 = 658, with its attribute at 659.
uint8_t Cell(uint8_t column, uint8_t row) {
    return FarRead8(kVideo, (uint16_t)(((row - 1) * 80 + (column - 1)) * 2));
}

uint8_t CellAttribute(uint8_t column, uint8_t row) {
    return FarRead8(kVideo, (uint16_t)(((row - 1) * 80 + (column - 1)) * 2 + 1));
}

void ProbeScreen() {
    Group g = {"screen", false};
    DosConsoleSetBackground(1);
    DosConsoleSetTextColor(14);
    DosConsoleGotoXY(10, 5);
    // Prints "HiBEEF", six characters in columns 10 to 15, which leaves the cursor at column 16.
    // The 'H' also serves as the marker for the scroll check below.
    DosConsolePrintf("Hi%04X", 0xBEEFu);
    uint8_t column = 0, row = 0;
    TextCursorRead(&column, &row);
    // Column and row are packed into one number for the report: column 16, row 5 shows as 1605.
    Check(&g, column == 16 && row == 5, "BIOS cursor behind the text", column * 100 + row);
    Check(&g, Cell(10, 5) == 'H' && Cell(15, 5) == 'F', "cells at B800h", Cell(10, 5));
    Check(&g, CellAttribute(10, 5) == 0x1E, "attribute yellow on blue", CellAttribute(10, 5));
    // Three characters from column 78 of the last row wrap, and the screen scrolls.
    DosConsoleGotoXY(78, 25);
    DosConsoleWrite("XYZ");
    TextCursorRead(&column, &row);
    Check(&g, column == 1 && row == 25, "cursor after the wrap", column * 100 + row);
    Check(&g, Cell(78, 24) == 'X' && Cell(80, 24) == 'Z', "row 25 moved up", Cell(78, 24));
    Check(&g, Cell(10, 4) == 'H', "row 5 moved up", Cell(10, 4));
    Check(&g, Cell(1, 25) == ' ' && CellAttribute(1, 25) == 0x1E, "new row blank",
          CellAttribute(1, 25));
    // The BIOS keeps the cursor's start and end lines at 0040:0060h (end line first).
    DosSetCursorType(0x0B, 0x0C);
    Check(&g, FarRead8(kBiosData, 0x61) == 0x0B && FarRead8(kBiosData, 0x60) == 0x0C,
          "cursor shape", FarRead8(kBiosData, 0x61));
    DosConsoleSetBackground(0);
    DosConsoleSetTextColor(7);
    Report(g);
}

// The high byte shifts the sequence by one for each 256 bytes, so data landing in the wrong place
// is noticed: a chunk misplaced by 8192 bytes differs by 32 everywhere.
uint8_t Pattern(uint16_t i) {
    return (uint8_t)(i * 7 + (i >> 8));
}

void ProbeFiles() {
    Group g = {"files", false};
    FarSegment block = DosAllocateBlock(65536);
    Check(&g, block != 0, "64 KB block", 0);
    // Leaving without Report is fine here, as the failed check has already printed the group's
    // line.
    if (block == 0) {
        return;
    }
    for (uint16_t i = 0; i < kFileBytes; i++) {
        FarWrite8(block, i, Pattern(i));
    }
    int16_t out = DosFileCreate("DATA.BIN");
    Check(&g, out >= 0, "create", out);
    Check(&g, DosFileWriteFar(out, block, 0, kFileBytes) == kFileBytes, "far write", 0);
    DosFileClose(out);

    int16_t in = DosFileOpenRead("DATA.BIN");
    Check(&g, in >= 0, "open", in);
    uint8_t head[4] = {0, 0, 0, 0};
    Check(&g, DosFileRead(in, head, 3) == 3 && head[2] == Pattern(2), "near read", head[2]);
    uint32_t length = 0;
    Check(&g, DosFileLength(in, &length) && length == kFileBytes, "length", (int32_t)length);
    // The fourth byte must come next after the three read above, which shows that asking for the
    // length left the file position alone.
    Check(&g, DosFileRead(in, head, 1) == 1 && head[0] == Pattern(3), "position kept", head[0]);
    Check(&g, DosFileRewind(in), "rewind", 0);

    // Wipes the pattern written earlier, so the comparison below can pass only on bytes that came
    // from the file. The 0xFF left behind them shows later that the read stopped at the file's
    // end.
    FarFill(block, 0, 0xFF, 65536);
    Check(&g, FarRead8(block, 0) == 0xFF && FarRead8(block, 0xFFFF) == 0xFF, "fill 64 KB", 0);
    int32_t total = 0;
    // Eight chunks would cover the whole block, but 40000 bytes end in the fifth: 4 * 8192 =
    // 32768, then a short read of 7232.
    for (int i = 0; i < 8; i++) {
        int32_t got = DosFileReadFar(in, block, (uint16_t)(i * 8192), 8192);
        Check(&g, got >= 0, "far read", got);
        // A negative result is an error, not a length, so it must not lower the total.
        total += got > 0 ? got : 0;
        if (got < 8192) {
            break;
        }
    }
    Check(&g, total == kFileBytes, "far read total", total);
    uint16_t wrong = 0;
    for (uint16_t i = 0; i < kFileBytes; i++) {
        wrong = (uint16_t)(wrong + (FarRead8(block, i) != Pattern(i)));
    }
    Check(&g, wrong == 0, "far read bytes", wrong);
    Check(&g, FarRead8(block, kFileBytes) == 0xFF, "behind the file", FarRead8(block, kFileBytes));
    DosFileClose(in);
    DosFreeBlock(block);
    Check(&g, DosFileOpenRead("NOPE.BIN") < 0, "missing file", 0);
    Report(g);
}

void ProbeMemory() {
    Group g = {"memory", false};
    FarSegment blocks[8];
    // All eight blocks are held at once, each with its own index in its last byte. Reading them
    // back only after the last allocation reveals blocks that overlap.
    for (int i = 0; i < 8; i++) {
        blocks[i] = DosAllocateBlock(32768);
        Check(&g, blocks[i] != 0, "32 KB block", i);
        if (blocks[i] != 0) {
            FarWrite8(blocks[i], 0x7FFF, (uint8_t)i);
        }
    }
    for (int i = 0; i < 8; i++) {
        if (blocks[i] != 0) {
            Check(&g, FarRead8(blocks[i], 0x7FFF) == i, "blocks apart", i);
            DosFreeBlock(blocks[i]);
        }
    }
    Check(&g, DosAllocateBlock(65537) == 0, "more than 64 KB", 0);
    // The compiler's own memory functions, overlapping both ways.
    char text[12] = "0123456789";
    // Gives "0101234789". A copy running forwards would overwrite its own source and leave '0'
    // instead of '4' at index 6.
    memmove(text + 2, text, 5);
    Check(&g, text[2] == '0' && text[6] == '4' && text[7] == '7', "memmove upwards", text[6]);
    // Gives "1234234789". Here a copy running from the end would spoil index 3 before it is read
    // for index 0.
    memmove(text, text + 3, 4);
    Check(&g, text[0] == '1' && text[3] == '4' && text[4] == '2', "memmove downwards", text[3]);
    memset(text + 1, 'z', 3);
    Check(&g, text[0] == '1' && text[3] == 'z' && text[4] == '2', "memset", text[4]);
    Report(g);
}

// The low 16 bits of the BIOS tick count. Callers cast the difference to 16 bits, so a wrap does
// no harm: from 65530 to 10 is 16 ticks.
uint16_t Ticks() {
    return (uint16_t)(FarRead8(kBiosData, kBiosTicks) | FarRead8(kBiosData, kBiosTicks + 1) << 8);
}

void ProbeTime() {
    Group g = {"time", false};
    uint16_t start = Ticks();
    DelayMilliseconds(2000);
    uint16_t delay = (uint16_t)(Ticks() - start);
    // 2 s * 18.2 is about 36 ticks, and the half second of stalls below about 9; the ranges leave
    // room for the coarse timer.
    Check(&g, delay >= 33 && delay <= 40, "2000 ms in timer ticks", delay);
    start = Ticks();
    for (int i = 0; i < 5; i++) {
        StallMicroseconds(100000);
    }
    uint16_t stall = (uint16_t)(Ticks() - start);
    Check(&g, stall >= 8 && stall <= 11, "5 x 100,000 us in timer ticks", stall);
    DosDateTime now;
    DosGetDateTime(&now);
    Check(&g, now.year >= 1980 && now.year <= 2099, "year", now.year);
    Check(&g, now.month >= 1 && now.month <= 12 && now.day >= 1 && now.day <= 31, "date", now.day);
    Check(&g, now.hour < 24 && now.minute < 60 && now.second < 60, "time", now.second);
    Report(g);
}

void ProbeKeyboard() {
    Group g = {"keyboard", false};
    // A key put straight into the BIOS keyboard buffer, as the keyboard interrupt would: the
    // small y, scan code 15h.
    uint16_t tail = (uint16_t)(FarRead8(kBiosData, 0x1C) | FarRead8(kBiosData, 0x1D) << 8);
    uint16_t start = (uint16_t)(FarRead8(kBiosData, 0x80) | FarRead8(kBiosData, 0x81) << 8);
    uint16_t end = (uint16_t)(FarRead8(kBiosData, 0x82) | FarRead8(kBiosData, 0x83) << 8);
    FarWrite8(kBiosData, tail, 'y');
    FarWrite8(kBiosData, (uint16_t)(tail + 1), 0x15);
    // The buffer is a ring: a tail that reaches the end offset goes back to the start offset.
    tail = (uint16_t)(tail + 2 == end ? start : tail + 2);
    // The key counts as present only once the tail has moved past it, so its two bytes are stored
    // first.
    FarWrite8(kBiosData, 0x1C, (uint8_t)tail);
    FarWrite8(kBiosData, 0x1D, (uint8_t)(tail >> 8));
    uint16_t key = DosReadKey();
    Check(&g, key == 0x1579, "scan code high, character low", key);
    Report(g);
}

void ProbePorts() {
    Group g = {"ports", false};
    // The master 8259's mask register keeps what is written; IRQ 7 is nobody's here.
    uint8_t mask = PortRead8(0x21);
    PortWrite8(0x21, (uint8_t)(mask ^ 0x80));
    uint8_t changed = PortRead8(0x21);
    // Restored before the check, so the interrupt mask is put back whatever the verdict.
    PortWrite8(0x21, mask);
    Check(&g, changed == (uint8_t)(mask ^ 0x80) && PortRead8(0x21) == mask, "mask round trip",
          changed);
    Report(g);
}

void ProbeExec() {
    Group g = {"exec", false};
    // No space before the '>', as echo would write it to the file too. Only the nine characters
    // before the line end are read back.
    Check(&g, DosRunCommand("echo child ran> EXEC.TXT") == 0, "interpreter", 0);
    char text[16] = {0};
    int16_t in = DosFileOpenRead("EXEC.TXT");
    Check(&g, in >= 0 && DosFileRead(in, text, 9) == 9, "child's file", in);
    DosFileClose(in);
    const char* expected = "child ran";
    for (int i = 0; i < 9; i++) {
        Check(&g, text[i] == expected[i], "child's text", i);
    }
    // A tail longer than 126 characters is refused, not cut.
    char longCommand[130];
    for (int i = 0; i < 129; i++) {
        longCommand[i] = 'x';
    }
    longCommand[129] = '\0';
    Check(&g, DosRunCommand(longCommand) != 0, "overlong command", 0);
    Report(g);
}

} // namespace

// The probes run whatever the earlier ones found, and the exit status carries no verdict: failures
// show only in the printed lines. ProbeFiles frees its 64 KB block before ProbeMemory asks for 256
// KB in all.
int DosProgramMain(int argc, char** argv) {
    for (int i = 0; i < argc; i++) {
        Print("arg %s\r\n", argv[i]);
    }
    ProbeScreen();
    ProbeFiles();
    ProbeMemory();
    ProbeTime();
    ProbeKeyboard();
    ProbePorts();
    ProbeExec();
    return argc;
}
