// The program on a private X server, as a person uses it: the caption's boxes maximise, restore
// and minimise its window and it runs on; without a tray its window stays within reach; the
// server going away ends it cleanly. The test's reading of the display passes over windows that
// go while it reads.
#include "PrivateRegistryFolder.h"
#include "WaitUntil.h"
#include "XvfbSession.h"

#include "registry/Store.h"

#include "win/WindowPosition.h"
#include "win/WindowStyles.h"

#include <gtest/gtest.h>
// After GoogleTest: Xlib's macros (None, Bool) would break its headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "DisplayTest.h"
#include "WindowProperties.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
const std::string kTitle = "Mirolan Kelvane Audio 2 Control Panel";
// The caption's boxes, right to left: close, maximise, minimise; each as wide as this.
constexpr int kCaptionBox = 34;

// While it lives, an X error of the test's reading of other programs' windows is passed over:
// a window listed a moment ago may be gone when it is read (a window manager's, a tray's and the
// program's own windows come and go), and Xlib's own handler would end the test's process. The
// requests made meanwhile are done with before it ends.
class VanishedWindowsPassedOver
{
public:
    explicit VanishedWindowsPassedOver(Display* display)
        : m_display(display), m_before(XSetErrorHandler(&passOver))
    {
    }
    ~VanishedWindowsPassedOver()
    {
        XSync(m_display, False);
        XSetErrorHandler(m_before);
    }
    VanishedWindowsPassedOver(const VanishedWindowsPassedOver&) = delete;
    VanishedWindowsPassedOver& operator=(const VanishedWindowsPassedOver&) = delete;

private:
    static int passOver(Display*, XErrorEvent*) { return 0; }

    Display* m_display;
    XErrorHandler m_before;
};

// Whether the window (still) has the program's title.
bool hasProgramTitle(Display* display, Window window)
{
    char* name = nullptr;
    if (!XFetchName(display, window, &name) || !name)
        return false;
    const bool match = kTitle == name;
    XFree(name);
    return match;
}

// The program's top-level window, found breadth first as the manager may have framed it; its
// tray icon's window bears the program's title too (before a tray takes it in, a child of the
// root), and is told apart by what an icon offered to a tray says of itself. 0 while none shows.
Window programWindow(Display* display)
{
    std::vector<Window> level{DefaultRootWindow(display)};
    for (int depth = 0; depth < 4 && !level.empty(); ++depth)
    {
        std::vector<Window> next;
        for (const Window parentWindow : level)
        {
            Window root = 0, parent = 0, *children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(display, parentWindow, &root, &parent, &children, &count))
                continue;
            next.insert(next.end(), children, children + count);
            if (children)
                XFree(children);
        }
        for (const Window window : next)
        {
            if (hasProgramTitle(display, window) &&
                qxtest::windowWords(display, window, "_XEMBED_INFO").empty())
                return window;
        }
        level = std::move(next);
    }
    return 0;
}

// Where the program's top-level window is on the screen; empty while it is not there.
struct tPlace
{
    bool viewable = false;
    int x = 0, y = 0, width = 0, height = 0;
};

tPlace placeOf(const std::string& server)
{
    tPlace place;
    Display* display = XOpenDisplay(server.c_str());
    if (!display)
        return place;
    {
        const VanishedWindowsPassedOver passOver(display);
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        {
            for (unsigned i = 0; i < count; ++i)
            {
                XWindowAttributes attributes{};
                if (!hasProgramTitle(display, children[i]) ||
                    !XGetWindowAttributes(display, children[i], &attributes))
                    continue;
                place = tPlace{attributes.map_state == IsViewable, attributes.x, attributes.y,
                               attributes.width, attributes.height};
            }
            if (children)
                XFree(children);
        }
    }
    XCloseDisplay(display);
    return place;
}

// The WM_STATE (1 normal, 3 iconic) of the program's window in the window manager's list of
// the windows it manages (_NET_CLIENT_LIST); 0 while it is not there.
int managedState(const std::string& server)
{
    int state = 0;
    Display* display = XOpenDisplay(server.c_str());
    if (!display)
        return state;
    {
        const VanishedWindowsPassedOver passOver(display);
        for (const long window :
             qxtest::windowWords(display, DefaultRootWindow(display), "_NET_CLIENT_LIST"))
        {
            if (!hasProgramTitle(display, Window(window)))
                continue;
            const std::vector<long> wmState =
                qxtest::windowWords(display, Window(window), "WM_STATE");
            if (!wmState.empty())
                state = int(wmState[0]);
        }
    }
    XCloseDisplay(display);
    return state;
}

