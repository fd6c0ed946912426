// Win32 paths onto the file system through the drive table.
#include "testsupport/TempFolder.h"

#include "win/FileErrors.h"
#include "win/Files.h"
#include "win/Volumes.h"

#include <gtest/gtest.h>

using QXTest::TempFolder;
using QXTest::u16;

namespace
{
struct tMappingCase
{
    const char* windows;
    const char* nativeRelative; // below the drive's folder; null: the path maps nowhere
};

class PathMappingTest : public ::testing::Test
{
protected:
    void TearDown() override { qxwin::resetDrives(); }
    TempFolder m_folder{u'D'};
};

// A lowercase letter and forward slashes are accepted, and "\\?\" is dropped. "." and ".." are
// resolved in the text, with ".." stopping at the drive's root. Doubled and trailing separators
// vanish, and "D:\" maps to the drive folder itself.
TEST_F(PathMappingTest, DrivePathsMapIntoTheDriveFolderAndResolveDotsInTheText)
{
    const tMappingCase cases[] = {
        {"D:\\a\\b.txt", "/a/b.txt"},
        {"d:/a/b.txt", "/a/b.txt"},
        {"D:\\a\\.\\b\\..\\c", "/a/c"},
        {"D:\\..\\..\\x", "/x"}, // never above the drive's root
        {"D:\\", ""},
        {"\\\\?\\D:\\a", "/a"},
        {"D:\\a\\\\b\\", "/a/b"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.windows);
        EXPECT_EQ(qxwin::nativePath(u16(c.windows)), m_folder.native() + c.nativeRelative);
    }
}

// A UNC share gives ERROR_BAD_NETPATH and a letter missing from the table gives
// ERROR_PATH_NOT_FOUND. Wildcards, reserved characters and a colon after the drive part give
// ERROR_INVALID_NAME.
TEST_F(PathMappingTest, PathsThatMapNowhereFailWithThePlatformsErrors)
{
    const struct
    {
        const char* windows;
        DWORD error;
    } cases[] = {
        {"\\\\server\\share\\x.txt", ERROR_BAD_NETPATH},
        {"Q:\\x.txt", ERROR_PATH_NOT_FOUND},
        {"D:\\a*b", ERROR_INVALID_NAME},
        {"D:\\a?b", ERROR_INVALID_NAME},
        {"D:\\a<b", ERROR_INVALID_NAME},
        {"D:\\a|b\\c", ERROR_INVALID_NAME},
        {"D:\\a:b", ERROR_INVALID_NAME},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.windows);
        EXPECT_TRUE(qxwin::nativePath(u16(c.windows)).empty());
        // Clears the last error, so the check sees GetFileAttributesW's own error.
        SetLastError(0);
        EXPECT_EQ(GetFileAttributesW(u16(c.windows).c_str()), INVALID_FILE_ATTRIBUTES);
        EXPECT_EQ(GetLastError(), c.error);
    }
}

// The temp folder lies below "/", which C maps, but D's folder is the longer match, so D wins.
TEST_F(PathMappingTest, NativePathsMapBackThroughTheDriveWithTheLongestFolder)
{
    EXPECT_EQ(qxwin::windowsPath(m_folder.native("x/y.txt")), u"D:\\x\\y.txt");
    EXPECT_EQ(qxwin::windowsPath(m_folder.native()), u"D:\\");
    EXPECT_EQ(qxwin::windowsPath("/usr/lib"), u"C:\\usr\\lib");
    qxwin::removeDrive(u'C');
    EXPECT_TRUE(qxwin::windowsPath("/usr/lib").empty());
    // A relative native path never maps to a Win32 path.
    EXPECT_TRUE(qxwin::windowsPath("relative/path").empty());
}

TEST_F(PathMappingTest, RelativeAndRootedPathsFollowTheCurrentFolder)
{
    m_folder.makeFolder("sub");
    // The current folder is process-wide, so it is saved here and restored at the end.
    std::u16string saved(4096, u'\0');
    saved.resize(GetCurrentDirectoryW(static_cast<DWORD>(saved.size()), saved.data()));
    ASSERT_TRUE(SetCurrentDirectoryW(u"D:\\sub"));
    EXPECT_EQ(qxwin::nativePath(u"x.txt"), m_folder.native("sub/x.txt"));
    EXPECT_EQ(qxwin::nativePath(u"..\\x.txt"), m_folder.native("x.txt"));
    // A rooted path goes to the current drive's root. "D:x.txt" is relative to D's current folder.
    EXPECT_EQ(qxwin::nativePath(u"\\x.txt"), m_folder.native("x.txt"));
    EXPECT_EQ(qxwin::nativePath(u"D:x.txt"), m_folder.native("sub/x.txt"));

    char16_t small[4];
    // A buffer that is too small gets the size needed with the terminator, 7 for "D:\sub". With
    // room, the length without the terminator is returned, 6.
    const DWORD needed = GetCurrentDirectoryW(4, small);
    EXPECT_EQ(needed, std::u16string(u"D:\\sub").size() + 1);
    std::u16string current(needed, u'\0');
    EXPECT_EQ(GetCurrentDirectoryW(needed, current.data()), needed - 1);
    current.resize(needed - 1);
    EXPECT_EQ(current, u"D:\\sub");
    ASSERT_TRUE(SetCurrentDirectoryW(saved.c_str()));
}
} // namespace
