#!/usr/bin/env python3
"""The screen pictures as a person sees them: each SVG is drawn by a real browser (headless
Chromium) and the screenshot's pixels are checked cell by cell against the cells the picture
says the screen holds (its <metadata>: each row's text and attributes, as the screen held them).

  browser_check.py [--keep DIR] [--sampler PROGRAM] PICTURE.svg...

(--sampler: PROGRAM OUT.svg writes one more picture to check, tests/pictures/sampler.cpp's of
every character of code page 437 in every colour.)

Per cell, with the text-mode colours of the cell's attribute:
- a blank shows its background colour in every pixel;
- a box line shows each arm it has, single or double, in the text colour on the middle of the
  cell's edge, and background where it has none and between the lines of a double arm;
- a full or half block fills its part, a shade a quarter, a half or three quarters of the cell;
  a centred dot or small square its middle;
- any other character shows ink in the text colour (a pixel close to it), every pixel lies
  between the background and the text colour, the cell's corners are background, and every cell
  of the same character looks the same (its ink pattern), unlike every other character's.

Chromium is found as $TARVIK_CHROMIUM, or as chromium or chromium-browser on PATH. It runs with
a new empty profile, without network services, and --no-sandbox only when run as root.
Exit status 0 when every cell of every picture is drawn as its screen holds it, 1 otherwise,
2 when the browser cannot be run.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

sys.dont_write_bytecode = True  # no __pycache__ left in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import png  # noqa: E402

VGA = [(0x00, 0x00, 0x00), (0x00, 0x00, 0xAA), (0x00, 0xAA, 0x00), (0x00, 0xAA, 0xAA),
       (0xAA, 0x00, 0x00), (0xAA, 0x00, 0xAA), (0xAA, 0x55, 0x00), (0xAA, 0xAA, 0xAA),
       (0x55, 0x55, 0x55), (0x55, 0x55, 0xFF), (0x55, 0xFF, 0x55), (0x55, 0xFF, 0xFF),
       (0xFF, 0x55, 0x55), (0xFF, 0x55, 0xFF), (0xFF, 0xFF, 0x55), (0xFF, 0xFF, 0xFF)]
CELL_W, CELL_H = 10, 20

# Arms of the box lines (up, down, left, right): 0 none, 1 single, 2 double.
BOX = {
    "─": (0, 0, 1, 1), "│": (1, 1, 0, 0), "┌": (0, 1, 0, 1), "┐": (0, 1, 1, 0),
    "└": (1, 0, 0, 1), "┘": (1, 0, 1, 0), "├": (1, 1, 0, 1), "┤": (1, 1, 1, 0),
    "┬": (0, 1, 1, 1), "┴": (1, 0, 1, 1), "┼": (1, 1, 1, 1), "═": (0, 0, 2, 2),
    "║": (2, 2, 0, 0), "╒": (0, 1, 0, 2), "╓": (0, 2, 0, 1), "╔": (0, 2, 0, 2),
    "╕": (0, 1, 2, 0), "╖": (0, 2, 1, 0), "╗": (0, 2, 2, 0), "╘": (1, 0, 0, 2),
    "╙": (2, 0, 0, 1), "╚": (2, 0, 0, 2), "╛": (1, 0, 2, 0), "╜": (2, 0, 1, 0),
    "╝": (2, 0, 2, 0), "╞": (1, 1, 0, 2), "╟": (2, 2, 0, 1), "╠": (2, 2, 0, 2),
    "╡": (1, 1, 2, 0), "╢": (2, 2, 1, 0), "╣": (2, 2, 2, 0), "╤": (0, 1, 2, 2),
    "╥": (0, 2, 1, 1), "╦": (0, 2, 2, 2), "╧": (1, 0, 2, 2), "╨": (2, 0, 1, 1),
    "╩": (2, 0, 2, 2), "╪": (1, 1, 2, 2), "╫": (2, 2, 1, 1), "╬": (2, 2, 2, 2),
}
# Filled parts (x0, y0, x1, y1) of blocks, and the share of a shade's pixels in the text colour.
BLOCK = {"█": (0, 0, 10, 20), "▀": (0, 0, 10, 10), "▄": (0, 10, 10, 20), "▌": (0, 0, 5, 20),
         "▐": (5, 0, 10, 20)}
# The inverse bullet and circle: the cell in the text colour but for its middle.
INVERSE = "◘◙"
SHADE = {"░": 0.25, "▒": 0.5, "▓": 0.75}
DOTS = "∙·■"
BLANKS = " \u00a0"


def find_chromium():
    named = os.environ.get("TARVIK_CHROMIUM")
    if named:
        return named
    for name in ("chromium", "chromium-browser"):
        path = shutil.which(name)
        if path:
            return path
    return None


def screenshot(chromium, svgs, work):
    """All pictures one below the other in one page, in one screenshot; answers the PNG's
    path and each picture's top."""
    tops, y, width, body = [], 0, 0, []
    for svg in svgs:
        root = ET.parse(svg).getroot()
        w, h = int(root.get("width")), int(root.get("height"))
        tops.append(y)
        body.append('<img src="file://%s" width="%d" height="%d" style="display:block">'
                    % (os.path.abspath(svg), w, h))
        y += h
        width = max(width, w)
    page = os.path.join(work, "pictures.html")
    with open(page, "w") as f:
        f.write('<!DOCTYPE html><html><body style="margin:0;background:#808080">%s'
                '</body></html>' % "".join(body))
    shot = os.path.join(work, "pictures.png")
    flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--user-data-dir=" + os.path.join(work, "profile"), "--hide-scrollbars",
             "--force-device-scale-factor=1", "--screenshot=" + shot,
             "--window-size=%d,%d" % (width, y + 100)]
    if os.geteuid() == 0:
        flags.append("--no-sandbox")
    result = subprocess.run([chromium] + flags + ["file://" + page], stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
    if not os.path.exists(shot):
        sys.stderr.write(result.stdout.decode("utf-8", "replace")[-2000:])
        return None, tops
    return shot, tops


def cells_of(svg):
    root = ET.parse(svg).getroot()
    cells = root.find(".//{urn:tarvik:screen-cells}cells")
    rows = []
    for row in cells.findall("{urn:tarvik:screen-cells}row"):
        text, hexes = row.get("text"), row.get("attributes")
        rows.append([(text[i], int(hexes[2 * i:2 * i + 2], 16)) for i in range(len(text))])
    return int(cells.get("columns")), rows


class Picture:
    def __init__(self, rows, top):
        self.rows, self.top = rows, top

    def px(self, cx, cy, x, y):
        r = self.rows[self.top + cy * CELL_H + y]
        i = 3 * (cx * CELL_W + x)
        return r[i], r[i + 1], r[i + 2]


def share(p, bg, fg):
    """Where p lies from bg (0) to fg (1), and how far off that line it is."""
    d = [f - b for f, b in zip(fg, bg)]
    n = sum(v * v for v in d)
    a = sum((c - b) * v for c, b, v in zip(p, bg, d)) / n
    off = max(abs(c - (b + a * v)) for c, b, v in zip(p, bg, d))
    return a, off


def check_cell(pic, cx, cy, ch, attribute, masks):
    fg, bg = VGA[attribute & 0x0F], VGA[(attribute >> 4) & 0x07]
    px = lambda x, y: pic.px(cx, cy, x, y)  # noqa: E731
    everywhere = [(x, y) for y in range(CELL_H) for x in range(CELL_W)]
    wrong = lambda points, colour: [p for p in points if px(*p) != colour]  # noqa: E731
    if ch in BLANKS:
        bad = wrong(everywhere, bg)
        return "not blank at %s: %s" % (bad[0], px(*bad[0])) if bad else None
    if fg == bg:  # text in its background's colour: only a font's rounding may show
        bad = [p for p in everywhere if max(abs(a - b) for a, b in zip(px(*p), bg)) > 3]
        return "text in the background colour shows at %s: %s" % (
            bad[0], px(*bad[0])) if bad else None
    if ch in INVERSE:
        bad = wrong([(0, 0), (9, 0), (0, 19), (9, 19), (1, 10), (8, 10)], fg) or wrong(
            [(4, 9), (5, 10)], bg)
        return "inverse dot not drawn at %s: %s" % (bad[0], px(*bad[0])) if bad else None
    if ch in BOX:
        up, down, left, right = BOX[ch]
        ink, paper = [], [(0, 0), (9, 0), (0, 19), (9, 19)]
        for weight, single, double, gap, absent in (
                (up, [(4, 2), (5, 2)], [(2, 2), (3, 2), (6, 2), (7, 2)], [(4, 2), (5, 2)],
                 [(x, 2) for x in range(2, 8)]),
                (down, [(4, 17), (5, 17)], [(2, 17), (3, 17), (6, 17), (7, 17)],
                 [(4, 17), (5, 17)], [(x, 17) for x in range(2, 8)]),
                (left, [(1, 9), (1, 10)], [(1, 7), (1, 8), (1, 11), (1, 12)],
                 [(1, 9), (1, 10)], [(1, y) for y in range(7, 13)]),
                (right, [(8, 9), (8, 10)], [(8, 7), (8, 8), (8, 11), (8, 12)],
                 [(8, 9), (8, 10)], [(8, y) for y in range(7, 13)])):
            if weight == 1:
                ink += single
            elif weight == 2:
                ink += double
                paper += gap
            else:
                paper += absent
        bad = wrong(ink, fg)
        if bad:
            return "box line missing at %s: %s" % (bad[0], px(*bad[0]))
        bad = wrong(paper, bg)
        return "box line where none belongs at %s: %s" % (bad[0], px(*bad[0])) if bad else None
    if ch in BLOCK:
        x0, y0, x1, y1 = BLOCK[ch]
        inside = [(x, y) for (x, y) in everywhere if x0 <= x < x1 and y0 <= y < y1]
        bad = wrong(inside, fg) or wrong([p for p in everywhere if p not in inside], bg)
        return "block not filled as it should at %s: %s" % (bad[0], px(*bad[0])) if bad else None
    if ch in SHADE:
        inked = sum(1 for p in everywhere if px(*p) == fg)
        other = [p for p in everywhere if px(*p) not in (fg, bg)]
        if other or abs(inked / len(everywhere) - SHADE[ch]) > 0.05:
            return "shade of %d of %d pixels, %d pixels of neither colour" % (
                inked, len(everywhere), len(other))
        return None
    if ch in DOTS:
        bad = wrong([(4, 9), (5, 10)], fg) or wrong([(0, 0), (9, 0), (0, 19), (9, 19), (1, 9),
                                                     (8, 10)], bg)
        return "dot not in the middle at %s: %s" % (bad[0], px(*bad[0])) if bad else None
    # A character in the font.
    mask, most, worst = [], 0.0, 0.0
    for p in everywhere:
        a, off = share(px(*p), bg, fg)
        mask.append(min(max(a, 0.0), 1.0))
        most, worst = max(most, a), max(worst, off)
    bad = wrong([(0, 0), (9, 0), (0, 19), (9, 19)], bg)
    if bad:
        return "corner not background at %s: %s" % (bad[0], px(*bad[0]))
    if most < 0.6:
        return "no ink in the text colour (at most %.2f of the way to it)" % most
    if worst > 48:
        return "a pixel %d off the blend of the two colours" % worst
    masks.setdefault(ch, []).append((mask, (cx, cy)))
    return None


def differ(a, b):
    return max(abs(x - y) for x, y in zip(a, b))


def check_glyphs(name, masks, failures):
    """The same character looks the same in every cell, and unlike any other character."""
    first = {}
    for ch, seen in masks.items():
        mask, where = seen[0]
        for other, at in seen[1:]:
            if differ(mask, other) > 0.35:
                failures.append("%s: %r at column %d, row %d differs from the one at column %d,"
                                " row %d" % (name, ch, at[0] + 1, at[1] + 1, where[0] + 1,
                                             where[1] + 1))
                break
        first[ch] = (mask, where)
    chars = sorted(first)
    for i, a in enumerate(chars):
        for b in chars[i + 1:]:
            if differ(first[a][0], first[b][0]) < 0.35:
                failures.append("%s: %r (column %d, row %d) and %r (column %d, row %d) look alike"
                                % (name, a, first[a][1][0] + 1, first[a][1][1] + 1, b,
                                   first[b][1][0] + 1, first[b][1][1] + 1))


def main(argv):
    keep, sampler = None, None
    while len(argv) >= 2 and argv[0] in ("--keep", "--sampler"):
        if argv[0] == "--keep":
            keep = argv[1]
        else:
            sampler = argv[1]
        argv = argv[2:]
    if not argv and not sampler:
        sys.stderr.write("usage: browser_check.py [--keep DIR] [--sampler PROGRAM] "
                         "PICTURE.svg...\n")
        return 2
    chromium = find_chromium()
    if chromium is None:
        sys.stderr.write("browser_check: no chromium on PATH (./dev setup installs it; "
                         "TARVIK_CHROMIUM names another)\n")
        return 2
    work = tempfile.mkdtemp(prefix="tarvik-pictures-")
    try:
        if sampler:
            made = os.path.join(work, "sampler.svg")
            if subprocess.run([sampler, made]).returncode != 0:
                return 2
            argv = argv + [made]
        shot, tops = screenshot(chromium, argv, work)
        if shot is None:
            sys.stderr.write("browser_check: %s took no screenshot\n" % chromium)
            return 2
        if keep:
            os.makedirs(keep, exist_ok=True)
            shutil.copy(shot, os.path.join(keep, "pictures.png"))
        width, height, rows = png.read(shot)
        if height < int(tops[-1]) + int(ET.parse(argv[-1]).getroot().get("height")) or \
                width < max(int(ET.parse(a).getroot().get("width")) for a in argv):
            sys.stderr.write("browser_check: the screenshot is %d x %d, smaller than the page\n"
                             % (width, height))
            return 2
        failures, counted = [], 0
        for svg, top in zip(argv, tops):
            name = os.path.basename(svg)
            columns, screen = cells_of(svg)
            pic, masks, kinds = Picture(rows, top), {}, set()
            for cy, row in enumerate(screen):
                for cx, (ch, attribute) in enumerate(row):
                    problem = check_cell(pic, cx, cy, ch, attribute, masks)
                    counted += 1
                    kinds.add(ch)
                    if problem:
                        failures.append("%s: column %d, row %d (%r, attribute %02x): %s"
                                        % (name, cx + 1, cy + 1, ch, attribute, problem))
            check_glyphs(name, masks, failures)
            print("%s: %d cells, %d different characters, %d of them in the font" % (
                name, sum(len(r) for r in screen), len(kinds), len(masks)))
        for f in failures[:40]:
            print("FAIL: " + f)
        print("browser check: %d pictures, %d cells, %d failures" % (
            len(argv), counted, len(failures)))
        return 1 if failures else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
