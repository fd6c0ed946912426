// Number parsing: decimal and hexadecimal values, where the number ends, and failures that
// always report value 0 and consumed -1 (signs and out-of-range values included).

#include "qx/gp/NumberParsing.h"

#include <gtest/gtest.h>

namespace
{
using namespace QX::GP;

// consumed is the index just past the number, counted from the start of the text rather than from
// start. For example, "rate=48000Hz" read from 5 ends at 10.
struct tCase
{
    const char16_t* text;
    int start;
    bool hexadecimal;
    unsigned value;
    bool ok;
    int consumed;
};

TEST(NumberParsingTest, ParsesFromStartAndTellsWhereTheNumberEnds)
{
    // The 0x prefix counts only in hexadecimal mode and only when a digit follows; otherwise the
    // number is the single 0. Leading spaces, tabs and newlines are skipped but counted in
    // consumed. A start outside the text fails, signs are rejected, and 4294967296 and the nine
    // hex digits both overflow 32 bits.
    const tCase cases[] = {
        {u"42abc", 0, false, 42, true, 2},
        {u"abc", 0, false, 0, false, -1},
        {u"ff", 0, true, 255, true, 2},
        {u"FF7", 0, true, 0xFF7, true, 3},
        {u"0x1A;", 0, true, 0x1A, true, 4},
        {u"0x", 0, true, 0, true, 1}, // the number 0, then an 'x'
        {u"0x10", 0, false, 0, true, 1},
        {u"  17", 0, false, 17, true, 4},
        {u"\t\n 8 ", 0, false, 8, true, 4},
        {u"rate=48000Hz", 5, false, 48000, true, 10},
        {u"1 2", 0, false, 1, true, 1},
        {u"007", 0, false, 7, true, 3},
        {u"4294967295", 0, false, 4294967295u, true, 10},
        {u"ffffffff", 0, true, 0xFFFFFFFFu, true, 8},
        {u"12", 1, false, 2, true, 2},
        // failures
        {u"", 0, false, 0, false, -1},
        {u"   ", 0, false, 0, false, -1},
        {u"12", 2, false, 0, false, -1},
        {u"12", 7, false, 0, false, -1},
        {u"12", -1, false, 0, false, -1},
        {u"-5", 0, false, 0, false, -1},
        {u"+5", 0, false, 0, false, -1},
        {u" -1", 0, true, 0, false, -1},
        {u"4294967296", 0, false, 0, false, -1},
        {u"99999999999999999999", 0, false, 0, false, -1},
        {u"100000000", 0, true, 0, false, -1},
        {u"12\u00E9", 0, false, 0, false, -1}, // a non-ASCII character anywhere
        {u"g", 0, true, 0, false, -1},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "start " << c.start << (c.hexadecimal ? " hex" : ""));
        // Every output starts at a value that no case expects, so each row proves that value, ok
        // and consumed are all written, including on failure.
        unsigned value = 77;
        bool ok = !c.ok;
        int consumed = 99;
        parseNumber(String(c.text), &value, &ok, &consumed, c.start, c.hexadecimal);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(consumed, c.consumed);

        // ok is optional.
        unsigned again = 77;
        int consumedAgain = 99;
        parseNumber(String(c.text), &again, nullptr, &consumedAgain, c.start, c.hexadecimal);
        EXPECT_EQ(again, c.value);
        EXPECT_EQ(consumedAgain, c.consumed);
    }
}

TEST(NumberParsingTest, ParseUnsignedReturnsThePositionAfterTheNumber)
{
    struct tUnsignedCase
    {
        const char* text;
        int start;
        int value;
        int result;
    };
    // The result is the index after the number. Parsing fails on values above the largest int and
    // on any byte above 127, even one that lies before start.
    const tUnsignedCase cases[] = {
        {"abc 12", 4, 12, 6},
        {"abc 12", 3, 12, 6},
        {"7,8", 0, 7, 1},
        {"2147483647", 0, 2147483647, 10},
        {"2147483648", 0, 0, -1}, // does not fit the int result
        {"x", 0, 0, -1},
        {"-3", 0, 0, -1},
        {"\xE9"
         "1",
         1, 0, -1}, // a byte above 127 anywhere
    };
    for (const tUnsignedCase& c : cases)
    {
        int value = 77;
        EXPECT_EQ(parseUnsigned(c.text, &value, c.start), c.result) << c.text;
        // value started at 77, so each failing row shows that a failure resets it to 0.
        EXPECT_EQ(value, c.value) << c.text;
    }
}
} // namespace
