// The editing operations of QX::GP::String, each over a table of cases with its edges.

#include "qx/gp/String.h"
#include "qx/gp/WideBuffer.h"

#include <gtest/gtest.h>

#include <functional>
#include <unordered_set>

namespace
{
using QX::GP::String;

// Each case carries its edit as a std::function, so one loop can run calls that take different
// arguments.
struct tEditCase
{
    const char16_t* before;
    std::function<void(String&)> edit;
    const char16_t* after;
    const char* what;
};

TEST(StringTest, EditingOperations)
{
    // trimRight drops trailing copies of the character but keeps the first character, as "///"
    // shows. removeChar(ch, start, count) looks at count characters from start, so 2, 3 covers
    // "b-c". removeRun deletes the run of ch from the given index forward: from 2 in "a   b" it
    // drops the last two spaces. replace at a position equal to the size does nothing rather than
    // append, and appendChar of 0 adds nothing.
    const tEditCase cases[] = {
        {u"a//", [](String& s) { s.trimRight(u'/'); }, u"a", "trimRight stops at a"},
        {u"///", [](String& s) { s.trimRight(u'/'); }, u"/", "trimRight keeps the first"},
        {u"/", [](String& s) { s.trimRight(u'/'); }, u"/", "trimRight of one character"},
        {u"", [](String& s) { s.trimRight(u'/'); }, u"", "trimRight of nothing"},
        {u"a/b", [](String& s) { s.trimRight(u'/'); }, u"a/b", "trimRight without a trail"},

        {u"a-b-c-d", [](String& s) { s.removeChar(u'-', 0); }, u"abcd", "removeChar all"},
        {u"a-b-c-d", [](String& s) { s.removeChar(u'-', 2, 3); }, u"a-bc-d", "removeChar range"},
        {u"a-b-c-d", [](String& s) { s.removeChar(u'-', 3, 100); }, u"a-bcd", "past the end"},
        {u"a-b", [](String& s) { s.removeChar(u'-', 3); }, u"a-b", "start at the end"},
        {u"a-b", [](String& s) { s.removeChar(u'-', -1); }, u"a-b", "negative start"},

        {u"abcdef", [](String& s) { s.removeLeft(2); }, u"cdef", "removeLeft"},
        {u"abc", [](String& s) { s.removeLeft(3); }, u"", "removeLeft all"},
        {u"abc", [](String& s) { s.removeLeft(9); }, u"", "removeLeft more"},
        {u"abcdef", [](String& s) { s.removeRight(2); }, u"abcd", "removeRight"},
        {u"abc", [](String& s) { s.removeRight(3); }, u"", "removeRight all"},
        {u"abc", [](String& s) { s.removeRight(9); }, u"", "removeRight more"},

        {u"a   b", [](String& s) { s.removeRun(u' ', 1); }, u"ab", "removeRun"},
        {u"a   b", [](String& s) { s.removeRun(u' ', 2); }, u"a b", "removeRun from inside"},
        {u"a   b", [](String& s) { s.removeRun(u' ', 0); }, u"a   b", "removeRun not at ch"},
        {u"ab  ", [](String& s) { s.removeRun(u' ', 2); }, u"ab", "removeRun to the end"},
        {u"ab", [](String& s) { s.removeRun(u' ', 5); }, u"ab", "removeRun outside"},

        {u"abcdef", [](String& s) { s.replace(1, 2, String(u"XYZ")); }, u"aXYZdef", "replace"},
        {u"abcdef", [](String& s) { s.replace(4, 10, String(u"!")); }, u"abcd!", "count clamped"},
        {u"abc", [](String& s) { s.replace(3, 1, String(u"!")); }, u"abc", "pos at size"},
        {u"abc", [](String& s) { s.replace(0, 0, String(u">")); }, u">abc", "insert only"},

        {u"ab", [](String& s) { s.appendChar(u'c'); }, u"abc", "appendChar"},
        {u"ab", [](String& s) { s.appendChar(0); }, u"ab", "appendChar of zero"},

        {u"abcdef", [](String& s) { s.truncate(3); }, u"abc", "truncate"},
        {u"abc", [](String& s) { s.truncate(0); }, u"", "truncate to nothing"},
        {u"abc", [](String& s) { s.truncate(7); }, u"abc", "truncate longer"},

        {u"abcdef", [](String& s) { s.toUpper(2, 2); }, u"abCDef", "toUpper range"},
        {u"abcdef", [](String& s) { s.toUpper(4, 10); }, u"abcdEF", "toUpper clamped"},
        {u"abc", [](String& s) { s.toUpper(5, 1); }, u"abc", "toUpper outside"},
        {u"MiXeD", [](String& s) { s.toLower(); }, u"mixed", "toLower"},
    };
    for (const tEditCase& c : cases)
    {
        String s(c.before);
        c.edit(s);
        EXPECT_EQ(s, c.after) << c.what;
        // Every edit must leave a zero exactly at size().
        EXPECT_EQ(s.c_str()[s.size()], 0) << c.what << ": terminated";
    }
}

TEST(StringTest, ConstructionFromAPointerAndALength)
{
    // A length of -1 reads up to the zero. A null pointer gives an empty string whatever the
    // length.
    EXPECT_EQ(String(u"abcdef", 3), u"abc");
    EXPECT_EQ(String(u"abc", -1), u"abc");
    EXPECT_EQ(String(nullptr, -1), u"");
    EXPECT_EQ(String(nullptr, 5), u"");
    EXPECT_EQ(String(u"a\0b", 3).size(), 3u); // a length counts past a zero
}

TEST(StringTest, CommonPrefixLength)
{
    struct tCase
    {
        const char16_t* text;
        const char16_t* other;
        int index;
        bool caseSensitive;
        int expected;
    };
    // The text is compared from index against the start of other. Case-sensitive, "C:\Program
    // Files" and "C:\PROGRAM" agree on "C:\P", 4 units; case-insensitive, they agree on all 10
    // units of other. An index at or past the end, or a negative one, gives 0.
    const tCase cases[] = {
        {u"C:\\Program Files", u"C:\\PROGRAM", 0, true, 4},
        {u"C:\\Program Files", u"C:\\PROGRAM", 0, false, 10},
        {u"xx\u00E4bc", u"\u00C4BCD", 2, false, 3},
        {u"xx\u00E4bc", u"\u00C4BCD", 2, true, 0},
        {u"abc", u"abcdef", 0, true, 3},
        {u"abc", u"", 0, true, 0},
        {u"abc", u"c", 2, true, 1},
        {u"abc", u"c", 3, true, 0},
        {u"abc", u"a", -1, true, 0},
    };
    for (const tCase& c : cases)
        EXPECT_EQ(String(c.text).commonPrefixLength(String(c.other), c.index, c.caseSensitive),
                  c.expected)
            << "index " << c.index;
}

TEST(StringTest, FindNoCase)
{
    struct tCase
    {
        const char16_t* text;
        const char16_t* what;
        int start;
        int expected;
    };
    // The result counts from the start of the text, not from start. "o" searched from 5 is found
    // at 7, skipping the one at 4.
    const tCase cases[] = {
        {u"Hello World", u"WORLD", 0, 6},
        {u"Hello World", u"o", 5, 7},
        {u"Hello World", u"o", 8, -1},
        {u"Gr\u00F6\u00DFe", u"GR\u00D6", 0, 0},
        {u"abc", u"abcd", 0, -1},
        {u"abcabc", u"ABC", 1, 3},
        {u"abc", u"c", 2, 2},
        {u"", u"a", 0, -1},
    };
    for (const tCase& c : cases)
        EXPECT_EQ(String(c.text).findNoCase(String(c.what), c.start), c.expected);
}

TEST(StringTest, AsciiInAndOut)
{
    // Bytes above 127 are sign-extended.
    const char bytes[] = {'A', static_cast<char>(0xE9), static_cast<char>(0x80), 'z'};
    const String widened = String::fromAscii(QX::GP::NarrowTextRef(bytes, 4));
    EXPECT_EQ(widened, (std::u16string{u'A', 0xFFE9, 0xFF80, u'z'}));

    // toAscii is all or nothing: a single unit outside 1..127 gives an empty string. 0x7F is still
    // kept.
    EXPECT_EQ(String(u"plain ASCII ~").toAscii(), "plain ASCII ~");
    EXPECT_EQ(String(u"caf\u00E9").toAscii(), "");
    EXPECT_EQ(String(u"a\u007Fb").toAscii(), "a\x7F"
                                             "b");
    EXPECT_EQ(String(u"a\0b", 3).toAscii(), ""); // a zero character is outside 1..127
    EXPECT_EQ(widened.toAscii(), "");
}

TEST(StringTest, AssignUtf8ReplacesOrLeavesTheString)
{
    String s(u"old");
    // A null pointer leaves the old text in place, and a length limits how many bytes are decoded.
    // The three bytes of the euro sign become one unit.
    s.assignUtf8(nullptr);
    EXPECT_EQ(s, u"old");
    s.assignUtf8("Gr\xC3\xBC\xC3\x9F"
                 "e");
    EXPECT_EQ(s, u"Gr\u00FC\u00DFe");
    s.assignUtf8("abcdef", 3);
    EXPECT_EQ(s, u"abc");
    s.assignUtf8("\xE2\x82\xAC and more", 3);
    EXPECT_EQ(s, u"\u20AC");
    s.assignUtf8("");
    EXPECT_EQ(s, u"");
}

TEST(StringTest, ConvertsToAWideTextReferenceAndHashesLikeItsText)
{
    const String s(u"key");
    // The reference points into the string's own buffer, with the string's length.
    const QX::GP::WideTextRef ref = s;
    EXPECT_EQ(ref.m_pText, s.c_str());
    EXPECT_EQ(ref.m_nLength, 3);

    // std::unordered_set needs a std::hash for String; equal texts must hash and compare equal.
    std::unordered_set<String> set{String(u"a"), String(u"b")};
    EXPECT_EQ(set.count(String(u"a")), 1u);
    EXPECT_EQ(set.count(String(u"c")), 0u);
}

// The buffer starts with no storage. Resizing to the same count keeps both the pointer and the
// contents, and resize(0) returns it to null with a count of 0.
TEST(WideBufferTest, ResizeKeepsTheBufferOnlyForTheSameCount)
{
    QX::GP::WideBuffer buffer;
    EXPECT_EQ(buffer.data(), nullptr);
    buffer.resize(8);
    ASSERT_NE(buffer.data(), nullptr);
    EXPECT_EQ(buffer.count(), 8);
    buffer.data()[7] = u'x';
    char16_t* first = buffer.data();
    buffer.resize(8);
    EXPECT_EQ(buffer.data(), first);
    EXPECT_EQ(buffer.data()[7], u'x');
    buffer.resize(16);
    EXPECT_EQ(buffer.count(), 16);
    buffer.data()[15] = u'y'; // the whole new size is usable
    buffer.resize(0);
    EXPECT_EQ(buffer.data(), nullptr);
    EXPECT_EQ(buffer.count(), 0);
}
} // namespace
