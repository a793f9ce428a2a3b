// picture-sampler OUT.svg: a picture of every character of code page 437 in every text colour
// over the eight backgrounds, for the browser check of the pictures (tests/pictures): the
// programs' own screens use a few of the box lines and blocks; this one has them all, each
// with a blank cell on either side, and each text colour on each background. and each text colour
// on each background.
#include <cstdio>
#include <string>

#include "sim/run/picture.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: picture-sampler OUT.svg\n");
        return 2;
    }
    SimScreenCells cells;
    cells.columns = 80;
    cells.rows = 25;
    cells.dos = true;
    cells.codes.assign(80 * 25, ' ');
    cells.attributes.assign(80 * 25, 0x07);
    // 256 characters, 32 to a row two cells apart, on rows 1, 3, ..., 15; then the 16 text
    // colours on each background, on rows 17 to 24.
    for (int c = 0; c < 256; c++) {
        int at = (c / 32) * 2 * 80 + (c % 32) * 2 + 8;
        int colour = 1 + c % 15;
        int background = (c / 15) % 8;
        if (background == (colour & 7) && colour < 8) {
            background = (background + 4) % 8;
        }
        cells.codes[(size_t)at] = SimCp437ToUnicode((uint8_t)c);
        cells.attributes[(size_t)at] = (uint8_t)(background << 4 | colour);
    }
    for (int background = 0; background < 8; background++) {
        for (int colour = 0; colour < 16; colour++) {
            size_t at = (size_t)((16 + background) * 80 + colour * 5);
            const char* sample = "A\xDB\xB1\xCE";
            for (int i = 0; i < 4; i++) {
                cells.codes[at + (size_t)i] = SimCp437ToUnicode((uint8_t)sample[i]);
                cells.attributes[at + (size_t)i] = (uint8_t)(background << 4 | colour);
            }
        }
    }
    std::string svg = SimScreenSvg(cells);
    std::FILE* f = std::fopen(argv[1], "wb");
    if (f == nullptr || std::fwrite(svg.data(), 1, svg.size(), f) != svg.size() ||
        std::fclose(f) != 0) {
        std::fprintf(stderr, "picture-sampler: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
