// Starting the program while it runs: the new process ends at once and the running one's window
// comes to the front, here with the first one hidden at start (in the window manager's list), and
// with the first one minimised by the window manager on each desktop people run. A start on
// another display is a program of its own there.
#include "PrivateRegistryFolder.h"
#include "WaitUntil.h"
#include "XvfbSession.h"

#include "registry/Store.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace
{
const std::string kTitle = "Mirolan Kelvane Audio 2 Control Panel";

// Asks xdotool until it finds a window of the title on the screen; generous, for a loaded
// machine.
bool findVisibleWindow(const qxtest::XvfbSession& server)
{
    for (int attempt = 0; attempt < 600; ++attempt)
    {
        if (server.xdotool({"search", "--onlyvisible", "--name", kTitle}) == 0)
            return true;
        usleep(100000);
    }
    return false;
}

// The program made its Run key: its preferences were read, after its instance anchor was made.
bool waitForRunKey(const std::filesystem::path& registry)
{
    for (int attempt = 0; attempt < 600; ++attempt)
    {
        std::ifstream hive(registry / "HKEY_CURRENT_USER.reg");
        const std::string text((std::istreambuf_iterator<char>(hive)),
                               std::istreambuf_iterator<char>());
        if (text.find("CurrentVersion\\Run]") != std::string::npos)
            return true;
        usleep(100000);
    }
    return false;
}

// The program's environment on the display, its windows' meeting place and runtime folder in the
// test's private folder (made here).
std::vector<std::string> programEnvironment(const std::filesystem::path& folder,
                                            const qxtest::XvfbSession& server)
{
    const std::filesystem::path windows = folder / "windows";
    const std::filesystem::path runtime = folder / "run";
    std::filesystem::create_directories(windows);
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(windows, std::filesystem::perms::owner_all);
    return {"QX_WINDOWS_DIR=" + windows.string(), "QX_REGISTRY_DIR=" + folder.string(),
            "QX_RUNTIME_DIR=" + runtime.string(), "QX_DISPLAY_BACKEND=x11",
            "DISPLAY=" + server.display()};
}

TEST(SecondInstanceTest, TheSecondStartEndsAndRaisesTheHiddenFirst)
{
    if (!qxtest::hasProgram("Xvfb") || !qxtest::hasProgram("xdotool"))
        GTEST_SKIP() << "Xvfb and xdotool are not installed (scripts/setup installs them)";
    qxtest::PrivateRegistryFolder registry("cpl-instance");
    QX::Registry::Store store(registry.path());
    const std::u16string key = u"Software\\Mirolan\\Kelvane Audio 2 Control Panel";
    ASSERT_TRUE(store.createKey(QX::Registry::Hive::CurrentUser, key).ok());
    ASSERT_TRUE(store
                    .setValue(QX::Registry::Hive::CurrentUser, key, u"StartMinimized",
                              QX::Registry::Value::fromDword(1))
                    .ok());

    qxtest::XvfbSession server;
    ASSERT_FALSE(server.display().empty());
    // A window manager keeps the hidden window in its list, out of sight; without one (and
    // without a tray) the window would stay on the screen.
    ASSERT_TRUE(server.startWindowManager());
    const std::vector<std::string> environment = programEnvironment(registry.path(), server);

    qxtest::ChildProgram first(QX_CPL_PROGRAM, {}, environment);
    ASSERT_TRUE(first.started());
    // Running, and not on the screen.
    ASSERT_TRUE(waitForRunKey(registry.path()));
    EXPECT_NE(server.xdotool({"search", "--onlyvisible", "--name", kTitle}), 0);

    qxtest::ChildProgram second(QX_CPL_PROGRAM, {"/tab=diagnostics"}, environment);
    ASSERT_TRUE(second.started());
    EXPECT_EQ(second.wait(), 0);
    EXPECT_TRUE(findVisibleWindow(server));
}

// Whether a window of the program's class shows (its tray icon, which has the program's name, has
// no class); asked once.
bool classShows(const qxtest::XvfbSession& server)
{
    return server.xdotool({"search", "--onlyvisible", "--class", "Qorx4"}) == 0;
}

class SecondInstanceOnADesktopTest : public testing::TestWithParam<qxtest::eDesktop>
{
};

// The window manager minimised the running one's window (its task bar, its keys; here as xdotool
// asks it): the second start brings it back, as it does a window minimised by its caption's box.
TEST_P(SecondInstanceOnADesktopTest, TheSecondStartBringsBackTheWindowTheManagerMinimised)
{
    if (!qxtest::hasProgram("Xvfb") || !qxtest::hasProgram("xdotool"))
        GTEST_SKIP() << "Xvfb and xdotool are not installed (scripts/setup installs them)";
    qxtest::PrivateRegistryFolder registry("cpl-instance-desktop");
    qxtest::XvfbSession server;
    ASSERT_FALSE(server.display().empty());
    ASSERT_TRUE(server.startDesktop(GetParam()))
        << qxtest::desktopName(GetParam()) << " did not start (scripts/setup installs it)";
    const std::vector<std::string> environment = programEnvironment(registry.path(), server);

    qxtest::ChildProgram first(QX_CPL_PROGRAM, {}, environment);
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(waitForRunKey(registry.path()));
    ASSERT_TRUE(qxtest::waitUntil([&] { return classShows(server); }));
    ASSERT_EQ(server.xdotool({"search", "--onlyvisible", "--class", "Qorx4", "windowminimize"}), 0);
    ASSERT_TRUE(qxtest::waitUntil([&] { return !classShows(server); }));

    qxtest::ChildProgram second(QX_CPL_PROGRAM, {}, environment);
    ASSERT_TRUE(second.started());
    EXPECT_EQ(second.wait(), 0);
    EXPECT_TRUE(qxtest::waitUntil([&] { return classShows(server); }))
        << "the window stayed minimised";
}

// i3 is left out: it minimises no window.
INSTANTIATE_TEST_SUITE_P(Desktops, SecondInstanceOnADesktopTest,
                         testing::Values(qxtest::eDesktop::openbox, qxtest::eDesktop::icewm,
                                         qxtest::eDesktop::fluxbox, qxtest::eDesktop::jwm,
                                         qxtest::eDesktop::marco),
                         [](const testing::TestParamInfo<qxtest::eDesktop>& info)
                         { return std::string(qxtest::desktopName(info.param)); });

// Without QX_WINDOWS_DIR the programs meet in the user's runtime folder, one place per display:
// a program on another display is not the running instance, even for the same user.
TEST(SecondInstanceTest, AStartOnAnotherDisplayRunsThere)
{
    if (!qxtest::hasProgram("Xvfb") || !qxtest::hasProgram("xdotool"))
        GTEST_SKIP() << "Xvfb and xdotool are not installed (scripts/setup installs them)";
    qxtest::PrivateRegistryFolder registry("cpl-displays");
    const std::filesystem::path userRuntime = registry.path() / "xdg";
    const std::filesystem::path runtime = registry.path() / "run";
    std::filesystem::create_directories(userRuntime);
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(userRuntime, std::filesystem::perms::owner_all);

    qxtest::XvfbSession one;
    qxtest::XvfbSession other;
    ASSERT_FALSE(one.display().empty());
    ASSERT_FALSE(other.display().empty());
    auto environmentOn = [&](const qxtest::XvfbSession& server)
    {
        return std::vector<std::string>{"QX_WINDOWS_DIR",
                                        "XDG_RUNTIME_DIR=" + userRuntime.string(),
                                        "QX_REGISTRY_DIR=" + registry.path().string(),
                                        "QX_RUNTIME_DIR=" + runtime.string(),
                                        "QX_DISPLAY_BACKEND=x11",
                                        "DISPLAY=" + server.display()};
    };

    qxtest::ChildProgram first(QX_CPL_PROGRAM, {}, environmentOn(one));
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(findVisibleWindow(one));
    qxtest::ChildProgram second(QX_CPL_PROGRAM, {}, environmentOn(other));
    ASSERT_TRUE(second.started());
    EXPECT_TRUE(findVisibleWindow(other));
    // The folders the programs made to meet in are for this user alone.
    const std::filesystem::path meeting = userRuntime / "qx-windows";
    EXPECT_EQ(std::filesystem::status(meeting).permissions(), std::filesystem::perms::owner_all);
    for (const std::filesystem::path& display :
         {meeting / one.display(), meeting / other.display()})
        EXPECT_EQ(std::filesystem::status(display).permissions(), std::filesystem::perms::owner_all)
            << display;
}
} // namespace
