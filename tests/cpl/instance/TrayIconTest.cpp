// The program's tray icon on a desktop as people run one (openbox, and trayer as the
// notification area): the icon shows at a tray icon's size, the close box hides the window to it
// and its menu brings the window back. Where the tray never shows the icon, the close box
// minimises the window instead of hiding it out of reach.
#include "DisplayTest.h"
#include "PrivateRegistryFolder.h"
#include "TrayHost.h"
#include "WaitUntil.h"

#include "win/WindowPosition.h"
#include "win/WindowStyles.h"

#include <gtest/gtest.h>
// After GoogleTest: Xlib's macros (None, Bool) would break its headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <filesystem>
#include <memory>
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

class TrayIconTest : public qxtest::DisplayTest
{
protected:
    void SetUp() override
    {
        qxtest::DisplayTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (!m_server->startWindowManager())
            GTEST_SKIP() << "openbox did not start (scripts/setup installs it)";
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

TEST_F(TrayIconTest, WithATrayThatNeverShowsTheIconTheCloseBoxMinimises)
{
    qxtest::MinimalTrayHost host(m_server->display());
    auto program = startProgram();
    ASSERT_EQ(waitUntilShown(true), eShown::onScreen);
    clickCloseBox();
    EXPECT_EQ(waitUntilShown(false), eShown::minimised);
}
} // namespace
