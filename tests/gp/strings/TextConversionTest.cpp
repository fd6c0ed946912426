// Text conversion between UTF-16 and UTF-8, Windows-1252, the Macintosh code page and UTF-7.

#include "qx/gp/TextConversion.h"
#include "qx/gp/String.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using namespace QX::GP;

// Used as one element of brace-initialised expected texts, so {R, R} means two replacements in a
// row.
constexpr char16_t R = 0xFFFD; // the replacement character

// One UTF-8 decoding case: the raw input bytes, the UTF-16 both decoders must produce, and a label
// attached to any failing check.
struct tUtf8Case
{
    std::string bytes;
    std::u16string text;
    const char* what;
};

// A valid prefix cut short by the end or by a byte that cannot continue it yields a single R, as
// in "cut at the end" and "three-byte form broken". Overlong, surrogate, out-of-range and
// never-used lead bytes cannot start a valid form, so each of their bytes stands alone and gives
// one R.
TEST(TextConversionTest, DecodesUtf8AndReplacesEachInvalidSequence)
{
    // Each maximal ill-formed subsequence becomes one replacement character.
    const tUtf8Case cases[] = {
        {"A", u"A", "ASCII"},
        {"\xC3\xA9", u"\u00E9", "two bytes"},
        {"\xE2\x82\xAC", u"\u20AC", "three bytes"},
        {"\xF0\x9F\x8E\xB5", u"\U0001F3B5", "four bytes: a surrogate pair"},
        {"\xEF\xBF\xBF", u"\uFFFF", "the last BMP character"},
        {"\xF4\x8F\xBF\xBF", u"\U0010FFFF", "the last character"},
        {"\x80", {R}, "lone continuation"},
        {"\xC3", {R}, "cut at the end"},
        {"\xC3(", {R, u'('}, "broken by ASCII"},
        {"\xE2\x82"
         "A",
         {R, u'A'},
         "three-byte form broken"},
        {"\xF0\x9F\x8E", {R}, "four-byte form cut at the end"},
        {"\xC0\xAF", {R, R}, "overlong two bytes"},
        {"\xE0\x80\xAF", {R, R, R}, "overlong three bytes"},
        {"\xF0\x80\x80\xAF", {R, R, R, R}, "overlong four bytes"},
        {"\xED\xA0\x80", {R, R, R}, "encoded high surrogate"},
        {"\xED\xBF\xBF", {R, R, R}, "encoded low surrogate"},
        {"\xF4\x90\x80\x80", {R, R, R, R}, "above U+10FFFF"},
        {"\xFE\xFF", {R, R}, "bytes never used"},
        {"\xF8\x88\x80\x80\x80", {R, R, R, R, R}, "five-byte form"},
        {"a\xFF"
         "b\xC3\xA9",
         {u'a', R, u'b', u'\u00E9'},
         "text resumes after a bad byte"},
    };
    // Both decoders run on every case; c_str() ends the input at the first zero byte, which none
    // of the cases contain.
    for (const tUtf8Case& c : cases)
    {
        EXPECT_EQ(String::fromUtf8(c.bytes.c_str()), c.text) << c.what;
        EXPECT_EQ(utf8ToString(c.bytes), c.text) << c.what;
    }
    // A null pointer is accepted and decodes like the empty string.
    EXPECT_EQ(String::fromUtf8(nullptr), u"");
    EXPECT_EQ(String::fromUtf8(""), u"");
}

