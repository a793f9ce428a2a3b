// The UEFI console and system services of the host build, on the simulated notebook.
#include <stdarg.h>

#include <cstdlib>
#include <cstring>

#include "platform/format.h"
#include "sim/board/calendar.h"
#include "platform/uefi_console.h"
#include "platform/uefi_system.h"
#include "platform/hosted/hosted_state.h"

namespace {

constexpr uint16_t kScanEsc = 0x17; // EFI_INPUT_KEY ScanCode of the Escape key

// Moves every row but the first up by one and blanks the last in the current attribute. Cells lie
// row by row, so on an 80 x 25 screen the last row starts at cell 24 * 80 = 1920. The cursor is
// left to the caller.
void Scroll(SimMachine& m) {
    uint32_t columns = m.config.uefiColumns;
    uint32_t rows = m.config.uefiRows;
    std::memmove(m.uefiChars.data(), m.uefiChars.data() + columns,
                 (size_t)columns * (rows - 1) * sizeof(char16_t));
    std::memmove(m.uefiAttributes.data(), m.uefiAttributes.data() + columns,
                 (size_t)columns * (rows - 1));
    for (uint32_t c = 0; c < columns; c++) {
        m.uefiChars[(size_t)(rows - 1) * columns + c] = u' ';
        m.uefiAttributes[(size_t)(rows - 1) * columns + c] = m.uefiAttribute;
    }
}

// Moves down without changing the column, so text needs "\r\n" to begin a new line. On the last
// row the screen scrolls and the cursor row stays.
void LineFeed(SimMachine& m) {
    if (m.uefiCursorRow + 1 < m.config.uefiRows) {
        m.uefiCursorRow++;
    } else {
        Scroll(m);
    }
}

// Gives the cell arrays the configured size, blank and with the cursor at the top left, when their
// size does not match. Otherwise it changes nothing. Code that touches the cells calls this first,
// since they may still be empty.
void EnsureCells(SimMachine& m) {
    size_t cells = (size_t)m.config.uefiColumns * m.config.uefiRows;
    if (m.uefiChars.size() != cells) {
        m.uefiChars.assign(cells, u' ');
        m.uefiAttributes.assign(cells, 0x07);
        m.uefiCursorColumn = 0;
        m.uefiCursorRow = 0;
    }
}

// Decodes the next typed character of the script (UTF-8).
char16_t NextTyped(const std::string& keys, size_t* at) {
    // The caller makes sure that `at` is inside the string. The bytes E2 82 AC give 0x2000 | 0x80
    // | 0x2C = 0x20AC, and `at` moves on by 3.
    uint8_t b = (uint8_t)keys[*at];
    uint32_t c = b;
    size_t n = 1;
    if (b >= 0xE0 && *at + 2 < keys.size()) {
        c = ((b & 0x0Fu) << 12) | (((uint8_t)keys[*at + 1] & 0x3Fu) << 6) |
            ((uint8_t)keys[*at + 2] & 0x3Fu);
        n = 3;
    } else if (b >= 0xC0 && *at + 1 < keys.size()) {
        c = ((b & 0x1Fu) << 6) | ((uint8_t)keys[*at + 1] & 0x3Fu);
        n = 2;
    }
    *at += n;
    return (char16_t)c;
}

} // namespace

// ---- console -----------------------------------------------------------------------------------

void UefiConClearScreen() {
    SimMachine& m = SimNeed();
    EnsureCells(m);
    for (size_t i = 0; i < m.uefiChars.size(); i++) {
        m.uefiChars[i] = u' ';
        m.uefiAttributes[i] = m.uefiAttribute;
    }
    m.uefiCursorColumn = 0;
    m.uefiCursorRow = 0;
    // A clear goes into the same log as the strings, with empty text and the last field true, so
    // its place among them is kept.
    m.uefiOutput.push_back({std::u16string(), m.uefiAttribute, 0, 0, true});
    m.screenChanges++;
}

// Applies to what is written, cleared or scrolled in from now on; cells already on the screen keep
// their attribute.
void UefiConSetAttribute(uint8_t attribute) {
    SimNeed().uefiAttribute = attribute;
}

// Positions count from 0 here, unlike the DOS cursor.
void UefiConSetCursorPosition(uint32_t column, uint32_t row) {
    SimMachine& m = SimNeed();
    EnsureCells(m);
    // Out of range the firmware answers EFI_UNSUPPORTED and the cursor stays.
    if (column < m.config.uefiColumns && row < m.config.uefiRows) {
        m.uefiCursorColumn = column;
        m.uefiCursorRow = row;
    }
}

void UefiConEnableCursor(bool visible) {
    SimNeed().uefiCursorVisible = visible;
}

void UefiConOutputString(const char16_t* text) {
    SimMachine& m = SimNeed();
    EnsureCells(m);
    // Taken before the loop moves the cursor, so the log entry tells where the string began.
    // Control characters are logged with the text.
    SimUefiOutput out = {std::u16string(), m.uefiAttribute, m.uefiCursorColumn, m.uefiCursorRow,
                         false};
    for (const char16_t* p = text; *p != 0; p++) {
        out.text.push_back(*p);
        switch (*p) {
        case u'\n':
            LineFeed(m);
            // This continues the for loop, not just the switch, so a control character skips the
            // cell write below.
            continue;
        case u'\r':
            m.uefiCursorColumn = 0;
            continue;
        case u'\b':
            if (m.uefiCursorColumn > 0) {
                m.uefiCursorColumn--;
            }
            continue;
        default:
            break;
        }
        size_t cell = (size_t)m.uefiCursorRow * m.config.uefiColumns + m.uefiCursorColumn;
        m.uefiChars[cell] = *p;
        m.uefiAttributes[cell] = m.uefiAttribute;
        // Wrapping as soon as the last column is filled keeps the cursor inside the grid, so the
        // next cell index is valid.
        if (++m.uefiCursorColumn >= m.config.uefiColumns) {
            m.uefiCursorColumn = 0;
            LineFeed(m);
        }
    }
    m.uefiOutput.push_back(std::move(out));
    m.screenChanges++;
}

