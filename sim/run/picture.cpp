// The screen's cells as an SVG picture (sim/run/picture.h).
#include "sim/run/picture.h"

#include <cstdio>
#include <vector>

namespace {

const int kCellWidth = 10;
const int kCellHeight = 20;
const int kFontSize = 16;
const int kBaseline = 15; // from a cell's top

const char* const kVgaColours[16] = {
    "#000000", "#0000AA", "#00AA00", "#00AAAA", "#AA0000", "#AA00AA", "#AA5500", "#AAAAAA",
    "#555555", "#5555FF", "#55FF55", "#55FFFF", "#FF5555", "#FF55FF", "#FFFF55", "#FFFFFF"};

// The box lines of code page 437: how heavy each arm is (0 none, 1 single, 2 double).
struct BoxArms {
    uint32_t code;
    uint8_t up, down, left, right;
};

const BoxArms kBoxArms[] = {
    {0x2500, 0, 0, 1, 1}, {0x2502, 1, 1, 0, 0}, {0x250C, 0, 1, 0, 1}, {0x2510, 0, 1, 1, 0},
    {0x2514, 1, 0, 0, 1}, {0x2518, 1, 0, 1, 0}, {0x251C, 1, 1, 0, 1}, {0x2524, 1, 1, 1, 0},
    {0x252C, 0, 1, 1, 1}, {0x2534, 1, 0, 1, 1}, {0x253C, 1, 1, 1, 1}, {0x2550, 0, 0, 2, 2},
    {0x2551, 2, 2, 0, 0}, {0x2552, 0, 1, 0, 2}, {0x2553, 0, 2, 0, 1}, {0x2554, 0, 2, 0, 2},
    {0x2555, 0, 1, 2, 0}, {0x2556, 0, 2, 1, 0}, {0x2557, 0, 2, 2, 0}, {0x2558, 1, 0, 0, 2},
    {0x2559, 2, 0, 0, 1}, {0x255A, 2, 0, 0, 2}, {0x255B, 1, 0, 2, 0}, {0x255C, 2, 0, 1, 0},
    {0x255D, 2, 0, 2, 0}, {0x255E, 1, 1, 0, 2}, {0x255F, 2, 2, 0, 1}, {0x2560, 2, 2, 0, 2},
    {0x2561, 1, 1, 2, 0}, {0x2562, 2, 2, 1, 0}, {0x2563, 2, 2, 2, 0}, {0x2564, 0, 1, 2, 2},
    {0x2565, 0, 2, 1, 1}, {0x2566, 0, 2, 2, 2}, {0x2567, 1, 0, 2, 2}, {0x2568, 2, 0, 1, 1},
    {0x2569, 2, 0, 2, 2}, {0x256A, 1, 1, 2, 2}, {0x256B, 2, 2, 1, 1}, {0x256C, 2, 2, 2, 2},
};

// Blocks, squares and dots: the rectangle they fill, in cell pixels, and the rectangle left
// out of it (none where holeX1 is 0).
struct BlockShape {
    uint32_t code;
    uint8_t x0, y0, x1, y1;
    uint8_t holeX0, holeY0, holeX1, holeY1;
};

const BlockShape kBlockShapes[] = {
    {0x2588, 0, 0, 10, 20, 0, 0, 0, 0},  // full block
    {0x2580, 0, 0, 10, 10, 0, 0, 0, 0},  // upper half
    {0x2584, 0, 10, 10, 20, 0, 0, 0, 0}, // lower half
    {0x258C, 0, 0, 5, 20, 0, 0, 0, 0},   // left half
    {0x2590, 5, 0, 10, 20, 0, 0, 0, 0},  // right half
    {0x25A0, 2, 7, 8, 13, 0, 0, 0, 0},   // small square
    {0x2219, 4, 9, 6, 11, 0, 0, 0, 0},   // small centred dot
    {0x00B7, 4, 9, 6, 11, 0, 0, 0, 0},   // middle dot
    {0x25D8, 0, 0, 10, 20, 3, 8, 7, 12}, // inverse bullet: the cell but for a square
    {0x25D9, 0, 0, 10, 20, 2, 7, 8, 13}, // inverse white circle
};

// The shades as a 2 x 2 pixel tile: a quarter, half or three quarters of it in the text colour.
struct Shade {
    uint32_t code;
    const char* tile;
};

const Shade kShades[] = {
    {0x2591, "M0 0h1v1h-1z"},
    {0x2592, "M0 0h1v1h-1zM1 1h1v1h-1z"},
    {0x2593, "M1 0h1v1h-1zM0 1h2v1h-2z"},
};

const BoxArms* FindBox(uint32_t code) {
    for (const BoxArms& b : kBoxArms) {
        if (b.code == code) {
            return &b;
        }
    }
    return nullptr;
}

const BlockShape* FindBlock(uint32_t code) {
    for (const BlockShape& b : kBlockShapes) {
        if (b.code == code) {
            return &b;
        }
    }
    return nullptr;
}

int FindShade(uint32_t code) {
    for (int i = 0; i < 3; i++) {
        if (kShades[i].code == code) {
            return i;
        }
    }
    return -1;
}

bool Blank(uint32_t code) {
    return code == ' ' || code == 0xA0 || code == 0;
}

void AppendRect(std::string* path, int x0, int y0, int x1, int y1) {
    *path += "M" + std::to_string(x0) + " " + std::to_string(y0) + "h" + std::to_string(x1 - x0) +
             "v" + std::to_string(y1 - y0) + "h" + std::to_string(x0 - x1) + "z";
}

// A box character's lines as rectangles of the cell at (x, y). A single line is 2 pixels wide
// through the cell's middle; a double one two such lines with 2 pixels between them. Where
// arms meet, each line runs on to the line it joins: the outer lines of a double corner meet
// at its outer corner, the inner ones at its inner corner, and a single arm stops at the
// double line it meets (or crosses to the far one where the double line ends there).
void AppendBox(std::string* path, const BoxArms& b, int x, int y) {
    const int w = kCellWidth;
    const int h = kCellHeight;
    auto rect = [&](int x0, int y0, int x1, int y1) {
        AppendRect(path, x + x0, y + y0, x + x1, y + y1);
    };
    bool verticalDouble = b.up == 2 || b.down == 2;
    bool horizontalDouble = b.left == 2 || b.right == 2;
    // Right and left arms.
    if (b.right == 1) {
        int from = verticalDouble ? (b.up != 0 && b.down != 0 ? 6 : 2) : 4;
        rect(from, 9, w, 11);
    } else if (b.right == 2) {
        rect(b.up == 2 ? 6 : b.down == 2 ? 2 : 4, 7, w, 9);
        rect(b.down == 2 ? 6 : b.up == 2 ? 2 : 4, 11, w, 13);
    }
    if (b.left == 1) {
        int to = verticalDouble ? (b.up != 0 && b.down != 0 ? 4 : 8) : 6;
        rect(0, 9, to, 11);
    } else if (b.left == 2) {
        rect(0, 7, b.up == 2 ? 4 : b.down == 2 ? 8 : 6, 9);
        rect(0, 11, b.down == 2 ? 4 : b.up == 2 ? 8 : 6, 13);
    }
    // Up and down arms.
    if (b.up == 1) {
        int to = horizontalDouble ? (b.left != 0 && b.right != 0 ? 9 : 13) : 11;
        rect(4, 0, 6, to);
    } else if (b.up == 2) {
        rect(2, 0, 4, b.left == 2 ? 9 : b.right == 2 ? 13 : 11);
        rect(6, 0, 8, b.right == 2 ? 9 : b.left == 2 ? 13 : 11);
    }
    if (b.down == 1) {
        int from = horizontalDouble ? (b.left != 0 && b.right != 0 ? 11 : 7) : 9;
        rect(4, from, 6, h);
    } else if (b.down == 2) {
        rect(2, b.left == 2 ? 11 : b.right == 2 ? 7 : 9, 4, h);
        rect(6, b.right == 2 ? 11 : b.left == 2 ? 7 : 9, 8, h);
    }
}

// A character as XML text (the cells hold no control characters).
void AppendXml(std::string* out, uint32_t c) {
    switch (c) {
    case '&':
        *out += "&amp;";
        return;
    case '<':
        *out += "&lt;";
        return;
    case '>':
        *out += "&gt;";
        return;
    case '"':
        *out += "&quot;";
        return;
    default:
        SimAppendUtf8(out, c < 0x20 ? (uint32_t)'?' : c);
    }
}

int Foreground(uint8_t attribute) {
    return attribute & 0x0F;
}

// Bits 4-6; bit 7 is the DOS blink bit, drawn in the phase that shows the character.
int Background(uint8_t attribute) {
    return (attribute >> 4) & 0x07;
}

std::string Hex2(uint8_t v) {
    char text[3];
    std::snprintf(text, sizeof text, "%02x", v);
    return text;
}

} // namespace

