// Bounded copies and comparisons of C strings.

#include "qx/gp/CStringFunctions.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using namespace QX::GP;

// Comparisons return differences of units, so only the sign is checked, mapped to -1, 0 or 1.
int sign(int v)
{
    return (v > 0) - (v < 0);
}

TEST(CStringFunctionsTest, CompareWideIsOrdinal)
{
    struct tCase
    {
        const char16_t* a;
        const char16_t* b;
        int sign;
    };
    const tCase cases[] = {
        {u"abc", u"abc", 0}, {u"abc", u"abd", -1}, {u"abd", u"abc", 1},
        {u"ab", u"abc", -1}, {u"abc", u"ab", 1},   {u"B", u"a", -1},
        {u"", u"", 0},       {u"\uFFFF", u"a", 1}, // unsigned units: no wrap-around
    };
    for (const tCase& c : cases)
        EXPECT_EQ(sign(compareWide(c.a, c.b)), c.sign);
    // The result is the difference of the first differing units: 'd' - 'c' = 1.
    EXPECT_EQ(compareWide(u"abd", u"abc"), u'd' - u'c');
}

TEST(CStringFunctionsTest, CompareWithAscii)
{
    struct tCase
    {
        const char16_t* a;
        const char* b;
        bool caseSensitive;
        int sign;
    };
    const tCase cases[] = {
        {u"Skin", "Skin", true, 0},      {u"Skin", "skin", true, -1},
        {u"Skin", "SKIN", false, 0},     {u"Skin", "skins", false, -1},
        {u"Skins", "skin", false, 1},    {u"", "", true, 0},
        {u"caf\u00E9", "cafe", true, 1}, {u"caf\u00E9", "caf", false, 1},
        {u"\u0100", "", false, 1},
    };
    for (const tCase& c : cases)
        EXPECT_EQ(sign(compareWithAscii(c.a, c.b, c.caseSensitive)), c.sign) << c.b;
    // A non-ASCII character answers exactly 1, wherever the texts differ.
    EXPECT_EQ(compareWithAscii(u"\u00E9", "z", true), 1);
}

TEST(CStringFunctionsTest, CompareWithAsciiNLooksAtNCharactersAtMost)
{
    struct tCase
    {
        const char16_t* a;
        const char* b;
        int n;
        int sign;
    };
    // n limits the characters compared in both texts. With n = 5, 's' meets the end of "tab=" and
    // gives 1; with n = 0 nothing is compared. The "Tab=" row shows the comparison is
    // case-sensitive.
    const tCase cases[] = {
        {u"tab=settings", "tab=", 4, 0},
        {u"tab=settings", "tab=", 5, 1},
        {u"Tab=", "tab=", 4, -1},
        {u"ta", "tab", 3, -1},
        {u"ta", "ta", 5, 0},
        {u"abc", "xyz", 0, 0},
        {u"\u00E9t", "et", 2, 1},
    };
    for (const tCase& c : cases)
        EXPECT_EQ(sign(compareWithAsciiN(c.a, c.b, c.n)), c.sign) << c.b << " " << c.n;
}

TEST(CStringFunctionsTest, CopyAsciiToWideIsBoundedAndTerminated)
{
    struct tCase
    {
        const char* src;
        int capacity;
        int copied;
        const char16_t* result;
    };
    // The capacity includes the terminator. A capacity of 7 leaves room for 6 characters, 1 leaves
    // room for only the zero, and 0 writes nothing at all, as the last check shows.
    const tCase cases[] = {
        {"Mirolan", 16, 7, u"Mirolan"},
        {"Mirolan", 8, 7, u"Mirolan"},
        {"Mirolan", 7, 6, u"Mirola"},
        {"Mirolan", 1, 0, u""},
        {"", 4, 0, u""},
    };
    for (const tCase& c : cases)
    {
        char16_t dst[20];
        std::fill(std::begin(dst), std::end(dst), u'#');
        EXPECT_EQ(copyAsciiToWide(dst, c.src, c.capacity), c.copied);
        EXPECT_EQ(std::u16string(dst), c.result);
        EXPECT_EQ(dst[c.capacity], u'#') << "wrote past the capacity";
    }
    char16_t untouched = u'#';
    EXPECT_EQ(copyAsciiToWide(&untouched, "abc", 0), 0);
    EXPECT_EQ(untouched, u'#');
}

TEST(CStringFunctionsTest, CopyWideNeverLeavesHalfASurrogatePair)
{
    const char16_t pairAt2[] = {u'a', u'b', 0xD83C, 0xDFB5, u'c', 0};
    struct tCase
    {
        const char16_t* src;
        int capacity;
        int copied;
    };
    // The room for text is the capacity minus one. With capacity 4 that is 3 units, which would
    // end on the high surrogate at index 2, so the copy stops at 2.
    const tCase cases[] = {
        {pairAt2, 4, 2}, // cut right after the high surrogate: it goes too
        {pairAt2, 5, 4}, // the whole pair fits
        {pairAt2, 6, 5}, // everything fits
        {pairAt2, 3, 2}, // cut before the pair
        {pairAt2, 1, 0},
        {u"\xD800", 2, 1}, // not cut: a lone surrogate at the end is copied as it is
    };
    for (const tCase& c : cases)
    {
        char16_t dst[8];
        std::fill(std::begin(dst), std::end(dst), u'#');
        EXPECT_EQ(copyWide(dst, c.src, c.capacity), c.copied) << "capacity " << c.capacity;
        EXPECT_EQ(std::u16string(dst), std::u16string(c.src, static_cast<size_t>(c.copied)));
        EXPECT_EQ(dst[c.capacity], u'#') << "wrote past the capacity";
    }
}
} // namespace
