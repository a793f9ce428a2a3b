// The DOS screen and the UEFI console in terminal colours (sim/run/render.h).
#include "sim/run/render.h"

namespace {

// VGA colour index (blue = 1, red = 4) to ANSI's (red = 1, blue = 4): bits 0 and 2 trade places.
int AnsiColour(int vga) {
    return ((vga & 1) << 2) | (vga & 2) | ((vga & 4) >> 2);
}

// What a cell shows, ready for the terminal.
struct Glyph {
    std::string utf8;
    uint8_t attribute;
    bool blank; // shows nothing but its background
};

std::string AnsiLine(const std::vector<Glyph>& cells, bool blinkBit) {
    size_t end = cells.size();
    while (end > 0 && cells[end - 1].blank && (cells[end - 1].attribute & 0x70) == 0) {
        end--;
    }
    std::string out;
    for (size_t i = 0; i < end; i++) {
        if (i == 0 || cells[i].attribute != cells[i - 1].attribute) {
            out += SimAnsiSgr(cells[i].attribute, blinkBit);
        }
        out += cells[i].utf8;
    }
    if (end > 0) {
        out += "\x1b[0m";
    }
    out += '\n';
    return out;
}

// The replay of the console's output behind SimUefiScrollback.
struct Console {
    uint32_t columns;
    uint32_t rows;
    std::vector<std::vector<SimUefiCell>> lines;
    size_t top = 0;      // the line at row 0
    uint8_t fill = 0x07; // what a clear (or the power-on) left in the page's cells
    uint32_t column = 0;
    uint32_t row = 0;
};

// A row becomes a line once something is written to it (a cursor that merely passes by
// leaves no empty line behind), with the rows above it on the page.
void Reach(Console& c, uint32_t row) {
    while (c.lines.size() <= c.top + row) {
        c.lines.push_back(std::vector<SimUefiCell>(c.columns, SimUefiCell{u' ', c.fill}));
    }
}

void LineFeed(Console& c, uint8_t attribute) {
    if (c.row + 1 < c.rows) {
        c.row++;
        return;
    }
    // The console scrolls: the top row goes into the scroll-back, and the new bottom row is
    // blanked in the colours of the text being written, as the console does.
    Reach(c, c.row);
    c.top++;
    c.lines.push_back(std::vector<SimUefiCell>(c.columns, SimUefiCell{u' ', attribute}));
}

} // namespace

std::string SimAnsiSgr(uint8_t attribute, bool blinkBit) {
    int fg = attribute & 0x0F;
    int bg = (attribute >> 4) & 0x07;
    std::string sgr = "\x1b[0;" + std::to_string((fg >= 8 ? 90 : 30) + AnsiColour(fg & 7)) + ";" +
                      std::to_string(40 + AnsiColour(bg));
    if (blinkBit && (attribute & 0x80) != 0) {
        sgr += ";5";
    }
    return sgr + "m";
}

std::string SimDosScreenAnsi(const SimMachine& m) {
    std::string out;
    std::vector<Glyph> cells(80);
    for (int row = 0; row < 25; row++) {
        for (int column = 0; column < 80; column++) {
            uint8_t c = m.dosChars[row * 80 + column];
            cells[(size_t)column] = {SimCp437ToUtf8(c), m.dosAttributes[row * 80 + column],
                                     c == 0x00 || c == 0x20 || c == 0xFF};
        }
        out += AnsiLine(cells, true);
    }
    return out;
}

std::vector<std::vector<SimUefiCell>> SimUefiScrollback(const SimMachine& m, size_t* screenTop) {
    Console c;
    c.columns = m.config.uefiColumns;
    c.rows = m.config.uefiRows;
    for (const SimUefiOutput& o : m.uefiOutput) {
        if (o.cleared) {
            c.top = c.lines.size();
            c.fill = o.attribute;
            c.column = 0;
            c.row = 0;
            continue;
        }
        // Each text was written where the cursor then stood (moved there by the program, or
        // left there by the text before).
        c.column = o.column;
        c.row = o.row;
        for (char16_t ch : o.text) {
            switch (ch) {
            case u'\n':
                LineFeed(c, o.attribute);
                continue;
            case u'\r':
                c.column = 0;
                continue;
            case u'\b':
                if (c.column > 0) {
                    c.column--;
                }
                continue;
            default:
                break;
            }
            Reach(c, c.row);
            c.lines[c.top + c.row][c.column] = {ch, o.attribute};
            if (++c.column >= c.columns) {
                c.column = 0;
                LineFeed(c, o.attribute);
            }
        }
    }
    *screenTop = c.top;
    return c.lines;
}

std::string SimUefiConsoleAnsi(const SimMachine& m) {
    size_t top = 0;
    std::vector<std::vector<SimUefiCell>> lines = SimUefiScrollback(m, &top);
    std::string out;
    std::vector<Glyph> glyphs;
    for (const std::vector<SimUefiCell>& line : lines) {
        glyphs.clear();
        for (const SimUefiCell& cell : line) {
            // Only what the console shows goes out: no control character reaches the terminal.
            uint32_t code = SimUefiShownCode(cell.code);
            glyphs.push_back(
                {SimUtf8(std::u16string(1, (char16_t)code)), cell.attribute, code == ' '});
        }
        out += AnsiLine(glyphs, false);
    }
    return out;
}
