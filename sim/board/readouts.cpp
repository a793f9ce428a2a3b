// Reading the simulated notebook's screens and trace, and the small conversions around them.
#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sim/board/machine.h"

namespace {

// Code page 437 as Unicode: 0x00-0x1F as their display glyphs, 0x7F-0xFF.
const char16_t kCp437Low[32] = {0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
                                0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
                                0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
                                0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};
// Indexed by code minus 0x7F, so 0x7F is entry 0 and 0xFF entry 128, which makes 129 entries.
const char16_t kCp437High[129] = {
    0x2302, // 0x7F
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// Turns a column and row that both count from 1 into an offset in row order: (1, 1) gives 0 and
// (80, 25) gives 1999. It checks nothing, so callers must stay in range or ask ValidCell first.
int Index(int column, int row) {
    return (row - 1) * 80 + (column - 1);
}

bool ValidCell(int column, int row) {
    return column >= 1 && column <= 80 && row >= 1 && row <= 25;
}

// The position in the table is the event's number, so a new kind must be added here at the same
// place as in its enumeration. A number past the end gives "?".
const char* EcEventName(uint8_t kind) {
    static const char* const names[] = {"none",
                                        "command",
                                        "command-ignored",
                                        "data-ignored",
                                        "overrun",
                                        "replies-dropped",
                                        "ram-read",
                                        "ram-write",
                                        "flash-size-report",
                                        "identity",
                                        "flash-prepare",
                                        "flash-mode-enter",
                                        "flash-mode-leave",
                                        "f0-reply",
                                        "chip-erase",
                                        "erase-done",
                                        "f8-sent",
                                        "sector-erase",
                                        "program-open",
                                        "signature-open",
                                        "program-close",
                                        "bit-flipped",
                                        "read-open",
                                        "part-id",
                                        "stopped-taking",
                                        "power-on-armed",
                                        "power-off",
                                        "watchdog",
                                        "kbc-command",
                                        "keyboard-byte",
                                        "aux-byte"};
    return kind < sizeof names / sizeof names[0] ? names[kind] : "?";
}

// Works as EcEventName does, with a numbering of its own: 1 is "key-read" here but "command"
// there.
const char* HostEventName(uint8_t kind) {
    static const char* const names[] = {"none",       "key-read", "keys-dry",   "command-run",
                                        "allocation", "delay",    "fate-taken", "boot"};
    return kind < sizeof names / sizeof names[0] ? names[kind] : "?";
}

} // namespace

// Picks one to four bytes by the size of the code, with six bits in each following byte. For
// example 0x2588, the full block, becomes E2 96 88.
void SimAppendUtf8(std::string* out, uint32_t c) {
    if (c < 0x80) {
        out->push_back((char)c);
    } else if (c < 0x800) {
        out->push_back((char)(0xC0 | (c >> 6)));
        out->push_back((char)(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out->push_back((char)(0xE0 | (c >> 12)));
        out->push_back((char)(0x80 | ((c >> 6) & 0x3F)));
        out->push_back((char)(0x80 | (c & 0x3F)));
    } else {
        out->push_back((char)(0xF0 | (c >> 18)));
        out->push_back((char)(0x80 | ((c >> 12) & 0x3F)));
        out->push_back((char)(0x80 | ((c >> 6) & 0x3F)));
        out->push_back((char)(0x80 | (c & 0x3F)));
    }
}

std::string SimCp437ToUtf8(uint8_t c) {
    std::string out;
    SimAppendUtf8(&out, SimCp437ToUnicode(c));
    return out;
}

uint32_t SimCp437ToUnicode(uint8_t c) {
    // Codes 0x20 to 0x7E are the same in ASCII and need no table. Code 0 maps to a space, so a
    // zeroed cell reads as blank.
    return c < 0x20 ? kCp437Low[c] : c < 0x7F ? c : kCp437High[c - 0x7F];
}

std::string SimUtf8(const std::u16string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        uint32_t c = text[i];
        // Joins a high half with the low half after it; the bounds test comes first so that a high
        // half at the end of the text reads nothing past it.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The
            // extra step of i skips the low half just used.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            i++;
        }
        SimAppendUtf8(&out, c);
    }
    return out;
}

std::u16string SimUtf16(const std::string& utf8) {
    std::u16string out;
    for (size_t i = 0; i < utf8.size();) {
        uint8_t b = (uint8_t)utf8[i];
        uint32_t c = b;
        size_t n = 1;
        if (b >= 0xF0 && i + 3 < utf8.size() + 0) {
            c = ((b & 0x07u) << 18) | (((uint8_t)utf8[i + 1] & 0x3Fu) << 12) |
                (((uint8_t)utf8[i + 2] & 0x3Fu) << 6) | ((uint8_t)utf8[i + 3] & 0x3Fu);
            n = 4;
        } else if (b >= 0xE0 && i + 2 < utf8.size()) {
            c = ((b & 0x0Fu) << 12) | (((uint8_t)utf8[i + 1] & 0x3Fu) << 6) |
                ((uint8_t)utf8[i + 2] & 0x3Fu);
            n = 3;
        } else if (b >= 0xC0 && i + 1 < utf8.size()) {
            c = ((b & 0x1Fu) << 6) | ((uint8_t)utf8[i + 1] & 0x3Fu);
            n = 2;
        }
        // Codes above 0xFFFF need two units: 0x1F600 less 0x10000 is 0xF600, whose upper bits give
        // D83D and whose lower ten bits give DE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back((char16_t)(0xD800 + (c >> 10)));
            out.push_back((char16_t)(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back((char16_t)c);
        }
        // n is at least 1, so the loop moves on even over a byte that starts no sequence.
        i += n;
    }
    return out;
}

std::string SimDosRowBytes(const SimMachine& m, int row) {
    if (!ValidCell(1, row)) {
        return std::string();
    }
    // The raw code page bytes, not UTF-8. The explicit length keeps zero bytes, so a valid row
    // gives 80 bytes, one for each column.
    return std::string(reinterpret_cast<const char*>(m.dosChars + Index(1, row)), 80);
}

std::string SimDosRowText(const SimMachine& m, int row) {
    std::string out;
    if (!ValidCell(1, row)) {
        return out;
    }
    for (int c = 1; c <= 80; c++) {
        // A cell can become up to three bytes, so a byte offset in the result is not a column. Use
        // SimDosRowBytes where the column matters.
        out += SimCp437ToUtf8(m.dosChars[Index(c, row)]);
    }
    return out;
}

std::vector<uint8_t> SimDosRowAttributes(const SimMachine& m, int row) {
    if (!ValidCell(1, row)) {
        return {};
    }
    return std::vector<uint8_t>(m.dosAttributes + Index(1, row),
                                m.dosAttributes + Index(1, row) + 80);
}

// A place off the screen gives 0, which a caller can't tell from a cell that holds 0.
uint8_t SimDosCharAt(const SimMachine& m, int column, int row) {
    return ValidCell(column, row) ? m.dosChars[Index(column, row)] : 0;
}

uint8_t SimDosAttributeAt(const SimMachine& m, int column, int row) {
    return ValidCell(column, row) ? m.dosAttributes[Index(column, row)] : 0;
}

// Gives 25 lines of text, then 25 lines of attributes in the same row order, with two hex digits
// for each cell and so 160 for each line.
std::string SimDosScreenDump(const SimMachine& m) {
    std::string out;
    for (int row = 1; row <= 25; row++) {
        out += SimDosRowText(m, row);
        out += '\n';
    }
    char hex[4];
    for (int row = 1; row <= 25; row++) {
        for (int c = 1; c <= 80; c++) {
            std::snprintf(hex, sizeof hex, "%02x", m.dosAttributes[Index(c, row)]);
            out += hex;
        }
        out += '\n';
    }
    return out;
}

// Joins the recorded output pieces in their stored order, so this is what was put out and not what
// the screen shows now; SimUefiRowText reads the screen cells.
std::string SimUefiText(const SimMachine& m) {
    std::string out;
    for (const SimUefiOutput& o : m.uefiOutput) {
        out += SimUtf8(o.text);
    }
    return out;
}

uint32_t SimUefiShownCode(char16_t code) {
    // Only what the console shows: no escape or other control character, and half a surrogate
    // pair is no character.
    if (code < 0x20 || (code >= 0x7F && code < 0xA0)) {
        return '?';
    }
    if (code >= 0xD800 && code < 0xE000) {
        return 0xFFFD;
    }
    return code;
}

SimScreenCells SimDosCells(const SimMachine& m) {
    SimScreenCells cells;
    cells.columns = 80;
    cells.rows = 25;
    cells.dos = true;
    // The cells are stored row by row, as Index computes them, so a plain count from 0 to 1999
    // keeps the order.
    for (int i = 0; i < 80 * 25; i++) {
        cells.codes.push_back(SimCp437ToUnicode(m.dosChars[i]));
        cells.attributes.push_back(m.dosAttributes[i]);
    }
    return cells;
}

SimScreenCells SimUefiCells(const SimMachine& m) {
    SimScreenCells cells;
    cells.columns = m.config.uefiColumns;
    cells.rows = m.config.uefiRows;
    // Widened before the multiplication, so the product is formed in size_t.
    size_t n = (size_t)cells.columns * cells.rows;
    for (size_t i = 0; i < n; i++) {
        // The buffers may be shorter than the configured screen, for instance still empty. The
        // rest is filled with spaces of attribute 0x07, so the result has columns times rows cells
        // in either case.
        bool written = i < m.uefiChars.size() && i < m.uefiAttributes.size();
        cells.codes.push_back(written ? SimUefiShownCode(m.uefiChars[i]) : ' ');
        cells.attributes.push_back(written ? m.uefiAttributes[i] : 0x07);
    }
    return cells;
}

// Rows count from 0 here, unlike the DOS functions. A row out of range or an empty buffer gives an
// empty string. The characters come out as stored, without the replacements of SimUefiShownCode.
std::string SimUefiRowText(const SimMachine& m, int row) {
    if (row < 0 || (uint32_t)row >= m.config.uefiRows || m.uefiChars.empty()) {
        return std::string();
    }
    // A buffer that isn't empty must hold at least (row + 1) * uefiColumns characters, as only
    // emptiness is checked above.
    std::u16string line(m.uefiChars.begin() + (size_t)row * m.config.uefiColumns,
                        m.uefiChars.begin() + (size_t)(row + 1) * m.config.uefiColumns);
    return SimUtf8(line);
}

// Takes 8-bit writes only; 16-bit and 32-bit writes to the same port have trace kinds of their own
// and are left out.
std::vector<uint8_t> SimBytesWritten(const SimMachine& m, uint16_t port) {
    std::vector<uint8_t> out;
    for (const SimTraceEntry& e : m.trace) {
        if (e.kind == SimTraceWrite && e.port == port) {
            out.push_back((uint8_t)e.value);
        }
    }
    return out;
}

uint64_t SimReadCount(const SimMachine& m, uint16_t port) {
    uint64_t n = 0;
    for (const SimTraceEntry& e : m.trace) {
        if (e.kind == SimTraceRead && e.port == port) {
            // One trace entry can stand for several reads, so the counts are added up instead of
            // the entries.
            n += e.count;
        }
    }
    return n;
}

std::vector<SimTraceEntry> SimEcEvents(const SimMachine& m, SimEcEventKind kind) {
    std::vector<SimTraceEntry> out;
    for (const SimTraceEntry& e : m.trace) {
        // The kind must be tested as well as the event, because host entries use the same field
        // with other meanings for the same numbers.
        if (e.kind == SimTraceEc && e.event == kind) {
            out.push_back(e);
        }
    }
    return out;
}

// Lists the 8-bit writes to the four port pairs as tokens, C for a command port and D for a data
// port. Writing 0x80 to 0x66 and then 0x05 to 0x62 gives "C:80 D:05". A commandPort of 0 takes the
// four pairs together, another value only its own pair; a maxTokens of 0 sets no limit.
std::string SimEcStream(const SimMachine& m, uint16_t commandPort, size_t maxTokens) {
    // The two tables go together by index: data[i] is the data port that belongs to command[i].
    static const uint16_t data[4] = {0x60, 0x62, 0x68, 0x6A};
    static const uint16_t command[4] = {0x64, 0x66, 0x6C, 0x6E};
    std::string out;
    size_t tokens = 0;
    // The longest token is a space, a letter, a colon and two digits, which with the terminator
    // takes six bytes.
    char token[8];
    for (const SimTraceEntry& e : m.trace) {
        if (e.kind != SimTraceWrite) {
            continue;
        }
        for (int i = 0; i < 4; i++) {
            bool isCommand = e.port == command[i];
            if ((isCommand || e.port == data[i]) &&
                (commandPort == 0 || commandPort == command[i])) {
                // Tested before the token is added, so the result stops at exactly maxTokens
                // tokens.
                if (maxTokens != 0 && tokens >= maxTokens) {
                    return out;
                }
                std::snprintf(token, sizeof token, "%s%c:%02x", out.empty() ? "" : " ",
                              isCommand ? 'C' : 'D', e.value & 0xFF);
                out += token;
                tokens++;
            }
        }
    }
    return out;
}

// Writes one line for each port access, in trace order. The EC and host events appear only with
// withEvents, as lines that begin with "#" and carry the time, which the port lines lack.
void SimWriteTrace(const SimMachine& m, std::FILE* out, bool withEvents) {
    for (const SimTraceEntry& e : m.trace) {
        switch (e.kind) {
        case SimTraceRead:
            // Spreads a counted entry out again into one line for each read, so the number of R
            // lines for a port equals SimReadCount.
            for (uint32_t i = 0; i < e.count; i++) {
                std::fprintf(out, "R %x %02x\n", e.port, e.value);
            }
            break;
        case SimTraceWrite:
            std::fprintf(out, "W %x %02x\n", e.port, e.value);
            break;
        case SimTraceWrite16:
            std::fprintf(out, "W16 %x %04x\n", e.port, e.value);
            break;
        case SimTraceWrite32:
            std::fprintf(out, "W32 %x %08x\n", e.port, e.value);
            break;
        case SimTraceEc:
            if (withEvents) {
                // The cast matches %llu on platforms where uint64_t is unsigned long.
                std::fprintf(out, "# %llu us ec %s port=%x a=%x b=%x\n", (unsigned long long)e.time,
                             EcEventName(e.event), e.port, e.value, e.arg);
            }
            break;
        case SimTraceHost:
            if (withEvents) {
                std::fprintf(out, "# %llu us host %s %x %x\n", (unsigned long long)e.time,
                             HostEventName(e.event), e.value, e.arg);
            }
            break;
        }
    }
}

// When the file can't be opened, the caller's bytes stay as they were. After a read error the
// result is false, but bytes holds what was read until then.
bool SimLoadFile(const std::string& path, std::vector<uint8_t>* bytes) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return false;
    }
    bytes->clear();
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        bytes->insert(bytes->end(), buffer, buffer + n);
    }
    // fread returns 0 at the end of the file and on an error alike; ferror tells the two apart,
    // and must be asked before the file is closed.
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

