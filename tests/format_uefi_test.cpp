// The UEFI formatter: every conversion the UEFI program prints with, its line ends and the
// output bound.
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/format.h"

namespace {

// UTF-16 shown as ASCII with \uXXXX for the rest and \r, \n spelt out, so that failures read.
std::string Shown(const std::u16string& text) {
    std::string shown;
    // The loop goes by UTF-16 unit, so a character outside the basic plane would appear as two
    // escapes.
    for (char16_t c : text) {
        if (c == u'\r') {
            shown += "\\r";
        } else if (c == u'\n') {
            shown += "\\n";
        } else if (c >= 0x20 && c < 0x7F) {
            shown += static_cast<char>(c);
        } else {
            // Backslash, u, four hex digits and the terminator take seven bytes; a 16-bit unit
            // never needs a fifth digit.
            char escape[8];
            snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(c));
            shown += escape;
        }
    }
    return shown;
}

// The text is already in its readable form, while the result counts UTF-16 units. The two lengths
// can differ: a, carriage return, line feed, b is 4 units but 6 characters when shown.
struct Formatted {
    std::string text;
    int result;
};

// The size counts UTF-16 units, not bytes, and must not exceed the 300 units of the buffer. The
// marks are set unit by unit because memset would fill single bytes.
Formatted FormatSized(size_t size, const char16_t* format, ...) {
    char16_t buffer[300];
    for (char16_t& c : buffer) {
        c = u'#';
    }
    va_list args;
    va_start(args, format);
    int result = UefiFormat(buffer, size, format, args);
    va_end(args);
    // Size 0 leaves the buffer without a terminator, so building a string from it would read past
    // its end.
    std::u16string text = size == 0 ? std::u16string() : std::u16string(buffer);
    // What lies behind the terminator must be untouched.
    size_t used = size == 0 ? 0 : text.size() + 1;
    // The bound is the element count, 300; sizeof alone would give 600 bytes and lead the loop out
    // of the buffer.
    for (size_t i = used; i < sizeof buffer / sizeof buffer[0]; i++) {
        EXPECT_EQ(u'#', buffer[i]) << Shown(format) << " wrote behind its terminator at " << i;
    }
    return {Shown(text), result};
}

#define FORMAT(...) FormatSized(256, __VA_ARGS__)

struct Case {
    const char* rule;
    Formatted actual;
    const char16_t* expected;
};

// The length is taken from the raw expected text before Shown spells anything out, because the
// formatter's result counts units. Both sides of the text comparison pass through Shown, so a
// failure prints readable characters.
void Check(const Case& c) {
    std::u16string expected(c.expected);
    EXPECT_EQ(Shown(expected), c.actual.text) << c.rule;
    EXPECT_EQ(static_cast<int>(expected.size()), c.actual.result) << c.rule;
}

