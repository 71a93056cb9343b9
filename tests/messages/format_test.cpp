/*
 * Runs the printf-like formatter over tables of formats and arguments. Table rows go through
 * formatCase, which calls formatInto on a buffer with guard bytes behind it, so each row checks
 * the returned length and the end of the target along with the text. The remaining tests push the
 * limits: capacity, huge widths and precisions, extreme numbers, and formatText, which takes no
 * capacity.
 */
#include "messages/format.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct FormatCase {
    const char* fault;
    const char* format;
    std::vector<FormatArg> args;
    std::string expected;
};

// formatInto takes an initializer_list; the cases keep their arguments in vectors, so the call
// spells out up to five of them.
std::string formatCase(const FormatCase& c, std::size_t capacity = 256) {
    // Sixteen bytes behind the capacity stay '#' unless formatInto writes past the limit it was
    // given.
    std::vector<char> out(capacity + 16, '#');
    const auto& a = c.args;
    const auto arg = [&](std::size_t i) { return a[i]; };
    std::size_t n = 0;
    switch (a.size()) {
        case 0:
            n = formatInto(out.data(), capacity, c.format, {});
            break;
        case 1:
            n = formatInto(out.data(), capacity, c.format, {arg(0)});
            break;
        case 2:
            n = formatInto(out.data(), capacity, c.format, {arg(0), arg(1)});
            break;
        case 3:
            n = formatInto(out.data(), capacity, c.format, {arg(0), arg(1), arg(2)});
            break;
        default:
            n = formatInto(out.data(), capacity, c.format, {arg(0), arg(1), arg(2), arg(3)});
            break;
    }
    // The result counts the characters written, not the length an uncut text would have had, as
    // snprintf does. The capacity must be at least 1 here: at 0 nothing is written and strlen
    // would find no terminator.
    EXPECT_EQ(n, std::strlen(out.data()));
    for (std::size_t i = capacity; i < out.size(); ++i) EXPECT_EQ(out[i], '#') << "byte " << i;
    return std::string(out.data(), n);
}

// Precision acts before width: "[%6.3d]" of -7 makes 007, then -007, then two spaces to reach six.
// Zero padding goes between sign and digits, so "%05d" of -42 is -0042. A negative 32-bit number
// wraps at 32 bits under %u, so -1 gives 4294967295.
const FormatCase conversionCases[] = {
    {"plain text is copied", "answer error", {}, "answer error"},
    {"%s takes a text", "[%s]", {textArg("abc")}, "[abc]"},
    {"%s width pads on the left", "[%5s]", {textArg("ab")}, "[   ab]"},
    {"%- pads on the right", "[%-5s]", {textArg("ab")}, "[ab   ]"},
    {"%s precision cuts", "[%.2s]", {textArg("abcdef")}, "[ab]"},
    {"a null text reads as empty", "[%s]", {textArg(nullptr)}, "[]"},
    {"a number for %s reads as its digits", "[%s]", {numberArg(-106)}, "[-106]"},
    {"%d negative", "%d", {numberArg(-42)}, "-42"},
    {"%i as %d", "%i", {numberArg(12)}, "12"},
    {"%+d shows the sign", "%+d", {numberArg(5)}, "+5"},
    {"% d leaves a space", "% d", {numberArg(5)}, " 5"},
    {"%0 pads with zeros after the sign", "%05d", {numberArg(-42)}, "-0042"},
    {"precision gives minimum digits", "%.3d", {numberArg(7)}, "007"},
    {"width and precision", "[%6.3d]", {numberArg(-7)}, "[  -007]"},
    {"zero flag ignored with precision", "[%06.2d]", {numberArg(7)}, "[    07]"},
    {"precision 0 of 0 prints no digits", "[%.0d]", {numberArg(0)}, "[]"},
    {"%u of a negative 32-bit number", "%u", {numberArg(-1)}, "4294967295"},
    {"%x lower case", "%x", {numberArg(255)}, "ff"},
    {"%X upper case", "%X", {numberArg(48879)}, "BEEF"},
    {"%# adds 0x", "%#x", {numberArg(255)}, "0xff"},
    {"%# adds nothing to 0", "%#x", {numberArg(0)}, "0"},
    {"%c takes a character code",
     "%c%s%c",
     {numberArg('"'), textArg("Q"), numberArg('"')},
     "\"Q\""},
    {"%c width", "[%3c]", {numberArg('A')}, "[  A]"},
    {"%% is one percent sign", "100%% sure", {}, "100% sure"},
    {"* takes the width from the arguments", "[%*d]", {numberArg(4), numberArg(7)}, "[   7]"},
    {"a negative * width pads on the right", "[%*d]", {numberArg(-4), numberArg(7)}, "[7   ]"},
    {"* takes the precision", "[%.*s]", {numberArg(2), textArg("abc")}, "[ab]"},
    {"a negative * precision is none", "[%.*s]", {numberArg(-1), textArg("abc")}, "[abc]"},
    {"arguments are taken in order",
     "%s-%d-%s",
     {textArg("a"), numberArg(2), textArg("c")},
     "a-2-c"},
};