// Waits until the window is managed in the state (1 normal, 3 iconic); the last state seen.
int waitForManagedState(const std::string& server, int wanted)
{
    int state = 0;
    for (int attempt = 0; attempt < 600 && state != wanted; ++attempt)
    {
        state = managedState(server);
        if (state != wanted)
            usleep(100000);
    }
    return state;
}

// Waits until the window's place satisfies the condition; the last place seen.
template <class Condition> tPlace waitForPlace(const std::string& server, Condition condition)
{
    tPlace place;
    for (int attempt = 0; attempt < 600; ++attempt)
    {
        place = placeOf(server);
        if (condition(place))
            break;
        usleep(100000);
    }
    return place;
}

class ProgramOnDisplayTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!qxtest::hasProgram("Xvfb") || !qxtest::hasProgram("xdotool"))
            GTEST_SKIP() << "Xvfb and xdotool are not installed (scripts/setup installs them)";
        m_registry = std::make_unique<qxtest::PrivateRegistryFolder>("cpl-display");
        const std::filesystem::path windows = m_registry->path() / "windows";
        const std::filesystem::path runtime = m_registry->path() / "run";
        std::filesystem::create_directories(windows);
        std::filesystem::create_directories(runtime);
        std::filesystem::permissions(windows, std::filesystem::perms::owner_all);
        m_server = std::make_unique<qxtest::XvfbSession>();
        ASSERT_FALSE(m_server->display().empty());
        m_environment = {"QX_WINDOWS_DIR=" + windows.string(),
                         "QX_REGISTRY_DIR=" + m_registry->path().string(),
                         "QX_RUNTIME_DIR=" + runtime.string(), "QX_DISPLAY_BACKEND=x11",
                         "DISPLAY=" + m_server->display()};
    }

    int click(int x, int y) const
    {
        return m_server->xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "1"});
    }

    std::unique_ptr<qxtest::PrivateRegistryFolder> m_registry;
    std::unique_ptr<qxtest::XvfbSession> m_server;
    std::vector<std::string> m_environment;
};

// The window sizes itself to its content; maximised it must not answer its own resize for ever
// (it used to, until the stack ran out).
TEST_F(ProgramOnDisplayTest, TheCaptionsBoxesMaximiseRestoreAndMinimiseAndTheProgramRunsOn)
{
    qxtest::ChildProgram program(QX_CPL_PROGRAM, {}, m_environment);
    ASSERT_TRUE(program.started());
    const tPlace normal =
        waitForPlace(m_server->display(), [](const tPlace& p) { return p.viewable; });
    ASSERT_TRUE(normal.viewable);
    // The caption's middle height, from the frame the window's style has.
    RECT frame{0, 0, 0, 0};
    ASSERT_TRUE(AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0));
    const int border = -frame.left, caption = -frame.top - border;
    auto boxX = [border](const tPlace& p, int box)
    { return p.x + p.width - border - box * kCaptionBox - kCaptionBox / 2; };

    ASSERT_EQ(click(boxX(normal, 1), normal.y + border + caption / 2), 0);
    const tPlace maximized =
        waitForPlace(m_server->display(), [&](const tPlace& p) { return p.width > normal.width; });
    EXPECT_GT(maximized.width, normal.width);
    EXPECT_TRUE(maximized.viewable);
    // The same box restores it.
    ASSERT_EQ(click(boxX(maximized, 1), maximized.y + border + caption / 2), 0);
    const tPlace restored =
        waitForPlace(m_server->display(), [&](const tPlace& p) { return p.width == normal.width; });
    EXPECT_EQ(restored.width, normal.width);
    EXPECT_EQ(restored.height, normal.height);
    // Minimised with no window manager to list it, it stays on the screen as a bar of its
    // caption; a second start brings it back.
    ASSERT_EQ(click(boxX(restored, 2), restored.y + border + caption / 2), 0);
    const tPlace bar = waitForPlace(m_server->display(), [&](const tPlace& p)
                                    { return p.viewable && p.height < normal.height / 2; });
    EXPECT_TRUE(bar.viewable);
    EXPECT_LT(bar.height, normal.height / 2);
    qxtest::ChildProgram second(QX_CPL_PROGRAM, {}, m_environment);
    EXPECT_EQ(second.wait(), 0);
    EXPECT_EQ(waitForPlace(m_server->display(),
                           [&](const tPlace& p) { return p.viewable && p.height == normal.height; })
                  .height,
              normal.height);
}