bool SimSaveFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    // An empty vector writes nothing and compares 0 with 0, so saving it makes an empty file and
    // succeeds.
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands first so that it runs even after a short write. Its result counts too, since
    // buffered bytes may reach the disk only then and fail there.
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

std::vector<uint8_t> SimDefaultPartId(uint32_t flashKb) {
    // Made-up manufacturer and device bytes; the large parts answer a fourth byte.
    switch (flashKb) {
    case 128:
        return {0x1F, 0x43, 0x02};
    case 192:
        return {0x1F, 0x44, 0x03, 0x01};
    case 256:
        return {0x1F, 0x44, 0x04, 0x01};
    default:
        return {0x1F, 0x42, 0x01};
    }
}

// Uses the typical figures whatever profile a config has set; SimChipEraseMicroseconds is the one
// that follows the profile.
uint32_t SimDefaultChipEraseMicroseconds(uint32_t flashKb) {
    // Typical whole-chip erase times of small SPI NOR parts, rising with the size; each still
    // ends inside the host's waits (960 ms fixed for 64/128 KB, four waits of 300,000 status
    // reads for 192/256 KB).
    return kSimPartTypical.chipEraseMicroseconds[SimPartSizeIndex(flashKb)];
}

// Returns the scan code in the high byte and the character in the low byte. For 'd', the third key
// of its row, the scan code is 0x1E + 2, so the result is 0x2064; 'D' keeps the scan code and
// gives 0x2044.
uint16_t SimDosKeyFor(char typed) {
    // Scan codes of the US keyboard, set 1, as INT 16h AH=00h answers them.
    static const char* const rows[] = {"1234567890", "qwertyuiop", "asdfghjkl", "zxcvbnm"};
    // The scan code of the first key of each row; the keys after it count up by one, so '0' is
    // 0x02 + 9 = 0x0B.
    static const uint8_t firstScan[] = {0x02, 0x10, 0x1E, 0x2C};
    uint8_t c = (uint8_t)typed;
    // These come before the Ctrl mapping below, so codes 8, 9, 10 and 13 count as Backspace, Tab
    // and Enter and not as Ctrl+H, I, J and M. A line feed is turned into the carriage return that
    // Enter gives.
    switch (c) {
    case '\r':
    case '\n':
        return 0x1C0D;
    case 0x1B:
        return 0x011B;
    case '\b':
        return 0x0E08;
    case '\t':
        return 0x0F09;
    case ' ':
        return 0x3920;
    case '-':
        return 0x0C2D;
    case '=':
        return 0x0D3D;
    case '/':
        return 0x352F;
    case '.':
        return 0x342E;
    default:
        break;
    }
    char lower = (char)c;
    // Only the lookup uses the lower-case letter; the low byte of the result keeps the typed code.
    // Ctrl+A, code 1, is looked up as 'a' and gives 0x1E01.
    if (c >= 'A' && c <= 'Z') {
        lower = (char)(c - 'A' + 'a');
    } else if (c >= 1 && c <= 26) {
        lower = (char)(c - 1 + 'a'); // Ctrl+letter
    }
    for (int r = 0; r < 4; r++) {
        const char* hit = std::strchr(rows[r], lower);
        // strchr also finds the terminator of a string, so without the second test a typed 0 would
        // match the end of the first row.
        if (hit != nullptr && lower != '\0') {
            return (uint16_t)(((firstScan[r] + (hit - rows[r])) << 8) | c);
        }
    }
    return c; // no scan code known: character only
}