// Formats that come from outside: none of them may read an argument that was not given, write
// past the target, or act on anything but the listed conversions.
const FormatCase hostileCases[] = {
    {"%n is copied, not executed", "a%nb", {}, "a%nb"},
    {"%n with flags is copied whole", "[%-5n]", {textArg("x")}, "[%-5n]"},
    {"%n takes no argument", "%n%s", {textArg("x")}, "%nx"},
    {"%*n takes no argument", "%*n%d", {numberArg(3)}, "%*n3"},
    {"more conversions than texts", "%s%s%s%s%s", {textArg("a")}, "a"},
    {"a missing number is 0", "%d %i %u %x", {}, "0 0 0 0"},
    {"a missing character adds nothing", "[%c]", {}, "[]"},
    {"a missing * width is 0", "[%*d]", {}, "[0]"},
    {"a text for %d is 0", "%d", {textArg("12")}, "0"},
    {"a lone percent sign", "%", {}, "%"},
    {"a percent sign at the end", "abc%", {}, "abc%"},
    {"a conversion cut by the end", "abc%-5", {textArg("x")}, "abc%-5"},
    {"length modifiers are not conversions", "%ld %lls", {numberArg(5)}, "%ld %lls"},
    {"unknown letters are copied", "%q %p %f %e", {numberArg(5)}, "%q %p %f %e"},
};

TEST(Formatter, ConversionsFlagsWidthAndPrecision) {
    for (const FormatCase& c : conversionCases) {
        SCOPED_TRACE(c.fault);
        EXPECT_EQ(formatCase(c), c.expected);
    }
}

// A conversion outside the list is copied as it stands and uses up no argument, so "%*n%d" with 3
// gives "%*n3". Arguments that run out read as an empty text, the number 0 or no character.
TEST(Formatter, HostileFormatsAreHarmless) {
    for (const FormatCase& c : hostileCases) {
        SCOPED_TRACE(c.fault);
        EXPECT_EQ(formatCase(c), c.expected);
    }
}

TEST(Formatter, AHugeWidthIsCutAtTheTarget) {
    const FormatCase c{"", "%99999d", {numberArg(1)}, ""};
    // Of 256 bytes one goes to the terminator; the 1 would come after 99998 spaces, so the 255
    // characters kept are all padding.
    EXPECT_EQ(formatCase(c), std::string(255, ' '));
    // This width does not fit an int, so its digits have to be limited while they are read; plain
    // accumulation would overflow.
    const FormatCase beyondInt{"", "%99999999999999999999s|", {textArg("x")}, ""};
    EXPECT_EQ(formatCase(beyondInt), std::string(255, ' '));
    const FormatCase precision{"", "%.99999d", {numberArg(1)}, ""};
    EXPECT_EQ(formatCase(precision), std::string(255, '0'));
}

TEST(Formatter, ResultIsCutToItsCapacity) {
    const std::string longText(1000, 'x');
    EXPECT_EQ(formatCase({"", "%s", {textArg(longText.c_str())}, ""}), std::string(255, 'x'));
    // Here the long text is the format itself, so plain characters must respect the capacity as
    // inserted ones do.
    EXPECT_EQ(formatCase({"", longText.c_str(), {}, ""}, 10), std::string(9, 'x'));
    EXPECT_EQ(formatCase({"", "abc", {}, ""}, 1), "");
    // Called directly because at capacity 0 not even a terminator may be written, which formatCase
    // could not measure.
    char untouched = '#';
    EXPECT_EQ(formatInto(&untouched, 0, "abc", {}), 0u);
    EXPECT_EQ(untouched, '#');
}

TEST(Formatter, UnboundedFormattingHoldsHugeWidths) {
    EXPECT_EQ(formatText("%s=%d", {textArg("rate"), numberArg(25)}), "rate=25");
    const std::string padded = formatText("%2147483647d", {numberArg(1)});
    EXPECT_LE(padded.size(), 65536u);
    // The final 1 shows that the padding was shortened; cutting off the end, as formatInto does,
    // would have lost the digit.
    EXPECT_EQ(padded.back(), '1');
}

TEST(Formatter, ExtremeNumbers) {
    // The positive counterpart of INT64_MIN does not fit 64 signed bits, so the digits cannot come
    // from simply negating it.
    EXPECT_EQ(formatText("%d", {numberArg(INT64_MIN)}), "-9223372036854775808");
    EXPECT_EQ(formatText("%d %x", {numberArg(INT32_MIN), numberArg(INT32_MIN)}),
              "-2147483648 80000000");
}

}  // namespace