void UefiPrint(const char16_t* format, ...) {
    char16_t text[2048];
    va_list args;
    va_start(args, format);
    // The size is passed in characters, not bytes. UefiFormat stores at most 2,047 of them and the
    // terminator, and drops the rest.
    UefiFormat(text, sizeof text / sizeof text[0], format, args);
    va_end(args);
    UefiConOutputString(text);
}

void UefiConReadKey(char16_t* unicodeChar, uint16_t* scanCode) {
    SimMachine& m = SimNeed();
    // Each read costs virtual time, also after the script has run out.
    SimAdvance(m, m.config.keyMicroseconds);
    if (m.keysUsed < m.config.keys.size()) {
        char16_t c = NextTyped(m.config.keys, &m.keysUsed);
        // UEFI reports the Enter key as a carriage return, while the script holds a newline.
        if (c == u'\n') {
            c = u'\r';
        }
        // Escape arrives as a scan code with a zero character.
        if (c == 0x1B) {
            *unicodeChar = 0;
            *scanCode = kScanEsc;
        } else {
            *unicodeChar = c;
            *scanCode = 0;
        }
    } else {
        // Past the end of the script each read answers Escape, which lets a program back out of
        // its menus. The run ends only when the count goes over the limit: with a limit of 3, on
        // the fourth such read.
        m.keysRanDry = true;
        m.dryKeyReads++;
        SimHostEvent(m, SimHostKeysDry, m.dryKeyReads, 0);
        if (m.dryKeyReads > m.config.maxDryKeyReads) {
            SimEndRun(m, SimEndKeysDry, "the program keeps reading keys after the script ran out");
        }
        *unicodeChar = 0;
        *scanCode = kScanEsc;
    }
    // The scan code goes in the upper 16 bits and the character in the lower, so Escape is logged
    // as 0x00170000.
    SimHostEvent(m, SimHostKeyRead, ((uint32_t)*scanCode << 16) | *unicodeChar, 0);
}

// ---- system
// ---------------------------------------------------------------------------------------

// The simulated notebook's EC works through every wait already (SimAdvance).
void UefiSetStallTick(void (*)(uint64_t)) {}

void UefiStall(uint64_t microseconds) {
    SimMachine& m = SimNeed();
    // The event holds 32 bits, so a longer wait is logged as 0xFFFFFFFF; the clock below still
    // moves by the full time.
    SimHostEvent(m, SimHostDelay,
                 (uint32_t)(microseconds > 0xFFFFFFFFu ? 0xFFFFFFFFu : microseconds), 0);
    SimAdvance(m, microseconds);
}

UefiStatus UefiGetTime(UefiTime* now) {
    SimMachine& m = SimNeed();
    // On this fault `now` is left as it was.
    if (m.config.faults.getTimeFails) {
        return EFI_DEVICE_ERROR;
    }
    SimCalendar c = SimCalendarNow(m);
    now->year = c.year;
    now->month = c.month;
    now->day = c.day;
    now->hour = c.hour;
    now->minute = c.minute;
    now->second = c.second;
    return EFI_SUCCESS;
}

UefiStatus UefiAllocatePool(uint64_t size, void** buffer) {
    SimMachine& m = SimNeed();
    // Exactly 1 GiB is still allowed; anything larger is refused before malloc is tried.
    if (!SimAllocationAllowed(m, size) || size > (1ull << 30)) {
        *buffer = nullptr;
        return EFI_OUT_OF_RESOURCES;
    }
    // malloc may answer null for a size of 0, which would look like a lack of memory, so one byte
    // is asked for.
    void* p = std::malloc(size == 0 ? 1 : (size_t)size);
    if (p == nullptr) {
        return EFI_OUT_OF_RESOURCES;
    }
    // Pool memory is not cleared by the firmware.
    std::memset(p, 0xAF, size == 0 ? 1 : (size_t)size);
    // Recorded so that UefiFreePool can check the pointer and SimHostedCloseAll can count and free
    // what is left.
    SimHosted(m).pools[p] = size;
    *buffer = p;
    return EFI_SUCCESS;
}

// Only the exact start address of a recorded pool is accepted. The lookup comes before std::free,
// so an unknown pointer never reaches it.
void UefiFreePool(void* buffer) {
    SimMachine& m = SimNeed();
    auto it = SimHosted(m).pools.find(buffer);
    if (it == SimHosted(m).pools.end()) {
        SimEndRun(m, SimEndFault, "FreePool of memory that is not an allocated pool");
    }
    SimHosted(m).pools.erase(it);
    std::free(buffer);
}

const char16_t* UefiShellGetCurDir() {
    SimMachine& m = SimNeed();
    if (m.config.cwd.empty()) {
        return nullptr;
    }
    // The text is kept on the machine so that the returned pointer outlives this call; the next
    // call replaces it.
    SimHosted(m).curDir = SimUtf16(m.config.cwd);
    return SimHosted(m).curDir.c_str();
}
