// The user's special folders, with the maker's folder and a subfolder.
#include "testsupport/TempFolder.h"

#include "qx/gp/KnownFolders.h"

#include <cstdlib>
#include <gtest/gtest.h>

using namespace QX::GP;
using QXTest::TempFolder;

namespace
{
// HOME and the XDG music and documents variables are pointed at folders inside a temporary folder
// on drive U. TearDown puts back the saved HOME and clears the other two.
class GpSpecialFoldersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // std::getenv returns null for an unset variable, so a missing HOME is saved as an empty
        // string.
        m_oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
        setenv("HOME", m_folder.native("home").c_str(), 1);
        setenv("XDG_MUSIC_DIR", m_folder.native("Tunes").c_str(), 1);
        setenv("XDG_DOCUMENTS_DIR", m_folder.native("Docs").c_str(), 1);
    }
    void TearDown() override
    {
        setenv("HOME", m_oldHome.c_str(), 1);
        unsetenv("XDG_MUSIC_DIR");
        unsetenv("XDG_DOCUMENTS_DIR");
        qxwin::resetDrives();
    }

    TempFolder m_folder{u'U'};
    std::string m_oldHome;
};

TEST_F(GpSpecialFoldersTest, FoldersComeBackAsDirectoriesWithTheirOptionalLevels)
{
    FilePath folder;
    ASSERT_TRUE(getUserMusicFolder(folder));
    EXPECT_EQ(folder.getKind(), FilePath::eKind_Directory);
    EXPECT_EQ(folder.getFullPath(), u"U:\\Tunes\\");

    ASSERT_TRUE(getUserProfileFolder(folder));
    EXPECT_EQ(folder.getFullPath(), u"U:\\home\\");

    // With the flag set, the maker's folder comes between the documents folder and the optional
    // subfolder. Without the flag, only the subfolder is added, if one is given.
    ASSERT_TRUE(getUserDocumentsFolder(folder, true, u"Kelvane"));
    EXPECT_EQ(folder.getFullPath(), u"U:\\Docs\\Mirolan\\Kelvane\\");
    ASSERT_TRUE(getUserDocumentsFolder(folder, false, nullptr));
    EXPECT_EQ(folder.getFullPath(), u"U:\\Docs\\");
    ASSERT_TRUE(getUserDocumentsFolder(folder, false, u"Only"));
    EXPECT_EQ(folder.getFullPath(), u"U:\\Docs\\Only\\");

    ASSERT_TRUE(getProgramFilesFolder(folder, true, nullptr));
    EXPECT_EQ(folder.getFullPath(), u"C:\\opt\\Mirolan\\");
    // An unrecognised folder id makes getSpecialFolder return false.
    EXPECT_FALSE(getSpecialFolder(0x7777, folder));
}
} // namespace
