// Opening files, attributes, whole-file locks and the C runtime's wide stdio calls.
#include "testsupport/TempFolder.h"

#include "win/FileErrors.h"
#include "win/Files.h"
#include "win/Handles.h"
#include "win/StdioFiles.h"

#include <filesystem>
#include <gtest/gtest.h>

using QXTest::TempFolder;

namespace
{
// Each test starts with existing.txt holding the 5 bytes "hello" and an empty folder named folder.
class FileCallsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_folder.writeText("existing.txt", "hello");
        m_folder.makeFolder("folder");
    }
    void TearDown() override { qxwin::resetDrives(); }

    std::u16string path(const std::string& relative) const { return m_folder.windows(relative); }

    TempFolder m_folder{u'D'};
};

// OPEN_ALWAYS on an existing file opens it but sets ERROR_ALREADY_EXISTS. A folder opens only with
// FILE_FLAG_BACKUP_SEMANTICS. TRUNCATE_EXISTING without write access is refused with
// ERROR_INVALID_PARAMETER.
TEST_F(FileCallsTest, CreationDispositionsFollowThePlatform)
{
    const struct
    {
        const char* name;
        DWORD access;
        DWORD disposition;
        DWORD flags;
        bool opens;
        DWORD lastError;
    } cases[] = {
        {"existing.txt", GENERIC_READ, OPEN_EXISTING, 0, true, ERROR_SUCCESS},
        {"missing.txt", GENERIC_READ, OPEN_EXISTING, 0, false, ERROR_FILE_NOT_FOUND},
        {"nofolder/missing.txt", GENERIC_READ, OPEN_EXISTING, 0, false, ERROR_PATH_NOT_FOUND},
        {"existing.txt", GENERIC_WRITE, CREATE_NEW, 0, false, ERROR_FILE_EXISTS},
        {"new1.txt", GENERIC_WRITE, CREATE_NEW, 0, true, ERROR_SUCCESS},
        {"existing.txt", GENERIC_WRITE, OPEN_ALWAYS, 0, true, ERROR_ALREADY_EXISTS},
        {"new2.txt", GENERIC_WRITE, OPEN_ALWAYS, 0, true, ERROR_SUCCESS},
        {"folder", GENERIC_READ, OPEN_EXISTING, 0, false, ERROR_ACCESS_DENIED},
        {"folder", GENERIC_READ, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, true, ERROR_SUCCESS},
        {"existing.txt", GENERIC_READ, TRUNCATE_EXISTING, 0, false, ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.name) + " disposition " + std::to_string(c.disposition));
        // Starts from a value no case expects, which proves each call sets the last error,
        // ERROR_SUCCESS included.
        SetLastError(12345);
        HANDLE file = CreateFileW(path(c.name).c_str(), c.access, 0, nullptr, c.disposition,
                                  c.flags, nullptr);
        EXPECT_EQ(file != INVALID_HANDLE_VALUE, c.opens);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(c.lastError));
        if (file != INVALID_HANDLE_VALUE)
        {
            EXPECT_TRUE(CloseHandle(file));
        }
    }
    // Made by the CREATE_NEW case.
    EXPECT_TRUE(std::filesystem::exists(m_folder.native("new1.txt")));
    EXPECT_EQ(m_folder.readFile("existing.txt").size(), 5u); // OPEN_ALWAYS keeps the contents
}