const char* SimVgaColour(int colour) {
    return kVgaColours[colour & 0x0F];
}

std::string SimScreenSvg(const SimScreenCells& cells) {
    const uint32_t columns = cells.columns;
    const uint32_t rows = cells.rows;
    auto code = [&](uint32_t column, uint32_t row) { return cells.codes[row * columns + column]; };
    auto attribute = [&](uint32_t column, uint32_t row) {
        return cells.attributes[row * columns + column];
    };
    const std::string width = std::to_string(columns * kCellWidth);
    const std::string height = std::to_string(rows * kCellHeight);
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                      width + "\" height=\"" + height + "\" viewBox=\"0 0 " + width + " " + height +
                      "\">\n";

    // The rows as text for a reader, and exactly as the screen holds them for a check.
    std::vector<std::string> texts(rows);
    std::string metadata;
    size_t lastShown = 0;
    for (uint32_t row = 0; row < rows; row++) {
        std::string hex;
        size_t end = 0;
        for (uint32_t column = 0; column < columns; column++) {
            AppendXml(&texts[row], code(column, row));
            hex += Hex2(attribute(column, row));
            if (!Blank(code(column, row))) {
                end = texts[row].size();
            }
        }
        metadata += "<row text=\"" + texts[row] + "\" attributes=\"" + hex + "\"/>\n";
        texts[row].resize(end);
        if (end > 0) {
            lastShown = row + 1;
        }
    }
    svg += "<desc>";
    for (size_t row = 0; row < lastShown; row++) {
        svg += texts[row] + "\n";
    }
    svg += "</desc>\n<metadata>\n<cells xmlns=\"urn:tarvik:screen-cells\" columns=\"" +
           std::to_string(columns) + "\" rows=\"" + std::to_string(rows) + "\" blink-bit=\"" +
           (cells.dos ? "1" : "0") + "\">\n" + metadata + "</cells>\n</metadata>\n";

    // The shade tiles in the colours they are drawn in.
    bool shadeUsed[3][16] = {};
    for (uint32_t row = 0; row < rows; row++) {
        for (uint32_t column = 0; column < columns; column++) {
            int s = FindShade(code(column, row));
            if (s >= 0) {
                shadeUsed[s][Foreground(attribute(column, row))] = true;
            }
        }
    }
    svg += "<defs>\n";
    for (int s = 0; s < 3; s++) {
        for (int colour = 0; colour < 16; colour++) {
            if (shadeUsed[s][colour]) {
                svg += "<pattern id=\"shade" + std::to_string(s) + "-" + std::to_string(colour) +
                       "\" width=\"2\" height=\"2\" patternUnits=\"userSpaceOnUse\"><path d=\"" +
                       kShades[s].tile + "\" fill=\"" + kVgaColours[colour] + "\"/></pattern>\n";
            }
        }
    }
    svg += "</defs>\n<g shape-rendering=\"crispEdges\">\n";

    // Backgrounds: one rectangle per run of cells of one background in a row.
    for (uint32_t row = 0; row < rows; row++) {
        for (uint32_t column = 0; column < columns;) {
            int background = Background(attribute(column, row));
            uint32_t end = column + 1;
            while (end < columns && Background(attribute(end, row)) == background) {
                end++;
            }
            svg += "<rect x=\"" + std::to_string(column * kCellWidth) + "\" y=\"" +
                   std::to_string(row * kCellHeight) + "\" width=\"" +
                   std::to_string((end - column) * kCellWidth) + "\" height=\"" +
                   std::to_string(kCellHeight) + "\" fill=\"" + kVgaColours[background] + "\"/>\n";
            column = end;
        }
    }

    // Line and block graphics: one path per text colour; shades as tiled rectangles.
    std::string paths[16];
    std::string holed[16];
    for (uint32_t row = 0; row < rows; row++) {
        for (uint32_t column = 0; column < columns; column++) {
            uint32_t c = code(column, row);
            int colour = Foreground(attribute(column, row));
            int x = (int)column * kCellWidth;
            int y = (int)row * kCellHeight;
            if (const BoxArms* box = FindBox(c)) {
                AppendBox(&paths[colour], *box, x, y);
            } else if (const BlockShape* block = FindBlock(c)) {
                if (block->holeX1 == 0) {
                    AppendRect(&paths[colour], x + block->x0, y + block->y0, x + block->x1,
                               y + block->y1);
                } else {
                    // Drawn even-odd: the inner rectangle shows the background again.
                    AppendRect(&holed[colour], x + block->x0, y + block->y0, x + block->x1,
                               y + block->y1);
                    AppendRect(&holed[colour], x + block->holeX0, y + block->holeY0,
                               x + block->holeX1, y + block->holeY1);
                }
            } else if (FindShade(c) >= 0) {
                svg += "<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) +
                       "\" width=\"" + std::to_string(kCellWidth) + "\" height=\"" +
                       std::to_string(kCellHeight) + "\" fill=\"url(#shade" +
                       std::to_string(FindShade(c)) + "-" + std::to_string(colour) + ")\"/>\n";
            }
        }
    }
    for (int colour = 0; colour < 16; colour++) {
        if (!paths[colour].empty()) {
            svg += "<path fill=\"" + std::string(kVgaColours[colour]) + "\" d=\"" + paths[colour] +
                   "\"/>\n";
        }
        if (!holed[colour].empty()) {
            svg += "<path fill=\"" + std::string(kVgaColours[colour]) +
                   "\" fill-rule=\"evenodd\" d=\"" + holed[colour] + "\"/>\n";
        }
    }
    svg += "</g>\n";

    // Text: per row and colour one <text> whose characters each stand centred in their cell.
    svg += "<g font-family=\"'DejaVu Sans Mono', 'Liberation Mono', monospace\" font-size=\"" +
           std::to_string(kFontSize) + "\" text-anchor=\"middle\">\n";
    for (uint32_t row = 0; row < rows; row++) {
        for (int colour = 0; colour < 16; colour++) {
            std::string xs;
            std::string text;
            for (uint32_t column = 0; column < columns; column++) {
                uint32_t c = code(column, row);
                if (Foreground(attribute(column, row)) != colour || Blank(c) || FindBox(c) ||
                    FindBlock(c) || FindShade(c) >= 0) {
                    continue;
                }
                xs += (xs.empty() ? "" : " ") +
                      std::to_string((int)column * kCellWidth + kCellWidth / 2);
                AppendXml(&text, c);
            }
            if (!text.empty()) {
                svg += "<text x=\"" + xs + "\" y=\"" +
                       std::to_string((int)row * kCellHeight + kBaseline) + "\" fill=\"" +
                       kVgaColours[colour] + "\">" + text + "</text>\n";
            }
        }
    }
    svg += "</g>\n</svg>\n";
    return svg;
}
