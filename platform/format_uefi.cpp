// The UEFI program's formatter, in the manner of the UEFI development kits' print library:
// %s takes a UTF-16 string, %a an ASCII one, %c a UTF-16 character; %d and %u take an int,
// %x and %X an unsigned int (lower and upper case digits); an 'l' makes d, u, x and X take a
// 64-bit value. A '0' flag pads numbers with zeros, a '-' flag pads on the right, and a width
// sets the least number of characters. '\n' in the format is written as "\r\n" (and "\n\r" or
// "\r\n" as one "\r\n"), because the console moves down without returning to the line start.
#include "platform/format.h"

namespace {

constexpr int kMaxWidth = 128;

struct Output {
    char16_t* out;
    size_t size;
    size_t count; // characters stored, the terminator excluded
};

void Put(Output* o, char16_t c) {
    if (o->count + 1 < o->size) {
        o->out[o->count++] = c;
    }
}

void Pad(Output* o, char16_t c, int count) {
    for (int i = 0; i < count; i++) {
        Put(o, c);
    }
}

struct FieldFormat {
    bool zero;
    bool left;
    int width;
};

// Writes `length` characters produced by `at` with the padding the conversion asks for.
template <typename CharAt>
void PutField(Output* o, const FieldFormat& field, int length, CharAt at) {
    int padding = field.width > length ? field.width - length : 0;
    if (!field.left) {
        Pad(o, u' ', padding);
    }
    for (int i = 0; i < length; i++) {
        Put(o, at(i));
    }
    if (field.left) {
        Pad(o, u' ', padding);
    }
}

void PutNumber(Output* o, const FieldFormat& field, bool negative, uint64_t magnitude,
               unsigned base, bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char16_t text[20]; // 2^64 has 20 decimal digits
    int length = 0;
    do {
        text[length++] = digits[magnitude % base];
        magnitude /= base;
    } while (magnitude != 0);

    int size = length + (negative ? 1 : 0);
    int padding = field.width > size ? field.width - size : 0;
    if (field.zero && !field.left) {
        // Zeros go between the sign and the digits.
        if (negative) {
            Put(o, u'-');
        }
        Pad(o, u'0', padding);
    } else {
        if (!field.left) {
            Pad(o, u' ', padding);
        }
        if (negative) {
            Put(o, u'-');
        }
    }
    for (int i = length - 1; i >= 0; i--) {
        Put(o, text[i]);
    }
    if (field.left) {
        Pad(o, u' ', padding);
    }
}

} // namespace

int UefiFormat(char16_t* out, size_t size, const char16_t* format, va_list args) {
    Output o = {out, size, 0};
    const char16_t* p = format;
    while (*p != 0) {
        char16_t c = *p++;
        if (c == u'\n' || c == u'\r') {
            // A pair of the two in either order is one line end; a lone '\r' stays a '\r'.
            char16_t other = c == u'\n' ? u'\r' : u'\n';
            bool pair = *p == other;
            if (pair) {
                p++;
            }
            Put(&o, u'\r');
            if (c == u'\n' || pair) {
                Put(&o, u'\n');
            }
            continue;
        }
        if (c != u'%') {
            Put(&o, c);
            continue;
        }

        FieldFormat field = {false, false, 0};
        for (;; p++) {
            if (*p == u'0') {
                field.zero = true;
            } else if (*p == u'-') {
                field.left = true;
            } else {
                break;
            }
        }
        while (*p >= u'0' && *p <= u'9') {
            field.width = field.width * 10 + (*p++ - u'0');
            if (field.width > kMaxWidth) {
                field.width = kMaxWidth;
            }
        }
        bool wide = false;
        if (*p == u'l' || *p == u'L') {
            wide = true;
            p++;
        }

        char16_t conversion = *p;
        if (conversion == 0) {
            Put(&o, u'%'); // a '%' at the very end is shown as written
            break;
        }
        p++;
        switch (conversion) {
        case u's': {
            const char16_t* text = va_arg(args, const char16_t*);
            if (text == nullptr) {
                text = u"<null string>";
            }
            int length = 0;
            while (text[length] != 0) {
                length++;
            }
            PutField(&o, field, length, [text](int i) { return text[i]; });
            break;
        }
        case u'a': {
            const char* text = va_arg(args, const char*);
            if (text == nullptr) {
                text = "<null string>";
            }
            int length = 0;
            while (text[length] != 0) {
                length++;
            }
            PutField(&o, field, length, [text](int i) {
                return static_cast<char16_t>(static_cast<uint8_t>(text[i]));
            });
            break;
        }
        case u'c': {
            char16_t character = static_cast<char16_t>(va_arg(args, int));
            PutField(&o, field, 1, [character](int) { return character; });
            break;
        }
        case u'd': {
            int64_t value = wide ? va_arg(args, int64_t) : va_arg(args, int);
            uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : value;
            PutNumber(&o, field, value < 0, magnitude, 10, false);
            break;
        }
        case u'u':
        case u'x':
        case u'X': {
            uint64_t value = wide ? va_arg(args, uint64_t) : va_arg(args, unsigned int);
            PutNumber(&o, field, false, value, conversion == u'u' ? 10 : 16, conversion == u'X');
            break;
        }
        case u'%':
            Put(&o, u'%');
            break;
        default:
            // Not a conversion of this formatter: shown as written, so the mistake is visible.
            Put(&o, u'%');
            Put(&o, conversion);
            break;
        }
    }
    if (size != 0) {
        out[o.count] = 0;
    }
    return static_cast<int>(o.count);
}
