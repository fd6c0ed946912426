// Directory searches: sorted entries, wildcard patterns, "." and "..".
#include "testsupport/TempFolder.h"

#include "win/FileErrors.h"
#include "win/Files.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using QXTest::ascii;
using QXTest::TempFolder;

namespace
{
// The files under sub each hold "x". They mix upper and lower case, one name has no extension, and
// sub also holds one folder, Dir.
class DirectorySearchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* name : {"b.txt", "A.txt", "c.wav", "a2.TXT", "noext"})
            m_folder.writeText(std::string("sub/") + name, "x");
        m_folder.makeFolder("sub/Dir");
    }
    // Puts the drive table back, so later tests see none of this fixture's drive changes.
    void TearDown() override { qxwin::resetDrives(); }

    // Turns each slash in the pattern into a backslash, then lists every match until FindNextFileW
    // fails. If FindFirstFileW fails, it returns an empty list and reports the error only when
    // asked for it.
    std::vector<std::string> search(const std::string& pattern, DWORD* error = nullptr)
    {
        // The folder's Win32 path and the pattern as written, trailing separator included.
        std::u16string path = m_folder.windows() + u"\\";
        for (char c : pattern)
            path += c == '/' ? u'\\' : static_cast<char16_t>(c);
        std::vector<std::string> names;
        WIN32_FIND_DATAW data;
        HANDLE handle = FindFirstFileW(path.c_str(), &data);
        if (handle == INVALID_HANDLE_VALUE)
        {
            if (error)
                *error = GetLastError();
            return names;
        }
        do
            names.push_back(ascii(data.cFileName));
        while (FindNextFileW(handle, &data));
        // FindNextFileW also returns false on a real error. ERROR_NO_MORE_FILES marks a normal end
        // of the list.
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
        EXPECT_TRUE(FindClose(handle));
        return names;
    }

    TempFolder m_folder{u'D'};
};

// "." and ".." come first, then names sorted without regard to case, for example A.txt, a2.TXT,
// b.txt, c.wav, Dir, noext. "*.*" also matches noext, which has no dot. "?" matches exactly one
// character, so "a?.txt" matches a2.TXT but not A.txt.
TEST_F(DirectorySearchTest, PatternsMatchWithoutRegardToCaseAndComeSortedByName)
{
    const struct
    {
        const char* pattern;
        std::vector<std::string> names;
    } cases[] = {
        {"sub/*.*", {".", "..", "A.txt", "a2.TXT", "b.txt", "c.wav", "Dir", "noext"}},
        {"sub/*", {".", "..", "A.txt", "a2.TXT", "b.txt", "c.wav", "Dir", "noext"}},
        {"sub/*.txt", {"A.txt", "a2.TXT", "b.txt"}},
        {"sub/a?.txt", {"a2.TXT"}},
        {"sub/?.txt", {"A.txt", "b.txt"}},
        {"sub/c.wav", {"c.wav"}},
        {"sub/Dir", {"Dir"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(search(c.pattern), c.names);
    }
}

TEST_F(DirectorySearchTest, FoldersAreMarkedAndTheDriveRootHasNoDotEntries)
{
    WIN32_FIND_DATAW data;
    HANDLE handle = FindFirstFileW(m_folder.windows("sub/Dir").c_str(), &data);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    FindClose(handle);

    // The pattern is searched at the top of the temp folder, the drive's root, which lists only
    // sub and no dot entries.
    const std::vector<std::string> root = search("*.*");
    EXPECT_EQ(root, std::vector<std::string>{"sub"});
}

// A missing file or no match gives ERROR_FILE_NOT_FOUND, a missing folder gives
// ERROR_PATH_NOT_FOUND, and a pattern ending in a separator counts as not found.
TEST_F(DirectorySearchTest, SearchesThatFindNothingFail)
{
    const struct
    {
        const char* pattern;
        DWORD error;
    } cases[] = {
        {"sub/*.none", ERROR_FILE_NOT_FOUND},
        {"sub/missing.txt", ERROR_FILE_NOT_FOUND},
        {"missing/*.*", ERROR_PATH_NOT_FOUND},
        {"sub/", ERROR_FILE_NOT_FOUND},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pattern);
        DWORD error = 0;
        EXPECT_TRUE(search(c.pattern, &error).empty());
        EXPECT_EQ(error, c.error);
    }
    // FindClose refuses INVALID_HANDLE_VALUE.
    EXPECT_FALSE(FindClose(INVALID_HANDLE_VALUE));
}
} // namespace
