// Case mapping of UTF-16 text: Latin, Greek and Cyrillic letters change, everything else stays,
// and one unit always stays one unit.

#include "qx/gp/String.h"

#include <gtest/gtest.h>

namespace
{
using QX::GP::String;

struct tCase
{
    std::u16string lower;
    std::u16string upper;
};

TEST(CaseMappingTest, LettersMapBothWays)
{
    const tCase cases[] = {
        {u"abc xyz", u"ABC XYZ"},
        {u"\u00E0\u00E9\u00EE\u00F5\u00FC\u00E6\u00F8",
         u"\u00C0\u00C9\u00CE\u00D5\u00DC\u00C6\u00D8"},
        {u"\u00FF", u"\u0178"}, // y diaeresis is outside Latin-1 in upper case
        {u"\u0161\u017E\u0153", u"\u0160\u017D\u0152"},
        {u"\u03B1\u03B2\u03B3\u03C9", u"\u0391\u0392\u0393\u03A9"},
        {u"\u0436\u044F\u0451", u"\u0416\u042F\u0401"},
    };
    for (const tCase& c : cases)
    {
        String text(c.lower);
        text.toUpper(0, static_cast<int>(text.size()));
        EXPECT_EQ(text, c.upper);
        text.toLower();
        EXPECT_EQ(text, c.lower);
    }
}

TEST(CaseMappingTest, CharactersWithoutASimpleMappingStay)
{
    const std::u16string unchanged[] = {
        u"0123456789 !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~",
        u"\u00DF",       // sharp s has no single-character upper case
        u"\u65E5\u672C", // no case
        u"\U00010400",   // a pair stays as it is: one unit maps to one unit
        std::u16string(1, 0xD800),
        std::u16string(1, 0xDC00),
    };
    for (const std::u16string& s : unchanged)
    {
        String up(s);
        up.toUpper(0, static_cast<int>(up.size()));
        EXPECT_EQ(up, s);
        String down(s);
        down.toLower();
        EXPECT_EQ(down, s);
    }
}

TEST(CaseMappingTest, CaseInsensitiveSearchUsesTheSameMapping)
{
    EXPECT_EQ(String(u"\u0416\u0443\u043A").findNoCase(String(u"\u0423\u041A"), 0), 1);
    EXPECT_EQ(String(u"x\u00E9t\u00E9").findNoCase(String(u"\u00C9T\u00C9"), 0), 1);
    EXPECT_EQ(String(u"stra\u00DFe").findNoCase(String(u"STRASSE"), 0), -1);
}
} // namespace
