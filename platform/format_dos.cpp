// The DOS program's formatter: %s %c %d %u %ld %lu %x %X with the '-' and '0' flags and a
// width, and %%. Numbers are at most 32 bits wide, and only 32-bit division is used, which
// the real-mode build has as an instruction.
#include "platform/format.h"

namespace {

// `length` excludes the terminator, and Put keeps it below a nonzero `size`, so the final write of
// '\0' stays inside the buffer.
struct Output {
    char* text;
    uint16_t size;
    uint16_t length;
};

void Put(Output* out, char c) {
    // One place is held back for the terminator: with size 4 the third character is accepted at
    // length 2 and the fourth is dropped. A size of 0 stores nothing.
    if ((uint32_t)out->length + 1 < out->size) {
        out->text[out->length++] = c;
    }
}

void PutRepeated(Output* out, char c, uint16_t count) {
    for (uint16_t i = 0; i < count; i++) {
        Put(out, c);
    }
}

struct Field {
    bool leftAlign;
    bool zeroPad;
    uint16_t width;
};

// One converted value: an optional sign, then the body; zero padding goes between the two.
void PutField(Output* out, const Field& field, char sign, const char* body, uint16_t bodyLength) {
    // The sign counts towards the width. For -5 in width 4 the padding is 2, giving "  -5", "-005"
    // with '0', or "-5  " with '-', which overrides '0'.
    uint16_t length = (uint16_t)(bodyLength + (sign != 0 ? 1 : 0));
    uint16_t padding = field.width > length ? (uint16_t)(field.width - length) : 0;
    if (!field.leftAlign && !field.zeroPad) {
        PutRepeated(out, ' ', padding);
    }
    if (sign != 0) {
        Put(out, sign);
    }
    if (!field.leftAlign && field.zeroPad) {
        PutRepeated(out, '0', padding);
    }
    for (uint16_t i = 0; i < bodyLength; i++) {
        Put(out, body[i]);
    }
    if (field.leftAlign) {
        PutRepeated(out, ' ', padding);
    }
}

void PutNumber(Output* out, const Field& field, char sign, uint32_t value, uint32_t base,
               bool upperCase) {
    const char* digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    // Ten places fit the longest value, 4294967295 in base 10; base 16 needs at most eight. A base
    // below 10 would need a larger buffer here and in `body`.
    char reversed[10];
    uint16_t n = 0;
    // The test comes last so that zero still yields one digit.
    do {
        reversed[n++] = digits[value % base];
        value /= base;
    } while (value != 0);
    char body[10];
    for (uint16_t i = 0; i < n; i++) {
        body[i] = reversed[n - 1 - i];
    }
    PutField(out, field, sign, body, n);
}

} // namespace

// A full buffer does not stop the parsing: later conversions still take their arguments, and the
// result counts only the characters stored.
int DosFormat(char* text, uint16_t size, const char* format, va_list args) {
    Output out = {text, size, 0};
    const char* p = format;
    while (*p != '\0') {
        if (*p != '%') {
            Put(&out, *p++);
            continue;
        }
        // Keeps the position of the '%' so that an unfinished or unknown conversion can be echoed
        // from there.
        const char* start = p++;
        Field field = {false, false, 0};
        // Flags end at the first other character, so the '0' in "%10d" belongs to the width, while
        // the one in "%04X" is a flag.
        for (;; p++) {
            if (*p == '-') {
                field.leftAlign = true;
            } else if (*p == '0') {
                field.zeroPad = true;
            } else {
                break;
            }
        }
        while (*p >= '0' && *p <= '9') {
            uint32_t width = (uint32_t)field.width * 10 + (uint32_t)(*p++ - '0');
            // Clamping after each digit keeps the next product within 32 bits, however many digits
            // follow.
            field.width = width > 0xFFFF ? 0xFFFF : (uint16_t)width;
        }
        bool isLong = false;
        if (*p == 'l') {
            isLong = true;
            p++;
        }
        char conversion = *p;
        if (conversion == '\0') {
            // A format that ends inside a conversion is printed as it stands.
            while (start != p) {
                Put(&out, *start++);
            }
            break;
        }
        p++;
        switch (conversion) {
        case 'd':
        case 'i': {
            int32_t value = isLong ? va_arg(args, int32_t) : (int32_t)va_arg(args, int);
            // Negating as unsigned also covers -2147483648, whose magnitude 2147483648 does not
            // fit int32_t.
            uint32_t magnitude = value < 0 ? 0u - (uint32_t)value : (uint32_t)value;
            PutNumber(&out, field, value < 0 ? '-' : 0, magnitude, 10, false);
            break;
        }
        case 'u':
        case 'x':
        case 'X': {
            uint32_t value = isLong ? va_arg(args, uint32_t) : (uint32_t)va_arg(args, unsigned);
            PutNumber(&out, field, 0, value, conversion == 'u' ? 10 : 16, conversion == 'X');
            break;
        }
        case 'c': {
            char c = (char)va_arg(args, int);
            // Zeros pad numbers only; "%03c" is filled with blanks.
            field.zeroPad = false;
            PutField(&out, field, 0, &c, 1);
            break;
        }
        case 's': {
            const char* s = va_arg(args, const char*);
            if (s == nullptr) {
                s = "(null)";
            }
            uint16_t length = 0;
            // The limit keeps the 16-bit counter from wrapping to 0 on a very long string.
            while (s[length] != '\0' && length < 0xFFFF) {
                length++;
            }
            field.zeroPad = false;
            PutField(&out, field, 0, s, length);
            break;
        }
        case '%':
            Put(&out, '%');
            break;
        default:
            // An unknown conversion is printed as it stands and takes no argument.
            while (start != p) {
                Put(&out, *start++);
            }
            break;
        }
    }
    if (size != 0) {
        text[out.length] = '\0';
    }
    return out.length;
}
