// The program's tray icon on a desktop as people run one (openbox, and trayer as the
// notification area): the icon shows at a tray icon's size, the close box hides the window to it
// and its menu brings the window back. Where the tray never shows the icon, the close box
// minimises the window instead of hiding it out of reach. A tray that goes away leaves the window
// hidden in it within reach on every desktop, and one that comes back takes the icon again.
#include "DisplayTest.h"
#include "PrivateRegistryFolder.h"
#include "TrayHost.h"
#include "WaitUntil.h"
#include "XvfbSession.h"

#include "win/WindowPosition.h"
#include "win/WindowStyles.h"

#include <gtest/gtest.h>
// After GoogleTest: Xlib's macros (None, Bool) would break its headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "WindowProperties.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{
const std::string kTitle = "Mirolan Kelvane Audio 2 Control Panel";
// The caption's close box: the rightmost, this wide.
constexpr int kCaptionBox = 34;

// How the window stands: on the screen, minimised (the window manager keeps it iconic) or
// hidden (withdrawn, or gone from the display).
enum class eShown
{
    onScreen,
    minimised,
    hidden,
};

// The real program on the test's display, its window and its tray icon as the screen shows
// them; each test starts the desktop it runs under.
class ProgramTrayTest : public qxtest::DisplayTest
{
protected:
    void SetUp() override
    {
        qxtest::DisplayTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_registry = std::make_unique<qxtest::PrivateRegistryFolder>("cpl-tray");
        const std::filesystem::path windows = m_registry->path() / "windows";
        const std::filesystem::path runtime = m_registry->path() / "run";
        std::filesystem::create_directories(windows);
        std::filesystem::create_directories(runtime);
        std::filesystem::permissions(windows, std::filesystem::perms::owner_all);
        m_environment = {"QX_WINDOWS_DIR=" + windows.string(),
                         "QX_REGISTRY_DIR=" + m_registry->path().string(),
                         "QX_RUNTIME_DIR=" + runtime.string(), "QX_DISPLAY_BACKEND=x11",
                         "DISPLAY=" + m_server->display()};
    }

    std::unique_ptr<qxtest::ChildProgram> startProgram() const
    {
        return std::make_unique<qxtest::ChildProgram>(QX_CPL_PROGRAM, std::vector<std::string>{},
                                                      m_environment);
    }

