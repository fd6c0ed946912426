// The folder QX_WINDOWS_DIR names, as a user makes it. One of theirs that no one else can write
// to keeps the program one instance whatever its other bits: a second start hands over to the
// first and ends. Any other is refused at the start, with the folder and why on stderr, and the
// program ends with status 1 instead of running as an instance of its own.
#include "PrivateRegistryFolder.h"
#include "XvfbSession.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <ostream>

namespace
{
namespace fs = std::filesystem;

const std::string kTitle = "Mirolan Kelvane Audio 2 Control Panel";

// A user who is not the one running the tests; changing a folder's owner to it needs root.
constexpr uid_t kOtherUser = 65534;

enum class eMade
{
    folder,
    nothing,
    folderOfAnotherUser,
    linkToAFolder,
    file,
    inAMissingFolder,
};

struct tFolderCase
{
    const char* name;
    eMade made;
    mode_t mode;
    // What the refusal says; null when the folder is taken.
    const char* why;
};

void PrintTo(const tFolderCase& c, std::ostream* out)
{
    *out << c.name;
}

// What a user may have made of the folder before the start; false when the test cannot make it.
bool makeFolder(const tFolderCase& c, const fs::path& path)
{
    switch (c.made)
    {
    case eMade::nothing:
    case eMade::inAMissingFolder:
        return true;
    case eMade::file:
        return std::ofstream(path).good();
    case eMade::linkToAFolder:
    {
        const fs::path target = path.parent_path() / "target";
        return ::mkdir(target.c_str(), 0700) == 0 && ::symlink(target.c_str(), path.c_str()) == 0;
    }
    case eMade::folder:
    case eMade::folderOfAnotherUser:
        break;
    }
    // chmod after mkdir: the mode asked for is not cut by the umask.
    if (::mkdir(path.c_str(), 0700) != 0 || ::chmod(path.c_str(), c.mode) != 0)
        return false;
    return c.made != eMade::folderOfAnotherUser || ::chown(path.c_str(), kOtherUser, -1) == 0;
}

bool windowShows(const qxtest::XvfbSession& server)
{
    for (int attempt = 0; attempt < 600; ++attempt)
    {
        if (server.xdotool({"search", "--onlyvisible", "--name", kTitle}) == 0)
            return true;
        usleep(100000);
    }
    return false;
}

class WindowsFolderTest : public testing::TestWithParam<tFolderCase>
{
};

TEST_P(WindowsFolderTest, AFolderOfTheUsersOwnIsTakenAndAnyOtherIsRefusedWithWhy)
{
    if (!qxtest::hasProgram("Xvfb") || !qxtest::hasProgram("xdotool"))
        GTEST_SKIP() << "Xvfb and xdotool are not installed (scripts/setup installs them)";
    const tFolderCase& c = GetParam();
    if (c.made == eMade::folderOfAnotherUser && ::geteuid() != 0)
        GTEST_SKIP() << "only root can give a folder to another user";
    qxtest::PrivateRegistryFolder registry("cpl-windows-folder");
    const fs::path runtime = registry.path() / "run";
    fs::create_directories(runtime);
    const fs::path windows = c.made == eMade::inAMissingFolder
                                 ? registry.path() / "missing" / "windows"
                                 : registry.path() / "windows";
    ASSERT_TRUE(makeFolder(c, windows));

    qxtest::XvfbSession server;
    ASSERT_FALSE(server.display().empty());
    const std::vector<std::string> environment{
        "QX_WINDOWS_DIR=" + windows.string(), "QX_REGISTRY_DIR=" + registry.path().string(),
        "QX_RUNTIME_DIR=" + runtime.string(), "QX_DISPLAY_BACKEND=x11",
        "DISPLAY=" + server.display()};

    qxtest::ChildProgram first(QX_CPL_PROGRAM, {}, environment, true);
    ASSERT_TRUE(first.started());
    if (c.why)
    {
        const std::optional<std::string> said = first.waitForLine("the windows folder");
        ASSERT_TRUE(said) << "nothing was said about the folder";
        EXPECT_NE(said->find("\"" + windows.string() + "\""), std::string::npos) << *said;
        EXPECT_NE(said->find(c.why), std::string::npos) << *said;
        EXPECT_EQ(first.wait(), 1);
        return;
    }
    ASSERT_TRUE(windowShows(server));
    // A folder the program made is for this user alone.
    if (c.made == eMade::nothing)
    {
        EXPECT_EQ(fs::status(windows).permissions(), fs::perms::owner_all);
    }
    qxtest::ChildProgram second(QX_CPL_PROGRAM, {}, environment, true);
    ASSERT_TRUE(second.started());
    EXPECT_EQ(second.wait(), 0) << "the second start did not hand over to the first";
}

const tFolderCase kFolderCases[] = {
    {"MadeByMkdir", eMade::folder, 0755, nullptr},
    {"ReadableByItsGroupOnly", eMade::folder, 0750, nullptr},
    {"ForTheUserAlone", eMade::folder, 0700, nullptr},
    {"MissingAndMadeByTheProgram", eMade::nothing, 0, nullptr},
    {"WritableByItsGroup", eMade::folder, 0775, "writable by its group (mode 0775)"},
    {"WritableByOthers", eMade::folder, 0757, "writable by others (mode 0757)"},
    {"WritableByEveryone", eMade::folder, 01777, "writable by its group and others (mode 1777)"},
    {"OfAnotherUser", eMade::folderOfAnotherUser, 0700, "owned by user 65534"},
    {"ALinkToAFolder", eMade::linkToAFolder, 0, "symbolic link"},
    {"AFile", eMade::file, 0, "not a folder"},
    {"InAFolderThatIsMissing", eMade::inAMissingFolder, 0,
     "cannot be made: No such file or directory"},
};

INSTANTIATE_TEST_SUITE_P(Folders, WindowsFolderTest, testing::ValuesIn(kFolderCases),
                         [](const testing::TestParamInfo<tFolderCase>& info)
                         { return std::string(info.param.name); });
} // namespace