// CREATE_ALWAYS on an existing file succeeds, reports ERROR_ALREADY_EXISTS and empties the file.
TEST_F(FileCallsTest, CreateAlwaysTruncatesAnExistingFile)
{
    HANDLE file = CreateFileW(path("existing.txt").c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    CloseHandle(file);
    EXPECT_TRUE(m_folder.readFile("existing.txt").empty());
}

// A leading dot marks a file hidden, and a symbolic link to a folder shows as both a folder and a
// reparse point.
TEST_F(FileCallsTest, AttributesTellFoldersLinksHiddenNamesAndSizes)
{
    m_folder.writeText(".hidden", "x");
    std::filesystem::create_directory_symlink(m_folder.native("folder"), m_folder.native("link"));
    const struct
    {
        const char* name;
        DWORD attributes;
    } cases[] = {
        {"existing.txt", FILE_ATTRIBUTE_NORMAL},
        {"folder", FILE_ATTRIBUTE_DIRECTORY},
        {".hidden", FILE_ATTRIBUTE_HIDDEN},
        {"link", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT},
        {"missing", INVALID_FILE_ATTRIBUTES},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GetFileAttributesW(path(c.name).c_str()), c.attributes);
    }
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(GetFileAttributesExW(path("existing.txt").c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(data.nFileSizeLow, 5u);
    EXPECT_EQ(data.nFileSizeHigh, 0u);
    // A nonzero high part shows that a real write time was filled in.
    EXPECT_NE(data.ftLastWriteTime.dwHighDateTime, 0u);
}

TEST_F(FileCallsTest, NamesWithWildcardsAreNeverExpanded)
{
    // A file literally named with a star exists beside one the pattern would match.
    m_folder.writeText("ab", "x");
    m_folder.writeText("a*", "x");
    // The star is refused as an invalid name even though a file of that exact name exists. The
    // "a?" below doesn't match "ab" either.
    EXPECT_EQ(GetFileAttributesW(path("a*").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
    EXPECT_EQ(CreateFileW(path("a?").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
}

// Both handles share reading, so both opens succeed. Length 0xFFFFFFFF in both halves at offset 0
// means the whole file. LOCKFILE_FAIL_IMMEDIATELY makes a conflict fail at once rather than wait.
TEST_F(FileCallsTest, WholeFileLocksExcludeASecondOpenOfTheSameFile)
{
    const std::u16string name = path("existing.txt");
    HANDLE first = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               0, nullptr);
    HANDLE second = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                0, nullptr);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    ASSERT_NE(second, INVALID_HANDLE_VALUE);
    OVERLAPPED start{};
    const DWORD exclusiveNow = LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY;
    EXPECT_TRUE(LockFileEx(first, exclusiveNow, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, &start));
    // A second handle of the same process still conflicts.
    EXPECT_FALSE(LockFileEx(second, exclusiveNow, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, &start));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_LOCK_VIOLATION));
    EXPECT_TRUE(UnlockFileEx(first, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, &start));
    EXPECT_TRUE(LockFileEx(second, exclusiveNow, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, &start));

    // Only the whole file can be locked here.
    EXPECT_FALSE(LockFileEx(first, exclusiveNow, 0, 100, 0, &start));
    // The partial range is refused with ERROR_NOT_SUPPORTED even while second holds the lock, so
    // the range is checked before any conflict.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    EXPECT_FALSE(LockFileEx(first, exclusiveNow, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, nullptr));
    // A null OVERLAPPED, which carries the offset, is refused.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    CloseHandle(first);
    CloseHandle(second);
}

TEST_F(FileCallsTest, StdioFilesOpenByWin32PathAndLockThroughTheirHandle)
{
    FILE* file = _wfopen(path("existing.txt").c_str(), u"rb");
    ASSERT_NE(file, nullptr);
    char buffer[8] = {};
    // Eight bytes are asked for, but only the file's five can be read.
    EXPECT_EQ(std::fread(buffer, 1, sizeof(buffer), file), 5u);
    EXPECT_EQ(_ftelli64(file), 5);
    EXPECT_EQ(_fseeki64(file, 1, SEEK_SET), 0);
    EXPECT_EQ(_ftelli64(file), 1);

    // The descriptor's OS handle is one that LockFileEx accepts.
    const std::intptr_t handle = _get_osfhandle(_fileno(file));
    ASSERT_NE(handle, -1);
    EXPECT_EQ(_get_osfhandle(_fileno(file)), handle); // one handle per descriptor
    OVERLAPPED start{};
    // Without LOCKFILE_FAIL_IMMEDIATELY the call could wait, but no other handle holds a lock
    // here.
    EXPECT_TRUE(LockFileEx(reinterpret_cast<HANDLE>(handle), LOCKFILE_EXCLUSIVE_LOCK, 0,
                           0xFFFFFFFFu, 0xFFFFFFFFu, &start));
    EXPECT_TRUE(
        UnlockFileEx(reinterpret_cast<HANDLE>(handle), 0, 0xFFFFFFFFu, 0xFFFFFFFFu, &start));
    std::fclose(file);

    // Stdio refuses a folder and a missing file, and an invalid descriptor has no OS handle.
    EXPECT_EQ(_wfopen(path("folder").c_str(), u"rb"), nullptr);
    EXPECT_EQ(_wfopen(path("missing.txt").c_str(), u"rb"), nullptr);
    EXPECT_EQ(_get_osfhandle(-1), -1);
}
} // namespace