    // The program's window (its tray icon has the program's name too, and no class), or 0.
    Window programWindow()
    {
        Display* connection = display();
        const XErrorHandler before = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        Window found = 0;
        std::vector<Window> pending{DefaultRootWindow(connection)};
        while (!pending.empty() && !found)
        {
            const Window at = pending.back();
            pending.pop_back();
            Window root = 0, parent = 0, *children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(connection, at, &root, &parent, &children, &count))
                continue;
            pending.insert(pending.end(), children, children + count);
            if (children)
                XFree(children);
            char* name = nullptr;
            XClassHint hint{};
            if (XFetchName(connection, at, &name) && name && kTitle == name &&
                XGetClassHint(connection, at, &hint))
                found = at;
            if (name)
                XFree(name);
            if (hint.res_name)
                XFree(hint.res_name);
            if (hint.res_class)
                XFree(hint.res_class);
        }
        XSync(connection, False);
        XSetErrorHandler(before);
        return found;
    }

    // A window that has gone from the display (the program hides a window by taking it off
    // the display altogether) is hidden.
    eShown shown()
    {
        Display* connection = display();
        XSync(connection, False);
        const Window window = programWindow();
        XWindowAttributes attributes{};
        if (!window || !XGetWindowAttributes(connection, window, &attributes))
            return eShown::hidden;
        if (attributes.map_state == IsViewable)
            return eShown::onScreen;
        const Atom stateAtom = XInternAtom(connection, "WM_STATE", False);
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        long state = WithdrawnState;
        if (XGetWindowProperty(connection, window, stateAtom, 0, 2, False, stateAtom, &type,
                               &format, &count, &after, &data) == Success &&
            data && count >= 1)
            state = *reinterpret_cast<const long*>(data);
        if (data)
            XFree(data);
        return state == IconicState ? eShown::minimised : eShown::hidden;
    }

    eShown waitUntilShown(bool onScreen)
    {
        eShown now = eShown::hidden;
        qxtest::waitUntil(
            [&]
            {
                now = shown();
                return onScreen ? now == eShown::onScreen
                                : now == eShown::minimised || now == eShown::hidden;
            });
        return now;
    }

    // Whether the window is minimised into the window manager's list: listed, and iconic.
    bool minimisedInList()
    {
        Display* connection = display();
        XSync(connection, False);
        const Window window = programWindow();
        const std::vector<long> listed =
            qxtest::windowWords(connection, DefaultRootWindow(connection), "_NET_CLIENT_LIST");
        return window && std::find(listed.begin(), listed.end(), long(window)) != listed.end() &&
               shown() == eShown::minimised;
    }

    // The window's height on the screen; 0 while it is not there.
    int heightOnScreen()
    {
        Display* connection = display();
        XSync(connection, False);
        const Window window = programWindow();
        XWindowAttributes attributes{};
        if (!window || !XGetWindowAttributes(connection, window, &attributes) ||
            attributes.map_state != IsViewable)
            return 0;
        return attributes.height;
    }

    // Waits until the tray shows the icon at a tray icon's size.
    bool waitForDockedIcon()
    {
        return qxtest::waitUntil(
            [&]
            {
                const std::optional<qxtest::tIconPlace> icon = qxtest::dockedTrayIcon(display());
                return icon && std::min(icon->width, icon->height) >= 16;
            });
    }

    // Clicks the window's close box.
    void clickCloseBox()
    {
        Display* connection = display();
        const Window window = programWindow();
        XWindowAttributes attributes{};
        ASSERT_TRUE(window && XGetWindowAttributes(connection, window, &attributes));
        int x = 0, y = 0;
        Window child = 0;
        ASSERT_TRUE(XTranslateCoordinates(connection, window, DefaultRootWindow(connection), 0, 0,
                                          &x, &y, &child));
        RECT frame{0, 0, 0, 0};
        ASSERT_TRUE(AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0));
        const int border = -frame.left, caption = -frame.top - border;
        ASSERT_EQ(click(x + attributes.width - border - kCaptionBox / 2, y + border + caption / 2),
                  0);
    }

    std::unique_ptr<qxtest::PrivateRegistryFolder> m_registry;
    std::vector<std::string> m_environment;
};

// Under openbox.
class TrayIconTest : public ProgramTrayTest
{
protected:
    void SetUp() override
    {
        ProgramTrayTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (!m_server->startWindowManager())
            GTEST_SKIP() << "openbox did not start (scripts/setup installs it)";
    }
};

TEST_F(TrayIconTest, UnderTrayerTheCloseBoxHidesTheWindowToItsIconWhoseMenuBringsItBack)
{
    if (!m_server->startTrayHost())
        GTEST_SKIP() << "trayer did not start (scripts/setup installs it)";
    auto program = startProgram();
    ASSERT_EQ(waitUntilShown(true), eShown::onScreen);
    // The icon shows at a tray icon's size, its picture (the skin's tray icon, a blue square)
    // in its middle.
    std::optional<qxtest::tIconPlace> icon;
    ASSERT_TRUE(qxtest::waitUntil(
        [&]
        {
            icon = qxtest::dockedTrayIcon(display());
            return icon && std::min(icon->width, icon->height) >= 16 &&
                   pixelAt(icon->x + icon->width / 2, icon->y + icon->height / 2) == 0x1F4F8A;
        }))
        << "no icon of 16 pixels or more shows in the tray";

    clickCloseBox();
    EXPECT_EQ(waitUntilShown(false), eShown::hidden);

    // The icon's menu, above it at the screen's bottom: its first entry shows the window.
    const int x = icon->x + icon->width / 2, y = icon->y + icon->height / 2;
    ASSERT_EQ(m_server->xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "3"}),
              0);
    ASSERT_TRUE(waitForPixel(x + 5, icon->y - 3, 0xF9F9F9));
    ASSERT_EQ(key("Down"), 0);
    ASSERT_EQ(key("Return"), 0);
    EXPECT_EQ(waitUntilShown(true), eShown::onScreen);
}

