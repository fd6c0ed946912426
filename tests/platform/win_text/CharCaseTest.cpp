// CharUpperW / CharLowerW in both forms (a character in the pointer or a terminated text) and the
// buffer functions' bounds.

#include "win/CharCase.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace
{
// The character is passed as the pointer's value and the mapped character comes back the same way,
// so the cast recovers it.
char16_t upperOfCharacter(char16_t c)
{
    return static_cast<char16_t>(
        reinterpret_cast<std::uintptr_t>(CharUpperW(reinterpret_cast<LPWSTR>(std::uintptr_t{c}))));
}
char16_t lowerOfCharacter(char16_t c)
{
    return static_cast<char16_t>(
        reinterpret_cast<std::uintptr_t>(CharLowerW(reinterpret_cast<LPWSTR>(std::uintptr_t{c}))));
}

TEST(CharCaseTest, ASingleCharacterInThePointer)
{
    // The pairs give lower and upper forms that must map both ways; the digit has no case and maps
    // to itself.
    const std::pair<char16_t, char16_t> cases[] = {
        {u'a', u'A'}, {0x00E9, 0x00C9}, {0x03C9, 0x03A9}, {0x044F, 0x042F}, {u'1', u'1'},
    };
    for (const auto& [lower, upper] : cases)
    {
        EXPECT_EQ(upperOfCharacter(lower), upper);
        EXPECT_EQ(lowerOfCharacter(upper), lower);
    }
}

TEST(CharCaseTest, ATerminatedTextIsMappedInPlace)
{
    char16_t text[] = u"Ch A Left \u00E9";
    // Given a real pointer, both functions map the text up to the terminator in place and return
    // the same pointer.
    EXPECT_EQ(CharUpperW(text), text);
    EXPECT_EQ(std::u16string(text), u"CH A LEFT \u00C9");
    EXPECT_EQ(CharLowerW(text), text);
    EXPECT_EQ(std::u16string(text), u"ch a left \u00E9");
}

TEST(CharCaseTest, BufferFunctionsStayInsideTheirLength)
{
    char16_t text[] = u"abcdef";
    // Starting at text + 1 with length 3 maps only b, c and d; the return is the count processed,
    // and a, e and f stay as they were.
    EXPECT_EQ(CharUpperBuffW(text + 1, 3), 3u);
    EXPECT_EQ(std::u16string(text), u"aBCDef");
    EXPECT_EQ(CharLowerBuffW(text, 2), 2u);
    EXPECT_EQ(std::u16string(text), u"abCDef");
    // A null buffer maps nothing and returns 0.
    EXPECT_EQ(CharUpperBuffW(nullptr, 4), 0u);
}
} // namespace