std::string SimFateName(SimFate fate) {
    switch (fate) {
    case SimFateRunning:
        return "running";
    case SimFateOff:
        return "off";
    case SimFateColdBoot:
        return "cold boot";
    case SimFateWatchdogReset:
        return "watchdog reset";
    }
    // Reached only by a value outside the listed ones, such as a number cast to the enumeration.
    return "?";
}

std::string SimRunEndName(SimRunEnd end) {
    switch (end) {
    case SimEndNotRun:
        return "not run";
    case SimEndReturned:
        return "returned";
    case SimEndMachineOff:
        return "machine off";
    case SimEndPortBudget:
        return "port budget exceeded";
    case SimEndTimeBudget:
        return "time budget exceeded";
    case SimEndKeysDry:
        return "keyboard script exhausted";
    case SimEndHang:
        return "hang";
    case SimEndFault:
        return "fault";
    case SimEndBricked:
        return "bricked";
    }
    return "?";
}

// A directory that can't be opened gives an empty list, just like one without entries. Names come
// without their path, and subdirectories are listed along with files.
std::vector<std::string> SimListDirectory(const std::string& hostPath) {
    std::vector<std::string> names;
    DIR* d = opendir(hostPath.c_str());
    if (d == nullptr) {
        return names;
    }
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    closedir(d);
    // readdir promises no order, so sorting makes the list the same for the same set of names on
    // each host.
    std::sort(names.begin(), names.end());
    return names;
}