// The icon's tip, which a tray shows from the icon window's name, is the program's title from the
// first start on.
TEST_F(TrayIconTest, TheIconsTipIsTheProgramsTitleFromTheStart)
{
    if (!m_server->startTrayHost())
        GTEST_SKIP() << "trayer did not start (scripts/setup installs it)";
    auto program = startProgram();
    ASSERT_TRUE(waitForDockedIcon()) << "the tray never showed the icon";
    std::string tip;
    EXPECT_TRUE(qxtest::waitUntil(
        [&]
        {
            const std::optional<qxtest::tIconPlace> icon = qxtest::dockedTrayIcon(display());
            char* name = nullptr;
            tip = icon && XFetchName(display(), icon->window, &name) && name ? name : "";
            if (name)
                XFree(name);
            return tip == kTitle;
        }))
        << tip;
}

// At once, or once the tray's answer is overdue (the window hides meanwhile).
TEST_F(TrayIconTest, WithATrayThatNeverShowsTheIconTheCloseBoxMinimises)
{
    qxtest::MinimalTrayHost host(m_server->display());
    auto program = startProgram();
    ASSERT_EQ(waitUntilShown(true), eShown::onScreen);
    clickCloseBox();
    EXPECT_TRUE(qxtest::waitUntil([&] { return shown() == eShown::minimised; }));
}

// The tray goes away while the window is hidden in it: trayer ends beside openbox, tint2 beside
// marco; icewm, fluxbox and jwm end with their task bar and its tray, and the window manager with
// them. The
// window is minimised then: into openbox's list, or without a manager a bar of its caption on the
// screen. The desktop started again takes the icon, and the window stays minimised in the
// manager's list until the user restores it.
class TrayLostTest : public ProgramTrayTest, public ::testing::WithParamInterface<qxtest::eDesktop>
{
};

TEST_P(TrayLostTest, AWindowHiddenInATrayThatGoesAwayIsMinimisedAndStaysSo)
{
    const qxtest::eDesktop desktop = GetParam();
    const bool trayBesideManager =
        desktop == qxtest::eDesktop::openbox || desktop == qxtest::eDesktop::marco;
    if (!m_server->startDesktop(desktop))
        GTEST_SKIP() << qxtest::desktopName(desktop)
                     << " did not start (scripts/setup installs it)";
    auto program = startProgram();
    ASSERT_EQ(waitUntilShown(true), eShown::onScreen);
    const int normalHeight = heightOnScreen();
    ASSERT_TRUE(waitForDockedIcon()) << "the tray never showed the icon";
    clickCloseBox();
    ASSERT_EQ(waitUntilShown(false), eShown::hidden);

    if (trayBesideManager)
    {
        m_server->killTrayHost();
        EXPECT_TRUE(qxtest::waitUntil([&] { return minimisedInList(); }))
            << "not minimised into the window manager's list";
        ASSERT_TRUE(m_server->startTrayHost());
    }
    else
    {
        m_server->killWindowManager();
        EXPECT_TRUE(qxtest::waitUntil(
            [&]
            {
                const int height = heightOnScreen();
                return height > 0 && height < normalHeight / 2;
            }))
            << "no bar of the window's caption on the screen";
        ASSERT_TRUE(m_server->startDesktop(desktop));
    }
    EXPECT_TRUE(waitForDockedIcon()) << "the icon did not come back in the new tray";
    EXPECT_TRUE(qxtest::waitUntil([&] { return minimisedInList(); }))
        << "not minimised in the window manager's list";
}

