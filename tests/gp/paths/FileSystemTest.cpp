// Existence tests, sizes, parent folders and the current folder.
#include "testsupport/TempFolder.h"

#include "qx/gp/FileSystem.h"
#include "qx/gp/VolumeInfo.h"

#include "win/Files.h"

#include <gtest/gtest.h>

using namespace QX::GP;
using QXTest::TempFolder;

namespace
{
// Each test gets a temporary folder on drive D holding dir/song.wav (8 bytes), dir/abc.txt and an
// empty dir/sub, with the built-in file types registered and the volume list created around it.
class FileSystemTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FileTypeRegistry::registerBuiltInTypes();
        m_folder.writeText("dir/song.wav", "RIFF....");
        m_folder.writeText("dir/abc.txt", "x");
        m_folder.makeFolder("dir/sub");
        // The volume list is created last, after the folder's files exist on drive D.
        VolumeInfo::create();
    }
    void TearDown() override
    {
        // TearDown undoes SetUp in reverse order, then clears the drive table so that a drive set
        // by one test, such as R below, does not carry into the next.
        VolumeInfo::destroy();
        FileTypeRegistry::unregisterBuiltInTypes();
        qxwin::resetDrives();
    }

    // Builds a path on drive D from a slash-separated relative path, then appends the suffix:
    // path("dir/sub", u"\\") gives D:\dir\sub\, and path("dir", u"\\missing\\") gives
    // D:\dir\missing\.
    FilePath path(const std::string& relative, const char16_t* suffix = u"") const
    {
        return FilePath(String(m_folder.windows(relative)) + suffix);
    }

    TempFolder m_folder{u'D'};
};

TEST_F(FileSystemTest, ExistenceTestsTellFilesFromFolders)
{
    const struct
    {
        const char* relative;
        const char16_t* suffix;
        bool file;
        bool directory;
    } cases[] = {
        {"dir/song.wav", u"", true, true}, // directoryExists looks at the file's folder
        {"dir/missing.wav", u"", false, true},
        {"dir/sub", u"\\", false, true},
        {"dir", u"\\missing\\", false, false},
        {"dir/a", u"*", false, true}, // never a wildcard match of abc.txt
        {"dir/ab", u"?.txt", false, true},
        {"dir/*", u"\\x.txt", false, false},
    };
    for (const auto& c : cases)
    {
        const FilePath p = path(c.relative, c.suffix);
        SCOPED_TRACE(QXTest::ascii(p.getFullPath()));
        EXPECT_EQ(fileExists(p), c.file);
        EXPECT_EQ(directoryExists(p), c.directory);
    }
    // An empty path has no folder, while a bare drive root does count as a folder.
    EXPECT_FALSE(directoryExists(FilePath()));
    EXPECT_TRUE(directoryExists(FilePath(u"D:\\")));
}

// R is backed by the same temporary folder as D, so the two halves differ only in the medium flag.
TEST_F(FileSystemTest, ADriveThatIsNotListedIsNeverTouched)
{
    // A removable drive without a medium drops out of the volume list.
    qxwin::setDrive(u'R', m_folder.native(), DRIVE_REMOVABLE, false);
    // The list is rescanned after each change so that it reads the changed drive table.
    VolumeInfo::rescanInternal();
    const FilePath song(u"R:\\dir\\song.wav");
    EXPECT_FALSE(fileExists(song));
    EXPECT_FALSE(directoryExists(song));

    qxwin::setDriveMedium(u'R', true);
    VolumeInfo::rescanInternal();
    EXPECT_TRUE(fileExists(song));
    EXPECT_TRUE(directoryExists(song));
}

TEST_F(FileSystemTest, SizesComeFromTheFileSystem)
{
    // "RIFF...." is 8 characters, so the size is 8; a missing file and a folder both give 0.
    EXPECT_EQ(getFileSize(path("dir/song.wav")), 8);
    EXPECT_EQ(getFileSize(path("dir/missing.wav")), 0);
    EXPECT_EQ(getFileSize(path("dir/sub", u"\\")), 0);
}

TEST_F(FileSystemTest, ParentDirectoriesCutAfterTheLastSeparator)
{
    const struct
    {
        const char16_t* directory;
        const char16_t* parent;
    } cases[] = {
        {u"C:\\a\\b\\", u"C:\\a\\"},
        {u"C:\\a\\b", u"C:\\a\\"},
        {u"C:\\a\\", u"C:\\"},
        {u"C:\\", u""},
        {u"", u""},
        {u"name", u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(getParentDirectory(c.directory), c.parent);
}

TEST_F(FileSystemTest, TheCurrentFolderBecomesADirectoryPath)
{
    std::u16string saved(4096, u'\0');
    saved.resize(GetCurrentDirectoryW(static_cast<DWORD>(saved.size()), saved.data()));
    ASSERT_TRUE(SetCurrentDirectoryW(m_folder.windows("dir/sub").c_str()));
    FilePath current;
    EXPECT_TRUE(getCurrentDirectory(current));
    EXPECT_EQ(current.getKind(), FilePath::eKind_Directory);
    EXPECT_EQ(current.getFullPath(), u"D:\\dir\\sub\\");
    ASSERT_TRUE(SetCurrentDirectoryW(saved.c_str()));
}
} // namespace