// Under a tiling manager (i3) the window gets a tile larger than the size it fits itself to on
// each page: all of the tile is painted (the program's frame and page, plain beyond them), on
// either page, and the program does not fight the manager for its size.
TEST_F(ProgramOnDisplayTest, UnderATilingManagerTheWindowsTileIsPaintedWhole)
{
    if (!m_server->startDesktop(qxtest::eDesktop::i3))
        GTEST_SKIP() << "i3 or i3bar did not start (scripts/setup installs them)";
    Display* display = XOpenDisplay(m_server->display().c_str());
    ASSERT_NE(display, nullptr);
    for (const char* page : {"-tab=settings", "-tab=diagnostics"})
    {
        SCOPED_TRACE(page);
        auto program = std::make_unique<qxtest::ChildProgram>(
            QX_CPL_PROGRAM, std::vector<std::string>{page}, m_environment);
        Window window = 0;
        XWindowAttributes shown{};
        ASSERT_TRUE(qxtest::waitUntil(
            [&]
            {
                const VanishedWindowsPassedOver passOver(display);
                window = programWindow(display);
                return window && XGetWindowAttributes(display, window, &shown) &&
                       shown.map_state == IsViewable;
            }));
        // The corners of what shows are painted (the program's frame and page, never black).
        const auto painted = [&]
        {
            if (!XGetWindowAttributes(display, window, &shown))
                return false;
            XImage* image = XGetImage(display, window, 0, 0, unsigned(shown.width),
                                      unsigned(shown.height), AllPlanes, ZPixmap);
            if (!image)
                return false;
            int black = 0;
            for (const auto& [x, y] : {std::pair{shown.width - 20, shown.height - 20},
                                       std::pair{shown.width - 20, shown.height / 2},
                                       std::pair{shown.width / 2, shown.height - 20}})
                black += (XGetPixel(image, x, y) & 0xFFFFFF) == 0 ? 1 : 0;
            XDestroyImage(image);
            return black == 0;
        };
        EXPECT_TRUE(qxtest::waitUntil(painted)) << "the window is not painted whole";
        program.reset();
        ASSERT_TRUE(qxtest::waitUntil(
            [&]
            {
                const VanishedWindowsPassedOver passOver(display);
                return programWindow(display) == 0;
            }));
    }
    XCloseDisplay(display);
}

// Where it would hide to a tray that is not there, the window goes where it can be had back:
// hidden at start-up under a window manager, it is an iconic window in the manager's list (the
// manager shows it again); closed on a bare display, it stays on the screen.
TEST_F(ProgramOnDisplayTest, WithoutATrayTheWindowStaysWithinReach)
{
    QX::Registry::Store store(m_registry->path());
    const std::u16string key = u"Software\\Mirolan\\Kelvane Audio 2 Control Panel";
    ASSERT_TRUE(store.createKey(QX::Registry::Hive::CurrentUser, key).ok());
    ASSERT_TRUE(store
                    .setValue(QX::Registry::Hive::CurrentUser, key, u"StartMinimized",
                              QX::Registry::Value::fromDword(1))
                    .ok());
    ASSERT_TRUE(m_server->startWindowManager());
    qxtest::ChildProgram program(QX_CPL_PROGRAM, {}, m_environment);
    ASSERT_TRUE(program.started());
    // WM_STATE 3: IconicState.
    EXPECT_EQ(waitForManagedState(m_server->display(), 3), 3);
}

// The window manager's maximise (here by wmctrl, as by its keys or its menu) gives the window
// the whole screen, and the window takes all of it: its caption ends at the screen's right edge,
// with the close box whole within it. (It used to take the manager's size for a normal one,
// size itself back to its content and end maximised wider than the screen.)
TEST_F(ProgramOnDisplayTest, UnderAWindowManagerItsMaximiseTakesTheWholeScreen)
{
    if (!qxtest::hasProgram("wmctrl"))
        GTEST_SKIP() << "wmctrl is not installed (scripts/setup installs it)";
    ASSERT_TRUE(m_server->startWindowManager());
    qxtest::ChildProgram program(QX_CPL_PROGRAM, {}, m_environment);
    ASSERT_TRUE(program.started());
    ASSERT_EQ(waitForManagedState(m_server->display(), 1), 1);
    ASSERT_EQ(m_server->wmctrl({"-r", kTitle, "-b", "add,maximized_vert,maximized_horz"}), 0);
    RECT frame{0, 0, 0, 0};
    ASSERT_TRUE(AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0));
    const int caption = -frame.top + frame.left;
    Display* display = XOpenDisplay(m_server->display().c_str());
    ASSERT_NE(display, nullptr);
    const int width = DisplayWidth(display, DefaultScreen(display));
    // The middle of the close box's cross, in the caption's text colour, active or not. The
    // window's sizing border lies beyond the screen's edges, as on the platform.
    const int x = width - kCaptionBox / 2, y = caption / 2;
    bool crossed = false;
    for (int attempt = 0; attempt < 600 && !crossed; ++attempt)
    {
        XImage* image =
            XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
        const unsigned long pixel = image ? XGetPixel(image, 0, 0) & 0xFFFFFF : 0;
        if (image)
            XDestroyImage(image);
        crossed = pixel == 0xFFFFFF || pixel == 0x6D6D6D;
        if (!crossed)
            usleep(100000);
    }
    XCloseDisplay(display);
    EXPECT_TRUE(crossed);
}