// i3 is left out: the panel keeps its own size in the larger tile i3 gives it, so its close box
// is not where the test clicks, and i3 minimises no window.
INSTANTIATE_TEST_SUITE_P(Desktops, TrayLostTest,
                         ::testing::Values(qxtest::eDesktop::openbox, qxtest::eDesktop::icewm,
                                           qxtest::eDesktop::fluxbox, qxtest::eDesktop::jwm,
                                           qxtest::eDesktop::marco),
                         [](const auto& info) { return qxtest::desktopName(info.param); });

// The icon's menu, opened by a click while the window is hidden in the tray, takes the keyboard
// on every desktop whose tray passes clicks on (icewm's passes none under Xvfb): Down lights its
// first entry, and Return chooses it and shows the window.
class TrayMenuTest : public ProgramTrayTest, public ::testing::WithParamInterface<qxtest::eDesktop>
{
};

TEST_P(TrayMenuTest, TheIconsMenuTakesTheKeysWhileTheWindowIsHidden)
{
    const qxtest::eDesktop desktop = GetParam();
    if (!m_server->startDesktop(desktop))
        GTEST_SKIP() << qxtest::desktopName(desktop)
                     << " did not start (scripts/setup installs it)";
    auto program = startProgram();
    ASSERT_EQ(waitUntilShown(true), eShown::onScreen);
    ASSERT_TRUE(waitForDockedIcon()) << "the tray never showed the icon";
    const std::optional<qxtest::tIconPlace> icon = qxtest::dockedTrayIcon(display());
    ASSERT_TRUE(icon);
    clickCloseBox();
    ASSERT_EQ(waitUntilShown(false), eShown::hidden);
    const int x = icon->x + icon->width / 2, y = icon->y + icon->height / 2;
    ASSERT_EQ(m_server->xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "3"}),
              0);
    ASSERT_TRUE(waitForPixel(x + 5, icon->y - 3, 0xF9F9F9)) << "the icon's menu did not open";
    ASSERT_EQ(key("Down"), 0);
    ASSERT_EQ(key("Return"), 0);
    EXPECT_EQ(waitUntilShown(true), eShown::onScreen);
}

// i3 is left out: the panel keeps its own size in the larger tile i3 gives it, so its close box
// is not where the test clicks.
INSTANTIATE_TEST_SUITE_P(Desktops, TrayMenuTest,
                         ::testing::Values(qxtest::eDesktop::openbox, qxtest::eDesktop::fluxbox,
                                           qxtest::eDesktop::jwm, qxtest::eDesktop::marco),
                         [](const auto& info) { return qxtest::desktopName(info.param); });

// icewm ending while the window is hidden in its tray takes the tray with it: the window, shown
// again minimised as the tray went, is a bar of its caption while no manager runs, whichever of
// the two ends the program hears of first (the race is run a few times), and in the list of the
// icewm that starts again.
TEST_F(ProgramTrayTest, IcewmEndingWithTheWindowHiddenInItsTrayLeavesItMinimised)
{
    if (!m_server->startDesktop(qxtest::eDesktop::icewm))
        GTEST_SKIP() << "icewm did not start (scripts/setup installs it)";
    for (int round = 1; round <= 5; ++round)
    {
        SCOPED_TRACE("round " + std::to_string(round));
        auto program = startProgram();
        ASSERT_EQ(waitUntilShown(true), eShown::onScreen);
        const int normalHeight = heightOnScreen();
        ASSERT_TRUE(waitForDockedIcon()) << "the tray never showed the icon";
        clickCloseBox();
        ASSERT_EQ(waitUntilShown(false), eShown::hidden);
        m_server->killWindowManager();
        int height = 0;
        EXPECT_TRUE(qxtest::waitUntil(
            [&]
            {
                height = heightOnScreen();
                return height > 0 && height < normalHeight / 2;
            }))
            << "no bar of the window's caption on the screen, but " << height << " pixels high";
        ASSERT_TRUE(m_server->startDesktop(qxtest::eDesktop::icewm));
        EXPECT_TRUE(qxtest::waitUntil([&] { return minimisedInList(); }))
            << "not minimised in the window manager's list";
        program.reset();
        ASSERT_TRUE(qxtest::waitUntil([&] { return programWindow() == 0; }));
    }
}

