// A screen of the simulated notebook as a picture: the DOS text screen or the UEFI console's
// cells (SimScreenCells) as an SVG that a browser shows as the technician would see the screen,
// in the 16 colours of the PC's text modes (VGA order and the VGA's own shades).
//
// Each cell is 10 x 20 pixels, the whole an 800 x 500 picture for 80 x 25 cells. The cells'
// backgrounds are rectangles; the line and block graphics of code page 437 (single and double
// box lines and their joins, the light, medium and dark shade, the full and half blocks, the
// small square and the centred dots) are drawn as shapes on whole pixels, so that they look the
// same whatever fonts are installed; every other character is text in the first monospace font
// of "DejaVu Sans Mono", "Liberation Mono", monospace, centred in its cell.
//
// The picture carries its cells as well: a <desc> with the screen's rows as text (trailing
// blanks and empty rows at the end left out) for a reader that cannot see it, and in its
// <metadata> one <row> element per row with the row's text and its attributes in hex, exactly
// as the screen holds them, so that a check can compare what a browser draws with the screen.
#pragma once
#include <string>

#include "sim/board/machine.h"

// The SVG document of these cells, UTF-8.
std::string SimScreenSvg(const SimScreenCells& cells);

// "#RRGGBB" of a text-mode colour 0-15.
const char* SimVgaColour(int colour);
