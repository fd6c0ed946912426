// MultiByteToWideChar / WideCharToMultiByte as callers use them: measuring, terminators, buffer
// sizes, default characters, and the 8-bit code pages as one-to-one tables.

#include "win/TextConversion.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace
{
TEST(TextConversionApiTest, MeasuresWithAZeroSizedDestination)
{
    // -1 counts the terminator too; an explicit length does not add one.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xC3\xA9t\xC3\xA9", -1, nullptr, 0), 4);
    // The same five bytes with an explicit length give 3 UTF-16 units, one fewer than with -1
    // because no terminator is counted.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xC3\xA9t\xC3\xA9", 5, nullptr, 0), 3);
    // Three characters plus the terminator need 6 UTF-8 bytes with -1, while under 1252 with an
    // explicit length each character takes one byte, so 3.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u00E9t\u00E9", -1, nullptr, 0, nullptr, nullptr),
              6);
    EXPECT_EQ(WideCharToMultiByte(1252, 0, u"\u00E9t\u00E9", 3, nullptr, 0, nullptr, nullptr), 3);
}

TEST(TextConversionApiTest, ConvertsIntoABufferThatIsLargeEnoughAndFailsOtherwise)
{
    char16_t wide[8];
    // "abc" with -1 needs 4 units including the terminator, so a 4-unit buffer succeeds and a
    // 3-unit one fails with 0.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", -1, wide, 4), 4);
    EXPECT_EQ(std::u16string(wide), u"abc");
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", -1, wide, 3), 0);

    char bytes[8] = "#######";
    // The character needs three UTF-8 bytes, so a 2-byte buffer fails and must leave the buffer
    // untouched.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u20AC", 1, bytes, 2, nullptr, nullptr), 0);
    EXPECT_EQ(bytes[0], '#'); // nothing written when it does not fit
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u20AC", 1, bytes, 3, nullptr, nullptr), 3);
    EXPECT_EQ(std::string(bytes, 3), "\xE2\x82\xAC");
}

TEST(TextConversionApiTest, RefusesBadArguments)
{
    char16_t wide[4];
    char bytes[4];
    // A null source, a zero length, lengths below -1 and code pages that are not provided all fail
    // with 0, in either direction.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, nullptr, -1, wide, 4), 0);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "a", 0, wide, 4), 0);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "a", -2, wide, 4), 0);
    EXPECT_EQ(MultiByteToWideChar(437, 0, "a", -1, wide, 4), 0); // a code page not provided
    EXPECT_EQ(WideCharToMultiByte(437, 0, u"a", -1, bytes, 4, nullptr, nullptr), 0);
    BOOL used = FALSE;
    // UTF-7 and UTF-8 take neither a default character nor its flag.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"a", -1, bytes, 4, nullptr, &used), 0);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF7, 0, u"a", -1, bytes, 4, "?", nullptr), 0);
}

TEST(TextConversionApiTest, UsesTheGivenDefaultCharacterAndReportsIt)
{
    // The buffer is zeroed so EXPECT_STREQ always reads a terminated string.
    char bytes[8] = {};
    BOOL used = FALSE;
    // The middle character has no byte in 1252 and becomes the given "*", so 3 bytes plus the
    // terminator make 4, and used reports the substitution.
    EXPECT_EQ(WideCharToMultiByte(1252, 0, u"a\u03A9b", -1, bytes, 8, "*", &used), 4);
    EXPECT_STREQ(bytes, "a*b");
    EXPECT_EQ(used, TRUE);
    // A surrogate pair is one character: one default character.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\U0001F3B5", -1, bytes, 8, nullptr, &used), 2);
    // With no default character given, "?" is used once for the whole pair: one byte plus the
    // terminator.
    EXPECT_STREQ(bytes, "?");
    // Plain ASCII needs no substitution, so the call itself sets used back to FALSE.
    EXPECT_EQ(WideCharToMultiByte(CP_MACCP, 0, u"plain", -1, bytes, 8, nullptr, &used), 6);
    EXPECT_EQ(used, FALSE);
}

TEST(TextConversionApiTest, EightBitCodePagesAreOneToOne)
{
    // CP_ACP must be 1252 here, so the loop checks it just as it checks 1252.
    EXPECT_EQ(GetACP(), 1252u);
    for (UINT codePage : {1252u, 10000u, CP_ACP, CP_MACCP})
    {
        std::set<char16_t> seen;
        // Byte 0 is skipped; each byte from 1 to 255 must decode to one unit that no other byte
        // produced and encode back to itself without the default character.
        for (int b = 1; b < 256; ++b)
        {
            SCOPED_TRACE(::testing::Message() << "code page " << codePage << ", byte " << b);
            const char byte = static_cast<char>(b);
            char16_t wide = 0;
            ASSERT_EQ(MultiByteToWideChar(codePage, 0, &byte, 1, &wide, 1), 1);
            EXPECT_TRUE(seen.insert(wide).second)
                << "two bytes decode to U+" << std::hex << int(wide);
            if (b < 0x80)
            {
                EXPECT_EQ(wide, b); // ASCII stays ASCII
            }
            char back = 0;
            // used starts TRUE, so the call has to clear it.
            BOOL used = TRUE;
            ASSERT_EQ(WideCharToMultiByte(codePage, 0, &wide, 1, &back, 1, nullptr, &used), 1);
            EXPECT_EQ(back, byte);
            EXPECT_EQ(used, FALSE);
        }
    }
}

TEST(TextConversionApiTest, TheCodePagesDifferWhereTheyShould)
{
    // Each byte comes with its expected unit under 1252 and under CP_MACCP; the two differ, so
    // swapping the tables would fail.
    const std::pair<unsigned char, std::pair<char16_t, char16_t>> cases[] = {
        {0x80, {0x20AC, 0x00C4}}, {0x8E, {0x017D, 0x00E9}}, {0xA5, {0x00A5, 0x2022}},
        {0xDB, {0x00DB, 0x20AC}}, {0xE9, {0x00E9, 0x00C8}}, {0x81, {0x0081, 0x00C5}},
        {0xF0, {0x00F0, 0xF8FF}},
    };
    for (const auto& [byte, expected] : cases)
    {
        const char b = static_cast<char>(byte);
        char16_t windows = 0, mac = 0;
        MultiByteToWideChar(1252, 0, &b, 1, &windows, 1);
        MultiByteToWideChar(CP_MACCP, 0, &b, 1, &mac, 1);
        EXPECT_EQ(windows, expected.first) << std::hex << int(byte);
        EXPECT_EQ(mac, expected.second) << std::hex << int(byte);
    }
}
} // namespace
