// Special folders from the home folder and the XDG user folders.
#include "testsupport/TempFolder.h"

#include "win/Files.h"
#include "win/ShellFolders.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>

using QXTest::TempFolder;

namespace
{
// Sets an environment variable for the length of a test.
class ScopedEnvironment
{
public:
    // Saves any earlier value, with the optional telling "unset" apart from "empty", then
    // overwrites it.
    ScopedEnvironment(const char* name, const std::string& value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        setenv(name, value.c_str(), 1);
    }
    // Restores the variable exactly: its earlier value, or unset if it had none.
    ~ScopedEnvironment()
    {
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    // Kept as a pointer, so the name must outlive this object. The string literals used here do.
    const char* m_name;
    std::optional<std::string> m_old;
};

// HOME points to temp/home and XDG_CONFIG_HOME to temp/config. The user-dirs.dirs written in SetUp
// gives music as $HOME/Tunes and documents as an absolute path.
class SpecialFoldersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_folder.writeText("config/user-dirs.dirs", "# written by a test\n"
                                                    "XDG_MUSIC_DIR=\"$HOME/Tunes\"\n"
                                                    "XDG_DOCUMENTS_DIR=\"" +
                                                        m_folder.native("Papers") + "\"\n");
    }
    void TearDown() override { qxwin::resetDrives(); }

    // The zeroed buffer means a failed call returns an empty string. The HRESULT is reported only
    // when asked for.
    std::u16string folder(int csidl, HRESULT* result = nullptr)
    {
        char16_t path[MAX_PATH] = {};
        const HRESULT hr = SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path);
        if (result)
            *result = hr;
        return path;
    }

    // Declared before the environment members, so m_folder.native() is ready when they are built.
    TempFolder m_folder{0};
    ScopedEnvironment m_home{"HOME", m_folder.native("home")};
    ScopedEnvironment m_config{"XDG_CONFIG_HOME", m_folder.native("config")};
};

TEST_F(SpecialFoldersTest, UserFoldersComeFromTheEnvironmentTheListOrTheHomeFolder)
{
    // The environment variable takes precedence for pictures; the list file doesn't mention
    // pictures.
    ScopedEnvironment pictures("XDG_PICTURES_DIR", m_folder.native("Photos"));
    const struct
    {
        int csidl;
        std::string native;
    } cases[] = {
        {CSIDL_MYMUSIC, m_folder.native("home/Tunes")},           // user-dirs.dirs with $HOME
        {CSIDL_PERSONAL, m_folder.native("Papers")},              // user-dirs.dirs, absolute
        {CSIDL_MYPICTURES, m_folder.native("Photos")},            // the environment
        {CSIDL_COMMON_DOCUMENTS, m_folder.native("home/Public")}, // the usual folder
        {CSIDL_PROFILE, m_folder.native("home")},
        {CSIDL_PROGRAM_FILES, "/opt"},
        {CSIDL_PROGRAM_FILES_COMMON, "/opt/Common Files"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.csidl);
        HRESULT result = E_FAIL;
        // Each expected native folder is compared as its Win32 path.
        EXPECT_EQ(folder(c.csidl, &result), qxwin::windowsPath(c.native));
        EXPECT_EQ(result, S_OK);
    }
}

TEST_F(SpecialFoldersTest, UnknownFoldersFailAndCreationMakesTheFolder)
{
    HRESULT result = S_OK;
    // An id the call doesn't know gives E_INVALIDARG and an empty path.
    EXPECT_TRUE(folder(0x1234, &result).empty());
    EXPECT_EQ(result, E_INVALIDARG);

    EXPECT_FALSE(std::filesystem::exists(m_folder.native("home/Tunes")));
    // CSIDL_FLAG_CREATE creates the missing Tunes folder below home.
    folder(CSIDL_MYMUSIC | CSIDL_FLAG_CREATE, &result);
    EXPECT_EQ(result, S_OK);
    EXPECT_TRUE(std::filesystem::is_directory(m_folder.native("home/Tunes")));
}

TEST_F(SpecialFoldersTest, AFolderNoDriveHoldsCannotBeNamed)
{
    // windowsPath maps "/usr/lib" to C:, so C holds the native root. Without it, the home folder
    // has no Win32 path.
    qxwin::removeDrive(u'C');
    HRESULT result = S_OK;
    EXPECT_TRUE(folder(CSIDL_PROFILE, &result).empty());
    EXPECT_EQ(result, E_FAIL);
}
} // namespace