// Hidden in tint2's tray under marco, the window is minimised when tint2 ends; brought back by
// the manager (its Alt+Tab, here the activation it answers), it says in its own properties that
// it is an ordinary window again (initial state normal, its own place and size, none of a
// minimised window's), so a marco that starts anew takes it in as it shows, not minimised.
TEST_F(ProgramTrayTest, UnderMarcoAWindowBroughtBackAfterItsTrayWentStaysSoUnderTheNextManager)
{
    if (!m_server->startDesktop(qxtest::eDesktop::marco) || !qxtest::hasProgram("wmctrl"))
        GTEST_SKIP() << "marco, tint2 or wmctrl is missing (scripts/setup installs them)";
    auto program = startProgram();
    ASSERT_EQ(waitUntilShown(true), eShown::onScreen);
    const int normalHeight = heightOnScreen();
    ASSERT_TRUE(waitForDockedIcon()) << "the tray never showed the icon";
    clickCloseBox();
    ASSERT_EQ(waitUntilShown(false), eShown::hidden);
    m_server->killTrayHost();
    EXPECT_TRUE(qxtest::waitUntil([&] { return minimisedInList(); }))
        << "not minimised into the window manager's list";

    ASSERT_EQ(m_server->wmctrl({"-a", kTitle}), 0);
    ASSERT_TRUE(qxtest::waitUntil([&] { return heightOnScreen() == normalHeight; }));
    Display* connection = display();
    const Window window = programWindow();
    XWMHints* hints = XGetWMHints(connection, window);
    ASSERT_NE(hints, nullptr);
    EXPECT_TRUE((hints->flags & StateHint) && hints->initial_state == NormalState)
        << "the window still says it starts iconic";
    XFree(hints);
    XSizeHints normal{};
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(connection, window, &normal, &supplied));
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(connection, window, &attributes));
    EXPECT_EQ(normal.width, attributes.width) << "the normal size is not the window's";
    EXPECT_EQ(normal.height, attributes.height);
    EXPECT_GT(normal.x, -1000) << "the normal place is a minimised window's";

    m_server->killWindowManager();
    ASSERT_TRUE(m_server->startWindowManager(qxtest::eDesktop::marco));
    EXPECT_TRUE(qxtest::waitUntil(
        [&] { return shown() == eShown::onScreen && heightOnScreen() == normalHeight; }))
        << "the manager that started did not take the window in as it showed";
}

// Without a window manager the window hidden in a tray that goes away shows as a bar of its
// caption, and stays so when a tray comes back.
TEST_F(ProgramTrayTest, OnABareDisplayAWindowHiddenInATrayThatGoesAwayShowsAsABar)
{
    if (!m_server->startTrayHost())
        GTEST_SKIP() << "trayer did not start (scripts/setup installs it)";
    auto program = startProgram();
    ASSERT_EQ(waitUntilShown(true), eShown::onScreen);
    const int normalHeight = heightOnScreen();
    ASSERT_TRUE(waitForDockedIcon()) << "the tray never showed the icon";
    clickCloseBox();
    ASSERT_EQ(waitUntilShown(false), eShown::hidden);
    const auto isBar = [&]
    {
        const int height = heightOnScreen();
        return height > 0 && height < normalHeight / 2;
    };
    m_server->killTrayHost();
    EXPECT_TRUE(qxtest::waitUntil(isBar)) << "no bar of the window's caption on the screen";
    ASSERT_TRUE(m_server->startTrayHost());
    EXPECT_TRUE(waitForDockedIcon()) << "the icon did not come back in the new tray";
    EXPECT_TRUE(isBar());
}
} // namespace