// %s takes UTF-16 and %a takes 8-bit text, whose high bytes must be widened as unsigned: 0xC4
// becomes U+00C4, where sign extension would give U+FFC4. %ld and %lX read 64 bits, unlike in the
// DOS formatter, so their arguments must be 64-bit too; -5000000000 would not fit in 32. A null %s
// prints a placeholder instead of being followed.
TEST(UefiFormatTest, ConversionsFlagsAndWidths) {
    const Case cases[] = {
        {"plain text", FORMAT(u"Flash Completely !"), u"Flash Completely !"},
        {"%% is a percent sign", FORMAT(u"100%%"), u"100%"},
        {"%s is UTF-16", FORMAT(u"%s%s", u"\\EFI\\TOOLS", u"\u00C4.BIN"),
         u"\\EFI\\TOOLS\u00C4.BIN"},
        {"%s empty", FORMAT(u"[%s]", u""), u"[]"},
        {"%s null", FORMAT(u"[%s]", static_cast<const char16_t*>(nullptr)), u"[<null string>]"},
        {"%s with width", FORMAT(u"[%6s]", u"ab"), u"[    ab]"},
        {"%s left in width", FORMAT(u"[%-6s]", u"ab"), u"[ab    ]"},
        {"%a is ASCII", FORMAT(u"Project: %a", "TK15$"), u"Project: TK15$"},
        {"%a keeps high bytes as Latin-1", FORMAT(u"%a", "\xC4"), u"\u00C4"},
        {"%c", FORMAT(u"(%c)", u'Y'), u"(Y)"},
        {"%c beyond ASCII", FORMAT(u"%c", u'\u2502'), u"\u2502"},
        {"%d", FORMAT(u"Waitting (%d) second(s)", 5), u"Waitting (5) second(s)"},
        {"%d zero", FORMAT(u"%d", 0), u"0"},
        {"%d negative", FORMAT(u"%d", -42), u"-42"},
        {"%d most negative", FORMAT(u"%d", INT32_MIN), u"-2147483648"},
        {"%02d", FORMAT(u"%02d:%02d:%02d", 7, 0, 59), u"07:00:59"},
        {"%02d is a minimum", FORMAT(u"%02d", 123), u"123"},
        {"%d zero flag keeps the sign first", FORMAT(u"%05d", -42), u"-0042"},
        {"%d width pads with blanks", FORMAT(u"[%4d]", -7), u"[  -7]"},
        {"'-' beats '0'", FORMAT(u"[%-05d]", 42), u"[42   ]"},
        {"%ld is 64-bit", FORMAT(u"%ld", static_cast<int64_t>(-5000000000)), u"-5000000000"},
        {"%u", FORMAT(u"%u", 4000000000u), u"4000000000"},
        {"%04X", FORMAT(u"%04X", 0xBEEFu), u"BEEF"},
        {"%04X pads with zeros", FORMAT(u"%04X", 0x1Fu), u"001F"},
        {"%04X is a minimum", FORMAT(u"%04X", 0x12345u), u"12345"},
        {"%X 32 bits", FORMAT(u"%X", 0xFFFFFFFFu), u"FFFFFFFF"},
        {"%x lower case", FORMAT(u"%x", 0xABCu), u"abc"},
        {"%02x", FORMAT(u"%02x ", 0x5u), u"05 "},
        {"%lX is 64-bit", FORMAT(u"%lX", 0x8000000000000003ull), u"8000000000000003"},
        {"several in a row", FORMAT(u"%s=%d/%04X/%c", u"k", 3, 0xAu, u'z'), u"k=3/000A/z"},
        {"unknown conversion stays", FORMAT(u"%q%d", 9), u"%q9"},
        {"trailing percent stays", FORMAT(u"50%"), u"50%"},
    };
    for (const Case& c : cases) {
        Check(c);
    }
}

// The console moves down on '\n' without going back to the first column, so every line end of
// a format becomes "\r\n"; a line end inside an argument is the caller's own.
TEST(UefiFormatTest, LineEndsBecomeCarriageReturnLineFeed) {
    // A line feed takes a directly following carriage return with it. In \n\r\n the first two
    // therefore form one line end and the last \n a second, giving two pairs and a result of 4. In
    // \r\n the carriage return already there is not doubled.
    const Case cases[] = {
        {"\\n", FORMAT(u"a\nb"), u"a\r\nb"},
        {"\\n\\r is one line end", FORMAT(u"a\n\rb"), u"a\r\nb"},
        {"\\r\\n stays one line end", FORMAT(u"a\r\nb"), u"a\r\nb"},
        {"lone \\r stays", FORMAT(u"a\rb"), u"a\rb"},
        {"two \\n are two line ends", FORMAT(u"\n\n"), u"\r\n\r\n"},
        {"\\n\\r\\n is two line ends", FORMAT(u"\n\r\n"), u"\r\n\r\n"},
        {"argument text is not changed", FORMAT(u"%s", u"a\nb"), u"a\nb"},
    };
    for (const Case& c : cases) {
        Check(c);
    }
}

TEST(UefiFormatTest, WritesAtMostSizeLessOneAndATerminator) {
    // The bound applies to the expanded output, so a cut can split a line end: a\nb grows to four
    // units, and size 3 keeps only a and the carriage return. The twelve-digit width is more than
    // 32 bits can hold, yet must yield just the five blanks that fit. Check also expects the
    // result to be the stored length, here 5.
    const Case cases[] = {
        {"cut text", FormatSized(5, u"abcdefg"), u"abcd"},
        {"exact fit", FormatSized(8, u"abcdefg"), u"abcdefg"},
        {"cut inside zero padding", FormatSized(3, u"%04X", 0x1Fu), u"00"},
        {"cut inside a string", FormatSized(4, u"<%s>", u"long"), u"<lo"},
        {"cut inside a line end", FormatSized(3, u"a\nb"), u"a\r"},
        {"huge width stays inside", FormatSized(6, u"%999999999999d", 1), u"     "},
        {"room for the terminator only", FormatSized(1, u"abc"), u""},
        {"no room at all", FormatSized(0, u"abc"), u""},
    };
    for (const Case& c : cases) {
        Check(c);
    }
}

} // namespace
