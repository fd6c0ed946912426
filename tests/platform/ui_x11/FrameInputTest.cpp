// The frame the display draws, used with the mouse and the keys on the desktops people run (each
// manager with its default keys) and on a bare display: a double click on the caption maximises
// and restores the window, with a menu of the bar open the pointer and a click go over to another
// title's menu, and a window manager's own Alt shortcut leaves the menu bar alone.
#include "DemoPicture.h"
#include "DisplayTest.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>
// After GoogleTest: Xlib's macros (None, Bool) would break its headers.
#include <X11/Xlib.h>

#include <initializer_list>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace
{
using qxtest::eDesktop;
using qxtest::parseReady;
using qxtest::tReady;

constexpr const char* kDemo = "Display demo";
// Colours the display paints its menus and menu bar in.
constexpr std::uint32_t kMenuBack = 0xF9F9F9;
constexpr std::uint32_t kBarLit = 0xCCE4F7;
constexpr std::uint32_t kBarPlain = 0xF3F3F3;
// The menu bar's height above the client area, and the caption's middle above the bar.
constexpr int kMenuBar = 20;
constexpr int kCaptionMiddle = 12;

// Where the demo's bar and its two menus show, from its client area's place: "File" at the
// client's left, "View" beside it, each menu below its title; "File"'s menu is the wider and
// starts further left. The menus are looked at in their second item, away from its text (the
// keyboard opens a menu with its first item lit).
struct tBar
{
    explicit tBar(const tReady& ready)
        : fileX(ready.x + 2), viewX(ready.x + 36), titleY(ready.y - 10), fileMenuX(ready.x + 5),
          viewMenuX(ready.x + 40), menuY(ready.y + 33)
    {
    }
    int fileX, viewX, titleY;
    int fileMenuX, viewMenuX, menuY;
};

// A point of the client area's picture where a menu may cover it, as the demo paints it.
std::uint32_t pictureAt(const tReady& ready, int x, int y)
{
    return qxdemo::picturePixel(x - ready.x, y - ready.y) & 0xFFFFFF;
}

// The place of a window on the screen.
struct tPlace
{
    int x = 0, y = 0, width = 0;
};

class DemoOnDesktop : public qxtest::DisplayTest
{
protected:
    // The desktop (none: a bare display), then the demo on it; skips where the desktop's
    // programs are not installed.
    void startOn(std::optional<eDesktop> desktop)
    {
        if (desktop)
        {
            if (!qxtest::hasProgram(qxtest::desktopName(*desktop)) ||
                (*desktop == eDesktop::openbox && !qxtest::hasProgram("trayer")))
                GTEST_SKIP() << qxtest::desktopName(*desktop)
                             << " is not installed (scripts/setup installs it)";
            ASSERT_TRUE(m_server->startDesktop(*desktop));
        }
        m_demo = startDemo();
        const std::optional<tReady> ready = parseReady(m_demo->waitForLine("ready"));
        ASSERT_TRUE(ready);
        m_ready = *ready;
        ASSERT_TRUE(qxtest::waitUntil([&] { return (m_window = demoWindow()) != 0; }));
        // The bar is drawn: the window is on the screen. Keys typed before the window is placed
        // with the keyboard would go elsewhere.
        ASSERT_TRUE(waitForPixel(tBar(m_ready).fileX, tBar(m_ready).titleY, kBarPlain));
        ASSERT_TRUE(waitUntilPlaced(m_window));
    }

    Window demoWindow() { return qxtest::windowNamed(display(), kDemo); }

    tPlace placeOf(Window window)
    {
        tPlace place;
        XWindowAttributes attributes{};
        Window child = 0;
        if (XGetWindowAttributes(display(), window, &attributes))
            XTranslateCoordinates(display(), window, DefaultRootWindow(display()), 0, 0, &place.x,
                                  &place.y, &child);
        place.width = attributes.width;
        return place;
    }

    // The demo's next line that starts with prefix; a line on the way that tells of the keyboard
    // moved to the menu bar is kept.
    std::optional<std::string> nextLine(const std::string& prefix)
    {
        for (;;)
        {
            std::optional<std::string> line = m_demo->waitForLine("");
            if (!line)
                return line;
            if (line->starts_with("syscommand f100"))
                m_barEntered.push_back(*line);
            if (line->starts_with(prefix))
                return line;
        }
    }

    std::unique_ptr<qxtest::ChildProgram> m_demo;
    tReady m_ready;
    Window m_window = 0;
    std::vector<std::string> m_barEntered;
};

struct tDisplayCase
{
    const char* name;
    std::optional<eDesktop> desktop;
};

void PrintTo(const tDisplayCase& c, std::ostream* out)
{
    *out << c.name;
}

class FrameInputTest : public DemoOnDesktop, public ::testing::WithParamInterface<tDisplayCase>
{
};

// As on the platform: the second press of a double click on the caption maximises the window,
// or restores it when it is maximised.
TEST_P(FrameInputTest, ADoubleClickOnTheCaptionMaximisesAndRestoresTheWindow)
{
    startOn(GetParam().desktop);
    if (IsSkipped() || HasFatalFailure())
        return;
    const tPlace normal = placeOf(m_window);
    // A point of the caption between the title and the boxes, from the window's own corner (the
    // frame drawn here lies inside it).
    const int dx = m_ready.x + 200 - normal.x;
    const int dy = m_ready.y - kMenuBar - kCaptionMiddle - normal.y;
    auto doubleClick = [&](const tPlace& at)
    {
        return m_server->xdotool({"mousemove", std::to_string(at.x + dx), std::to_string(at.y + dy),
                                  "click", "--repeat", "2", "--delay", "80", "1"});
    };
    ASSERT_EQ(doubleClick(normal), 0);
    EXPECT_TRUE(nextLine("syscommand f030"));
    tPlace maximized;
    EXPECT_TRUE(
        qxtest::waitUntil([&] { return (maximized = placeOf(m_window)).width > normal.width; }))
        << maximized.width;

    ASSERT_EQ(doubleClick(maximized), 0);
    EXPECT_TRUE(nextLine("syscommand f120"));
    tPlace restored;
    EXPECT_TRUE(
        qxtest::waitUntil([&] { return (restored = placeOf(m_window)).width == normal.width; }))
        << restored.width;
}

// With a menu of the bar open, the pointer moved onto another title opens that title's menu and
// a click on another title opens it; a click on the open menu's own title closes it.
TEST_P(FrameInputTest, WithAMenuOfTheBarOpenThePointerAndAClickGoToAnotherTitle)
{
    startOn(GetParam().desktop);
    if (IsSkipped() || HasFatalFailure())
        return;
    const tBar bar(m_ready);
    auto fileShown = [&]
    {
        return paintedPixelAt(bar.fileMenuX, bar.menuY) == kMenuBack &&
               paintedPixelAt(bar.fileX, bar.titleY) == kBarLit;
    };
    auto viewShown = [&]
    {
        return paintedPixelAt(bar.viewMenuX, bar.menuY) == kMenuBack &&
               paintedPixelAt(bar.fileMenuX, bar.menuY) ==
                   pictureAt(m_ready, bar.fileMenuX, bar.menuY) &&
               paintedPixelAt(bar.viewX, bar.titleY) == kBarLit;
    };
    auto moveTo = [&](int x, int y) {
        return m_server->xdotool({"mousemove", std::to_string(x), std::to_string(y)});
    };

    // The pointer rests on "View" while Alt+F opens "File": a click there, with no move before
    // it, opens "View".
    ASSERT_EQ(moveTo(bar.viewX + 8, bar.titleY), 0);
    ASSERT_EQ(key("alt+f"), 0);
    EXPECT_TRUE(nextLine("initmenu"));
    ASSERT_TRUE(qxtest::waitUntil(fileShown));
    ASSERT_EQ(m_server->xdotool({"click", "1"}), 0);
    EXPECT_TRUE(nextLine("initmenu"));
    EXPECT_TRUE(qxtest::waitUntil(viewShown));

    // Over "File" its menu takes the place of "View"'s.
    ASSERT_EQ(moveTo(bar.fileX + 8, bar.titleY), 0);
    EXPECT_TRUE(nextLine("initmenu"));
    EXPECT_TRUE(qxtest::waitUntil(fileShown));

    // A click on "File" closes its menu, and the keys are the window's again.
    ASSERT_EQ(m_server->xdotool({"click", "1"}), 0);
    EXPECT_TRUE(qxtest::waitUntil(
        [&]
        {
            return paintedPixelAt(bar.fileMenuX, bar.menuY) ==
                   pictureAt(m_ready, bar.fileMenuX, bar.menuY);
        }));
    ASSERT_EQ(key("k"), 0);
    EXPECT_EQ(nextLine("key").value_or("none"), "key 75 00250001");
}

// i3 is left out: it tiles the window where the test's places, read from where the window first
// showed, do not hold, and it maximises no window.
const tDisplayCase kDisplays[] = {
    {"BareDisplay", std::nullopt},  {"Openbox", eDesktop::openbox}, {"Icewm", eDesktop::icewm},
    {"Fluxbox", eDesktop::fluxbox}, {"Jwm", eDesktop::jwm},         {"Marco", eDesktop::marco},
};

INSTANTIATE_TEST_SUITE_P(Displays, FrameInputTest, ::testing::ValuesIn(kDisplays),
                         [](const ::testing::TestParamInfo<tDisplayCase>& info)
                         { return std::string(info.param.name); });

// A window manager's shortcut with Alt, by the manager's default keys: Alt+F10 maximises in
// icewm, fluxbox, jwm and marco (and restores in fluxbox, jwm and marco), Alt+F5 restores in
// icewm, Alt+Tab goes to the next window in openbox. i3's keys tile windows, which the test
// does not follow.
struct tShortcutCase
{
    const char* name;
    eDesktop desktop;
    // Typed at once, as xdotool types it: the manager may take the release of Alt too.
    const char* first;
    // What the window hears of it (none: nothing).
    const char* firstDone;
    // The key typed with Alt held down for it, then let go.
    const char* second;
    const char* secondDone;
};

void PrintTo(const tShortcutCase& c, std::ostream* out)
{
    *out << c.name;
}

class ManagerShortcutTest : public DemoOnDesktop,
                            public ::testing::WithParamInterface<tShortcutCase>
{
protected:
    // Waits until no program holds the keyboard. openbox takes it for its Alt+Tab once it reads
    // the Tab, and holds it until Alt goes up: on a busy machine xdotool has let Alt go before
    // then, and openbox holds the keyboard until a key ends its cycle. Escape does, and goes to
    // openbox alone. The test's own grab, at once let go, tells whether the keyboard is free.
    bool waitUntilTheKeyboardIsFree()
    {
        return qxtest::waitUntil(
            [&]
            {
                const Window root = DefaultRootWindow(display());
                if (XGrabKeyboard(display(), root, False, GrabModeAsync, GrabModeAsync,
                                  CurrentTime) == GrabSuccess)
                {
                    XUngrabKeyboard(display(), CurrentTime);
                    XSync(display(), False);
                    return true;
                }
                key("Escape");
                return false;
            });
    }
};

// The window hears Alt go down, the manager takes the key that follows (the window hears of no
// more than its keyboard taken away for a while), then Alt goes up, for the window or for the
// manager: Alt did not go alone, and the keyboard stays off the menu bar. On the platform the bar
// takes the keyboard only for an Alt pressed and let go with nothing between.
TEST_P(ManagerShortcutTest, TheManagersAltShortcutLeavesTheMenuBarAlone)
{
    const tShortcutCase& c = GetParam();
    startOn(c.desktop);
    if (IsSkipped() || HasFatalFailure())
        return;
    const tBar bar(m_ready);
    ASSERT_EQ(key(c.first), 0);
    if (c.firstDone)
    {
        EXPECT_TRUE(nextLine(c.firstDone));
    }
    ASSERT_TRUE(waitUntilTheKeyboardIsFree());
    ASSERT_EQ(m_server->xdotool({"keydown", "alt"}), 0);
    EXPECT_TRUE(nextLine("key 18"));
    ASSERT_EQ(key(c.second), 0);
    if (c.secondDone)
    {
        EXPECT_TRUE(nextLine(c.secondDone));
    }
    ASSERT_EQ(m_server->xdotool({"keyup", "alt"}), 0);
    ASSERT_TRUE(waitUntilTheKeyboardIsFree());

    // Down is the window's key, not the bar's (which would open "File").
    ASSERT_EQ(key("Down"), 0);
    EXPECT_EQ(nextLine("key 40").value_or("none"), "key 40 01500001");
    EXPECT_TRUE(m_barEntered.empty()) << m_barEntered.front();
    // The manager's restore may still be on its way to the screen: a bar left in keyboard mode
    // stays lit, so waiting for the plain title still tells the two apart.
    EXPECT_TRUE(qxtest::waitUntil([&] { return pixelAt(bar.fileX, bar.titleY) == kBarPlain; }))
        << "the window at " << placeOf(m_window).x << "," << placeOf(m_window).y << " width "
        << placeOf(m_window).width << ", the title's pixel " << std::hex
        << pixelAt(bar.fileX, bar.titleY);
}

const tShortcutCase kShortcuts[] = {
    {"OpenboxAltTab", eDesktop::openbox, "alt+Tab", nullptr, "Tab", nullptr},
    {"IcewmAltF10AltF5", eDesktop::icewm, "alt+F10", "syscommand f030", "F5", "syscommand f120"},
    {"FluxboxAltF10", eDesktop::fluxbox, "alt+F10", "syscommand f030", "F10", "syscommand f120"},
    {"JwmAltF10", eDesktop::jwm, "alt+F10", "syscommand f030", "F10", "syscommand f120"},
    {"MarcoAltF10", eDesktop::marco, "alt+F10", "syscommand f030", "F10", "syscommand f120"},
};

INSTANTIATE_TEST_SUITE_P(Desktops, ManagerShortcutTest, ::testing::ValuesIn(kShortcuts),
                         [](const ::testing::TestParamInfo<tShortcutCase>& info)
                         { return std::string(info.param.name); });
} // namespace