TEST(TextConversionTest, EncodesUtf8AndReplacesLoneSurrogates)
{
    // Each lone surrogate, high or low, first or last, must become the three UTF-8 bytes of
    // U+FFFD, while a correct pair becomes one four-byte sequence. {0xDC00, 0xD800} gives two
    // replacements, since a low unit cannot open a pair.
    const std::pair<std::u16string, std::string> cases[] = {
        {u"Gr\u00FC\u00DFe", "Gr\xC3\xBC\xC3\x9F"
                             "e"},
        {u"\u20AC", "\xE2\x82\xAC"},
        {u"\U0001F3B5", "\xF0\x9F\x8E\xB5"},
        {{0xD800}, "\xEF\xBF\xBD"},
        {{0xDC00}, "\xEF\xBF\xBD"},
        {{0xD800, u'A'},
         "\xEF\xBF\xBD"
         "A"},
        {{0xDC00, 0xD800}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {{u'x', 0xD83C}, "x\xEF\xBF\xBD"},
        {u"", ""},
    };
    for (const auto& [text, bytes] : cases)
    {
        // The output starts non-empty, so each conversion must replace the string's contents
        // rather than append; the same string is reused for all three calls.
        std::string out = "previous";
        toUtf8(out, text);
        EXPECT_EQ(out, bytes);
        // Encoding 4 is expected to give exactly the UTF-8 bytes, lone-surrogate replacement
        // included.
        toMultiByte(out, text, 4);
        EXPECT_EQ(out, bytes);
        toMultiByte(out, text, 17); // every encoding from 6 up is UTF-8
        EXPECT_EQ(out, bytes);
    }
}

TEST(TextConversionTest, ValidTextSurvivesUtf8BothWays)
{
    // U+07FF and U+0800 sit on either side of the two-to-three-byte boundary, U+0080 is the first
    // two-byte value, and U+FFFD must come back as itself even though invalid input also decodes
    // to it.
    const std::u16string texts[] = {
        u"Ch A Left",
        u"\u00E9\u00E8\u00EA",
        u"\u65E5\u672C\u8A9E",
        u"\U0001F3B5\U00010400",
        std::u16string(1, 0x7FF) + std::u16string(1, 0x800),
        u"\u0080\uFFFD\uFFFF",
    };
    for (const std::u16string& text : texts)
    {
        std::string bytes;
        toUtf8(bytes, text);
        // The encoded bytes go back through the pointer decoder, which works here because valid
        // text never encodes to a zero byte unless it contains U+0000.
        EXPECT_EQ(String::fromUtf8(bytes.c_str()), text);
    }
}

TEST(TextConversionTest, StopsAtTheFirstZeroCharacter)
{
    // The array holds six units with the terminator; the reference of length 5 covers the zero at
    // index 2 and "cd", so the converter must stop at the zero, not at the length.
    const char16_t text[] = u"ab\0cd";
    for (int encoding : {0, 2, 4, 5})
    {
        std::string out;
        toMultiByte(out, WideTextRef(text, 5), encoding);
        EXPECT_EQ(out, "ab") << "encoding " << encoding;
    }
}

// One character with its expected byte in each eight-bit code page.
struct tCodePageCase
{
    char16_t character;
    unsigned char windows1252; // 0: the code page lacks it
    // Zero here likewise means the Macintosh code page lacks it.
    unsigned char mac;
};

TEST(TextConversionTest, EightBitCodePages)
{
    const tCodePageCase cases[] = {
        {u'A', 'A', 'A'},     {0x00E9, 0xE9, 0x8E}, // e acute
        {0x20AC, 0x80, 0xDB},                       // euro
        {0x00FF, 0xFF, 0xD8},                       // y diaeresis
        {0x0178, 0x9F, 0xD9},                       // Y diaeresis
        {0x00A0, 0xA0, 0xCA},                       // no-break space
        {0x2122, 0x99, 0xAA},                       // trade mark
        {0x0160, 0x8A, 0},                          // S caron
        {0x00D0, 0xD0, 0},                          // eth
        {0x03C0, 0, 0xB9},                          // pi
        {0x2260, 0, 0xAD},                          // not equal
        {0x0131, 0, 0xF5},                          // dotless i
        {0x03A9, 0, 0xBD},                          // omega
        {0x65E5, 0, 0},                             // a CJK character
    };
    for (const tCodePageCase& c : cases)
    {
        // Neighbours on both sides check that the character maps to exactly one byte and leaves
        // the text around it alone.
        const std::u16string text{u'<', c.character, u'>'};
        // The expectations treat encodings 0, 3 and 1 as Windows-1252 and encoding 2 as the
        // Macintosh code page.
        const std::pair<int, unsigned char> encodings[] = {
            {0, c.windows1252}, {3, c.windows1252}, {1, c.windows1252}, {2, c.mac}};
        for (const auto& [encoding, byte] : encodings)
        {
            SCOPED_TRACE(::testing::Message()
                         << "U+" << std::hex << int(c.character) << ", encoding " << encoding);
            std::string out;
            // Starts at the opposite of the expected answer, so a conversion that leaves the flag
            // unwritten fails the check below.
            bool usedDefault = byte != 0; // must be reset
            toMultiByte(out, text, encoding, &usedDefault);
            // A character the code page lacks is expected to come out as '?'.
            const std::string expected{'<', byte ? static_cast<char>(byte) : '?', '>'};
            EXPECT_EQ(out, expected);
            EXPECT_EQ(usedDefault, byte == 0);
        }
    }
}

TEST(TextConversionTest, UnicodeEncodingsNeverReportADefaultCharacter)
{
    for (int encoding : {4, 5, 6})
    {
        std::string out;
        bool usedDefault = true;
        // A CJK character and a lone high surrogate: the flag must come back false even though the
        // surrogate is replaced, and some output must still be written.
        toMultiByte(out, u"\u65E5\xD800", encoding, &usedDefault);
        EXPECT_FALSE(usedDefault) << "encoding " << encoding;
        EXPECT_FALSE(out.empty());
    }
}

// ---- UTF-7 --------------------------------------------------------------------------------

// A UTF-7 decoder of the test's own: direct characters, "+-" for '+', and base64 runs of UTF-16
// units ended by '-' or by any character outside base64. Fails on anything else.
bool decodeUtf7(const std::string& bytes, std::u16string& out)
{
    // Maps a base64 digit to its six-bit value, or -1 for anything else, which ends a shifted run.
    auto base64 = [](char c) -> int
    {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        if (c == '+')
            return 62;
        if (c == '/')
            return 63;
        return -1;
    };
    out.clear();
    size_t i = 0;
    while (i < bytes.size())
    {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        // UTF-7 is a seven-bit form, so any byte at or above 0x80 makes the input invalid.
        if (c >= 0x80)
            return false;
        if (c != '+')
        {
            out.push_back(c);
            ++i;
            continue;
        }
        ++i;
        // "+-" is the escape for a literal '+'; any other character after '+' opens a base64 run.
        if (i < bytes.size() && bytes[i] == '-')
        {
            out.push_back(u'+');
            ++i;
            continue;
        }
        // bits holds the decoded bits not yet emitted and count how many there are.
        std::uint32_t bits = 0;
        int count = 0;
        while (i < bytes.size() && base64(bytes[i]) >= 0)
        {
            bits = (bits << 6) | static_cast<std::uint32_t>(base64(bytes[i]));
            count += 6;
            // Every 16 collected bits form one UTF-16 unit: "+ACU" gives 0, 2 and 20, 18 bits, so
            // after 'U' count drops to 2 and the top 16 bits, 0x0025, become '%'.
            if (count >= 16)
            {
                count -= 16;
                out.push_back(static_cast<char16_t>(bits >> count));
                // Keeps only the low count bits, the start of the next unit.
                bits &= (1u << count) - 1;
            }
            ++i;
        }
        // In the "+ACU" example two zero bits are left, so it passes.
        if (count >= 6 || bits != 0)
            return false; // leftover bits must be fewer than 6 and zero
        // A '-' closing the run is consumed; any other ending character stays to be read as direct
        // text on the next pass.
        if (i < bytes.size() && bytes[i] == '-')
            ++i;
    }
    return true;
}

TEST(TextConversionTest, Utf7WritesPercentSignsAsThemselves)
{
    // The texts put '%' next to characters that need a base64 run on either side, next to '+', and
    // after a surrogate pair, so '%' is checked at each edge of a run.
    const std::u16string texts[] = {
        u"100%",
        u"%",
        u"%%",
        u"a%b",
        u"%&", // a percent sign next to another encoded character
        u"!%", // and after one
        u"\u00E9%\u00E8",
        u"50% of \u65E5\u672C",
        u"1+1=2",
        u"+%+",
        u"Hi Mom -\u263A-!",
        u"~\\",
        u"\U0001F3B5%",
        u"plain text, (with) 'direct' characters: ./?",
    };
    for (const std::u16string& text : texts)
    {
        std::string out;
        toMultiByte(out, text, 5);
        // Shows the encoded bytes with any failure in this iteration.
        SCOPED_TRACE(out);
        // Every percent sign is written as itself, never in its encoded form.
        EXPECT_EQ(std::count(out.begin(), out.end(), '%'),
                  std::count(text.begin(), text.end(), u'%'));
        // As traced in decodeUtf7, "+ACU" starts a run whose first unit is '%', so finding it
        // means a percent sign was encoded.
        EXPECT_EQ(out.find("+ACU"), std::string::npos);
        std::u16string decoded;
        // ASSERT ends the test on rejected output, since comparing a partial decode would say
        // nothing.
        ASSERT_TRUE(decodeUtf7(out, decoded));
        EXPECT_EQ(decoded, text);
    }
}

TEST(TextConversionTest, Utf7KnownForms)
{
    std::string out;
    toMultiByte(out, u"100%", 5);
    EXPECT_EQ(out, "100%");
    toMultiByte(out, u"a+b", 5);
    // A literal '+' must be written as its two-byte escape.
    EXPECT_EQ(out, "a+-b");
    toMultiByte(out, u"Direct (text), 'A-Z': ok?", 5);
    // Parentheses, commas, quotes, colons, '?' and a '-' that follows no run all pass through
    // unchanged.
    EXPECT_EQ(out, "Direct (text), 'A-Z': ok?");
}
} // namespace