TEST_F(ProgramOnDisplayTest, OnABareDisplayTheCloseBoxLeavesTheWindowOnTheScreen)
{
    qxtest::ChildProgram program(QX_CPL_PROGRAM, {}, m_environment);
    ASSERT_TRUE(program.started());
    const tPlace normal =
        waitForPlace(m_server->display(), [](const tPlace& p) { return p.viewable; });
    ASSERT_TRUE(normal.viewable);
    RECT frame{0, 0, 0, 0};
    ASSERT_TRUE(AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0));
    const int border = -frame.left, caption = -frame.top - border;
    ASSERT_EQ(
        click(normal.x + normal.width - border - kCaptionBox / 2, normal.y + border + caption / 2),
        0);
    // A bar of its caption at the bottom of the screen, still showing.
    const tPlace bar = waitForPlace(m_server->display(),
                                    [&](const tPlace& p) { return p.height < normal.height / 2; });
    EXPECT_TRUE(bar.viewable);
    EXPECT_LT(bar.height, normal.height / 2);
}

// A window of the manager's list that has gone by the time the test reads it is passed over, and
// the program's window after it is still found (the reading used to end the test's process).
TEST_F(ProgramOnDisplayTest, TheTestsReadingPassesOverAWindowThatHasGone)
{
    Display* display = XOpenDisplay(m_server->display().c_str());
    ASSERT_NE(display, nullptr);
    const Window root = DefaultRootWindow(display);
    const Window gone = XCreateSimpleWindow(display, root, 0, 0, 10, 10, 0, 0, 0);
    XDestroyWindow(display, gone);
    // A window as a manager lists the program's: its title, and managed in the normal state.
    const Window listed = XCreateSimpleWindow(display, root, 0, 0, 10, 10, 0, 0, 0);
    XStoreName(display, listed, kTitle.c_str());
    const Atom wmState = XInternAtom(display, "WM_STATE", False);
    const long normal[2] = {1, 0};
    XChangeProperty(display, listed, wmState, wmState, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(normal), 2);
    const long list[2] = {long(gone), long(listed)};
    XChangeProperty(display, root, XInternAtom(display, "_NET_CLIENT_LIST", False), XA_WINDOW, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(list), 2);
    XSync(display, False);
    EXPECT_EQ(managedState(m_server->display()), 1);
    XCloseDisplay(display);
}

TEST_F(ProgramOnDisplayTest, TheProgramEndsSayingSoWhenItsDisplayGoesAway)
{
    qxtest::ChildProgram program(QX_CPL_PROGRAM, {}, m_environment, true);
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(
        waitForPlace(m_server->display(), [](const tPlace& p) { return p.viewable; }).viewable);
    m_server->kill();
    // Said, and a failure of its own: no crash on the way out (it used to end in SIGSEGV).
    EXPECT_TRUE(program.waitForLine("X11: the connection to the display"));
    EXPECT_EQ(program.wait(), 1);
}

TEST_F(ProgramOnDisplayTest, WithoutItsDisplayTheProgramFailsAndLeavesTheNextStartItsWindow)
{
    std::vector<std::string> without = m_environment;
    without.push_back("DISPLAY");
    without.push_back("QX_DISPLAY_BACKEND");
    qxtest::ChildProgram blind(QX_CPL_PROGRAM, {}, without, true);
    EXPECT_TRUE(blind.waitForLine("no display: DISPLAY is not set"));
    EXPECT_EQ(blind.wait(), 1);
    // It took no instance over: the next start, on the display, shows its window.
    qxtest::ChildProgram program(QX_CPL_PROGRAM, {}, m_environment);
    EXPECT_TRUE(
        waitForPlace(m_server->display(), [](const tPlace& p) { return p.viewable; }).viewable);
}
} // namespace
