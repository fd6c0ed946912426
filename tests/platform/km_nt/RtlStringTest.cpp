/*
 * Checks the counted UTF-16 string helpers. Initialisation gives byte lengths without the
 * terminator. Conversion to the system code page either allocates the result from pool or fills a
 * caller-supplied buffer, reporting overflow and allocation failure. Comparison works both with
 * and without case.
 */
#include <km/Kernel.h>
#include <km/Nt.h>
#include <km/PoolAudit.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Wraps the text's storage without copying it, with both lengths set to the given byte count, so
// the text must outlive the returned view.
UNICODE_STRING view(const std::u16string& text, USHORT byteLength)
{
    return {byteLength, byteLength, const_cast<PWSTR>(text.data())};
}

TEST(RtlStringTest, InitCountsBytesWithoutTheTerminator)
{
    UNICODE_STRING s;
    RtlInitUnicodeString(&s, u"abc");
    // Three UTF-16 characters take 6 bytes, and the maximum length adds the 2-byte terminator.
    EXPECT_EQ(s.Length, 6);
    EXPECT_EQ(s.MaximumLength, 8);
    RtlInitUnicodeString(&s, nullptr);
    EXPECT_EQ(s.Length, 0);
    EXPECT_EQ(s.Buffer, nullptr);
}

TEST(RtlStringTest, ConvertsToTheSystemCodePage)
{
    km::VirtualKernel kernel;
    struct Case
    {
        std::u16string text;
        USHORT byteLength; // length handed to the conversion
        std::string expected;
    };
    const std::vector<Case> cases = {
        {u"SN-0042", 14, "SN-0042"},
        {u"caf\u00e9", 8, "caf\xe9"},                   // Latin-1 range maps to itself
        {u"\u20ac\u2122\u0178", 6, "\x80\x99\x9f"},     // code page specials
        {u"\u4e2d\u0100x", 6, "??x"},                   // not in the code page
        {u"ABCDEFGHIJKLMNOPQR", 31, "ABCDEFGHIJKLMNO"}, // odd length: whole characters only
        {u"", 0, ""},
    };
    for (const Case& c : cases)
    {
        UNICODE_STRING source = view(c.text, c.byteLength);
        // The reported size includes one byte for the terminator.
        EXPECT_EQ(RtlxUnicodeStringToAnsiSize(&source), c.expected.size() + 1);
        ANSI_STRING converted{};
        ASSERT_EQ(RtlUnicodeStringToAnsiString(&converted, &source, TRUE), STATUS_SUCCESS);
        EXPECT_EQ(std::string(converted.Buffer, converted.Length), c.expected);
        EXPECT_EQ(converted.Buffer[converted.Length], '\0');
        // With allocation TRUE, the converted buffer comes from pool and must be released here, so
        // the pool is empty after the loop.
        RtlFreeAnsiString(&converted);
    }
    EXPECT_TRUE(km::outstandingPool().empty());
}

TEST(RtlStringTest, ShortDestinationKeepsWhatFitsAndReportsOverflow)
{
    km::VirtualKernel kernel;
    std::u16string text = u"serial";
    UNICODE_STRING source = view(text, 12);
    char buffer[4];
    ANSI_STRING destination{0, sizeof(buffer), buffer};
    // The 4-byte buffer holds three characters plus a terminator. The rest is dropped, and the
    // result is STATUS_BUFFER_OVERFLOW with Length 3.
    EXPECT_EQ(RtlUnicodeStringToAnsiString(&destination, &source, FALSE), STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(std::string(buffer), "ser");
    EXPECT_EQ(destination.Length, 3);
}

TEST(RtlStringTest, AllocationFailureIsReported)
{
    km::VirtualKernel kernel;
    std::u16string text = u"x";
    UNICODE_STRING source = view(text, 2);
    ANSI_STRING destination{};
    // Fails the next allocation of any tag, so the conversion returns STATUS_NO_MEMORY and leaves
    // the buffer null.
    km::failPoolAllocations(0, 0, 1);
    EXPECT_EQ(RtlUnicodeStringToAnsiString(&destination, &source, TRUE), STATUS_NO_MEMORY);
    EXPECT_EQ(destination.Buffer, nullptr);
}

TEST(RtlStringTest, ComparesWithAndWithoutCase)
{
    UNICODE_STRING a;
    UNICODE_STRING b;
    RtlInitUnicodeString(&a, u"\\Device\\Qx");
    RtlInitUnicodeString(&b, u"\\DEVICE\\qx");
    EXPECT_FALSE(RtlEqualUnicodeString(&a, &b, FALSE));
    // Passing TRUE ignores case, so the two paths that differ only in case compare equal.
    EXPECT_TRUE(RtlEqualUnicodeString(&a, &b, TRUE));
}

} // namespace
