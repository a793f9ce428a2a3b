// The simulated notebook's screens drawn in colour on a terminal: the DOS text screen's cells
// and the UEFI console as ANSI (ECMA-48 SGR) colours and UTF-8, so that a rehearsal can be
// looked at as the technician would see it instead of read as hex attribute rows.
//
// Both screens use the 16 colours of the PC's text modes in VGA order (0 black, 1 blue,
// 2 green, 3 cyan, 4 red, 5 magenta, 6 brown, 7 light grey, 8-15 their bright forms); ANSI
// numbers the same eight colours with red and blue swapped (1 red, 4 blue). A foreground of 8-15
// is drawn with the bright codes 90-97, not with bold, which some terminals show as a font. The
// background is bits 4-6. Bit 7 of a DOS attribute is the VGA's blink bit (blinking is what the
// BIOS sets up and tarvik15 does not change it), drawn as SGR 5; UEFI attributes have no bit 7.
//
// Each drawn line starts with its colours, changes them only where the attribute changes, and
// ends with SGR 0, so that a terminal is never left coloured. Blanks at a line's end on a black
// background are left out (they look the same, and a full 80-cell line would make some
// terminals wrap); a line with nothing else is an empty line.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sim/board/machine.h"

// The SGR sequence that selects this attribute, e.g. "\x1b[0;97;44m" for 0x1F (white on blue).
// `blinkBit`: bit 7 means blink (DOS); otherwise it is ignored (UEFI).
std::string SimAnsiSgr(uint8_t attribute, bool blinkBit);

// The DOS screen as it stands: 25 lines of 80 cells, code page 437 as Unicode.
std::string SimDosScreenAnsi(const SimMachine& m);

// One cell of the UEFI console.
struct SimUefiCell {
    char16_t code;
    uint8_t attribute;
};

// The UEFI console with the lines that scrolled off its top: everything the program wrote
// (m.uefiOutput) written again, with the cursor where each text started, onto a console that
// keeps what scrolls away, as a terminal with a scroll-back does. A clear starts a new page
// below what came before. The lines from *screenTop on are the console's rows as they stand
// (m.uefiChars / m.uefiAttributes, row 0 first); rows below the last line were never written.
std::vector<std::vector<SimUefiCell>> SimUefiScrollback(const SimMachine& m, size_t* screenTop);

// SimUefiScrollback drawn: every line from the first, the banner that scrolled off included.
// Control characters left in a cell are drawn as '?', never sent to the terminal.
std::string SimUefiConsoleAnsi(const SimMachine& m);
