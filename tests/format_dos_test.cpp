// The DOS formatter: every conversion the DOS program prints with, and the output bound.
#include <stdarg.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/format.h"

namespace {

// Runs DosFormat on a marked buffer and compares both the text and the returned length with tables
// of expected results. FormatSized does the call and checks that nothing behind the terminator
// changed, and the two tests differ in the size they pass: ample room for the conversions, tight
// room for the bound. The calls happen while a table is being built, so a stray write is reported
// before the loop compares the first case, and it names the format, not the rule.
struct Formatted {
    std::string text;
    int result;
};

// The size must not exceed the 300 bytes of the buffer, since DosFormat is told only the size and
// not where the buffer really ends.
Formatted FormatSized(uint16_t size, const char* format, ...) {
    char buffer[300];
    memset(buffer, '#', sizeof buffer);
    va_list args;
    va_start(args, format);
    int result = DosFormat(buffer, size, format, args);
    va_end(args);
    // What lies behind the terminator must be untouched.
    size_t used = size == 0 ? 0 : strlen(buffer) + 1;
    for (size_t i = used; i < sizeof buffer; i++) {
        EXPECT_EQ('#', buffer[i]) << format << " wrote behind its terminator at " << i;
    }
    return {size == 0 ? std::string() : std::string(buffer), result};
}

// A size of 256 leaves 44 marked bytes behind the bound to catch an overrun.
#define FORMAT(...) FormatSized(256, __VA_ARGS__)

struct Case {
    const char* rule;
    Formatted actual;
    const char* expected;
};

// Arguments must have the width the formatter reads: %ld is 32-bit here, hence the int32_t casts.
// Width counts the sign, so %05d of -42 gives the sign, two zeros and 42. An unknown conversion
// takes no argument, which is why the 9 behind %q still reaches %d.
TEST(DosFormatTest, ConversionsFlagsAndWidths) {
    const Case cases[] = {
        {"plain text", FORMAT("Flash Completely !"), "Flash Completely !"},
        {"%% is a percent sign", FORMAT("100%%"), "100%"},
        {"%s", FORMAT("1.%s", "02.07"), "1.02.07"},
        {"%s empty", FORMAT("[%s]", ""), "[]"},
        {"%s with width", FORMAT("[%6s]", "ab"), "[    ab]"},
        {"%s left in width", FORMAT("[%-6s]", "ab"), "[ab    ]"},
        {"%s longer than width", FORMAT("[%2s]", "abcd"), "[abcd]"},
        {"%c", FORMAT("%c*", 8), "\b*"},
        {"%c code page 437", FORMAT("%c", 0xDB), "\xDB"},
        {"%d", FORMAT("Waitting (%d) second(s)", 5), "Waitting (5) second(s)"},
        {"%d zero", FORMAT("%d", 0), "0"},
        {"%d negative", FORMAT("%d", -42), "-42"},
        {"%d most negative", FORMAT("%d", INT32_MIN), "-2147483648"},
        {"%d zero flag keeps the sign first", FORMAT("%05d", -42), "-0042"},
        {"%d width", FORMAT("[%4d]", -7), "[  -7]"},
        {"%ld", FORMAT("size is %ld,it's", (int32_t)131073), "size is 131073,it's"},
        {"%ld largest", FORMAT("%ld", (int32_t)INT32_MAX), "2147483647"},
        {"%ld most negative", FORMAT("%ld", (int32_t)INT32_MIN), "-2147483648"},
        {"%-ld is %ld", FORMAT("[%-ld]", (int32_t)7), "[7]"},
        {"%-8ld pads to the right", FORMAT("[%-8ld]", (int32_t)1234), "[1234    ]"},
        {"%-8ld full", FORMAT("[%-8ld]", (int32_t)12345678), "[12345678]"},
        {"%-8ld wider", FORMAT("[%-8ld]", (int32_t)123456789), "[123456789]"},
        {"%8ld pads to the left", FORMAT("[%8ld]", (int32_t)-1234), "[   -1234]"},
        {"'-' beats '0'", FORMAT("[%-05d]", 42), "[42   ]"},
        {"%04X", FORMAT("%04X", 0xBEEFu), "BEEF"},
        {"%04X pads with zeros", FORMAT("%04X", 0x1Fu), "001F"},
        {"%04X zero", FORMAT("%04X", 0u), "0000"},
        {"%04X is a minimum", FORMAT("%04X", 0x12345u), "12345"},
        {"%X 32 bits", FORMAT("%X", 0xFFFFFFFFu), "FFFFFFFF"},
        {"%x lower case", FORMAT("%x", 0xABCu), "abc"},
        {"%02x", FORMAT("0x%02x ", 0x5u), "0x05 "},
        {"%lX", FORMAT("%lX", (uint32_t)0x8000F880u), "8000F880"},
        {"%u", FORMAT("%u", 4000000000u), "4000000000"},
        {"several in a row", FORMAT("%s=%d/%04X/%c", "k", 3, 0xAu, 'z'), "k=3/000A/z"},
        {"unknown conversion stays", FORMAT("%q%d", 9), "%q9"},
        {"trailing percent stays", FORMAT("50%"), "50%"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, c.actual.text) << c.rule;
        EXPECT_EQ((int)strlen(c.expected), c.actual.result) << c.rule;
    }
}

TEST(DosFormatTest, WritesAtMostSizeLessOneAndATerminator) {
    // A size of n leaves n - 1 characters: 001F cut at size 3 is 00, and at size 6 the 12 keeps
    // three of its six blanks and loses the bar. Size 1 still writes the terminator, while size 0
    // writes nothing.
    const Case cases[] = {
        {"cut text", FormatSized(5, "abcdefg"), "abcd"},
        {"exact fit", FormatSized(8, "abcdefg"), "abcdefg"},
        {"cut inside zero padding", FormatSized(3, "%04X", 0x1Fu), "00"},
        {"cut inside left padding", FormatSized(6, "%-8ld|", (int32_t)12), "12   "},
        {"cut inside a string", FormatSized(4, "<%s>", "long"), "<lo"},
        {"room for the terminator only", FormatSized(1, "abc"), ""},
        {"no room at all", FormatSized(0, "abc"), ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, c.actual.text) << c.rule;
        // The result is the length actually stored, not the length the full text would have had as
        // with snprintf: abcdefg at size 5 answers 4, not 7.
        EXPECT_EQ((int)strlen(c.expected), c.actual.result) << c.rule;
    }
}

} // namespace
