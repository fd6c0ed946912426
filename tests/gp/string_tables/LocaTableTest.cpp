// Reading MO catalogues: both byte orders load the same map, the header entry and plural forms
// are handled, and every corrupt count, length or offset leaves the table empty.

#include "MoCatalogue.h"

#include "qx/gp/StringTable.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using moTest::buildCatalogue;
using moTest::patchWord;
using QX::GP::LocaTable;

std::string lookup(const LocaTable& table, const char* key)
{
    return std::string(table.lookup(key).view());
}

// A key built from a char literal stops at its first zero, so "file\0files" is stored here as just
// "file". The translation keeps all 13 bytes because its length is given explicitly.
const std::vector<moTest::tEntry> kEntries = {
    {"", "Content-Type: text/plain; charset=UTF-8\n"}, // the catalogue header
    {"Exit", "Beenden"},
    {"Settings", "Einstellungen"},
    {"Close", "Schlie\xC3\x9F"
              "en"},
    {"file\0files", std::string("Datei\0Dateien", 13)},
};

// The parameter picks the catalogue's byte order, and INSTANTIATE_TEST_SUITE_P runs every test
// once for each order.
class LocaTableTest : public ::testing::TestWithParam<bool>
{
protected:
    bool bigEndian() const { return GetParam(); }
};

TEST_P(LocaTableTest, LoadsTheCatalogueInEitherByteOrder)
{
    std::vector<moTest::tEntry> entries = kEntries;
    // This restores the full 10-byte plural key, so the catalogue holds "file", a zero, then
    // "files".
    entries[4].key = std::string("file\0files", 10);
    const auto data = buildCatalogue(entries, bigEndian());
    LocaTable table(nullptr);
    ASSERT_TRUE(table.loadCatalogue(data.data(), data.size()));
    // Five entries are written, and the one with the empty key is dropped.
    EXPECT_EQ(table.size(), 4u); // the header entry is not a key
    EXPECT_EQ(lookup(table, "Exit"), "Beenden");
    EXPECT_EQ(lookup(table, "Settings"), "Einstellungen");
    EXPECT_EQ(lookup(table, "Close"), "Schlie\xC3\x9F"
                                      "en");
    EXPECT_EQ(lookup(table, "file"), "Datei"); // plural forms after the first zero are ignored
    // Because the header was dropped, the empty key is missing and answers with itself.
    EXPECT_EQ(lookup(table, ""), "");
}

TEST_P(LocaTableTest, AMissingKeyAnswersWithTheKeyItself)
{
    const auto data = buildCatalogue(kEntries, bigEndian());
    LocaTable table(nullptr);
    ASSERT_TRUE(table.loadCatalogue(data.data(), data.size()));
    const char* key = "Mirolan";
    // A miss hands back the caller's own pointer rather than a copy, together with the length 7 of
    // "Mirolan".
    EXPECT_EQ(table.lookup(key).m_pText, key);
    EXPECT_EQ(table.lookup(key).m_nLength, 7);
}

TEST_P(LocaTableTest, ALaterDuplicateReplacesAnEarlierOne)
{
    const auto data = buildCatalogue({{"A", "first"}, {"B", "b"}, {"A", "second"}}, bigEndian());
    LocaTable table(nullptr);
    ASSERT_TRUE(table.loadCatalogue(data.data(), data.size()));
    EXPECT_EQ(lookup(table, "A"), "second");
    EXPECT_EQ(table.size(), 2u);
}

struct tCorruption
{
    const char* what;
    std::size_t offset; // the word to overwrite
    std::uint32_t value;
};

TEST_P(LocaTableTest, ACorruptCatalogueLeavesTheTableEmpty)
{
    // With two entries, the key table spans 28..44 and the translation table 44..60, followed by 5
    // + 6 + 8 + 11 string bytes for 90 in all. So offset 28 and 32 hold the first key's length and
    // offset, 48 holds the first translation's offset, and 52 and 56 hold the second translation's
    // length and offset. A count of 0x20000000 entries at 8 bytes each is exactly 2^32, which is 0
    // if computed in 32 bits. 90 - 8 = 82 puts a 16-byte key table ending at 98.
    const auto good = buildCatalogue({{"Exit", "Beenden"}, {"Close", "Schliessen"}}, bigEndian());
    // Layout: header 28 bytes, key table at 28 (2 entries), translation table at 44.
    const tCorruption cases[] = {
        {"magic", 0, 0x12345678},
        {"revision", 4, 1},
        {"count beyond the data", 8, 0x20000000},
        {"count that overflows 32 bits", 8, 0xFFFFFFFF},
        {"key table outside", 12, 0xFFFFFFF0},
        {"key table crossing the end", 12, static_cast<std::uint32_t>(good.size() - 8)},
        {"translation table outside", 16, 0x7FFFFFFF},
        {"key length beyond the data", 28, 0x10000},
        {"key offset beyond the data", 32, static_cast<std::uint32_t>(good.size() + 1)},
        {"key wrapping around", 32, 0xFFFFFFFE},
        {"translation length beyond the data", 52, 0xFFFFFFFF},
        {"translation offset beyond the data", 56, 0x80000000},
        {"translation offset at the very end with a length", 48,
         static_cast<std::uint32_t>(good.size())},
    };
    for (const tCorruption& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto data = good;
        patchWord(data, c.offset, c.value, bigEndian());
        LocaTable table(nullptr);
        // Loading a good catalogue first shows that a failed load also clears what was there, not
        // merely that it adds nothing.
        ASSERT_TRUE(table.loadCatalogue(good.data(), good.size()));
        EXPECT_FALSE(table.loadCatalogue(data.data(), data.size()));
        EXPECT_EQ(table.size(), 0u);
        EXPECT_EQ(lookup(table, "Exit"), "Exit");
    }
}

TEST_P(LocaTableTest, ATruncatedCatalogueLeavesTheTableEmpty)
{
    const auto good = buildCatalogue({{"Exit", "Beenden"}}, bigEndian());
    // The loop stops below good.size() - 1, so the prefix that lacks only the final zero byte is
    // not one of the cases.
    for (std::size_t size = 0; size < good.size() - 1; ++size)
    {
        // Copied, so that reading past the shortened size is caught by the sanitizer.
        const std::vector<std::uint8_t> data(good.begin(), good.begin() + static_cast<long>(size));
        LocaTable table(nullptr);
        EXPECT_FALSE(table.loadCatalogue(data.data(), data.size())) << "size " << size;
        EXPECT_EQ(table.size(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(ByteOrder, LocaTableTest, ::testing::Values(false, true),
                         [](const auto& info)
                         { return info.param ? "BigEndian" : "LittleEndian"; });
} // namespace
