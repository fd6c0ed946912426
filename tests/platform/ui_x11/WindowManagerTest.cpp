// The demo window on a desktop as people run it (openbox) and on a bare display: an Alt+drag
// leaves the menu bar alone.
#include "DisplayTest.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>
// After GoogleTest: Xlib's macros (None, Bool) would break its headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace
{
using qxtest::parseReady;
using qxtest::tReady;
using qxtest::windowNamed;

constexpr const char* kDemo = "Display demo";
constexpr std::uint32_t kBarPlain = 0xF3F3F3;

// The window's place on the screen (root coordinates) and whether it shows.
struct tGeometry
{
    bool viewable = false;
    int x = 0, y = 0, width = 0, height = 0;
};

tGeometry geometryOf(Display* display, Window window)
{
    tGeometry g;
    XWindowAttributes attributes{};
    if (!window || !XGetWindowAttributes(display, window, &attributes))
        return g;
    Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &g.x, &g.y, &child);
    g.viewable = attributes.map_state == IsViewable;
    g.width = attributes.width;
    g.height = attributes.height;
    return g;
}

class WindowManagerTest : public qxtest::DisplayTest
{
protected:
    Window demoWindow()
    {
        Window window = 0;
        qxtest::waitUntil([&] { return (window = windowNamed(display(), kDemo)) != 0; });
        return window;
    }
    tGeometry waitForGeometry(Window window, const std::function<bool(const tGeometry&)>& wanted)
    {
        tGeometry g;
        qxtest::waitUntil([&] { return wanted(g = geometryOf(display(), window)); });
        return g;
    }
};

// Alt held down for a drag (a window manager moves the window by it; without one the window gets
// the press) is no Alt alone: let go, it leaves the menu bar be, and Down is the window's key.
TEST_F(WindowManagerTest, AnAltDragLeavesTheMenuBarAlone)
{
    for (const bool manager : {false, true})
    {
        SCOPED_TRACE(manager ? "with openbox" : "without a window manager");
        if (manager)
            ASSERT_TRUE(m_server->startWindowManager());
        auto demo = startDemo();
        const std::optional<tReady> ready = parseReady(demo->waitForLine("ready"));
        ASSERT_TRUE(ready);
        const Window window = demoWindow();
        ASSERT_TRUE(waitForPixel(ready->x + 2, ready->y - 10, kBarPlain));
        const tGeometry before = geometryOf(display(), qxtest::topLevelOf(display(), window));
        const std::string x = std::to_string(ready->x + 100), y = std::to_string(ready->y + 100);
        ASSERT_EQ(m_server->xdotool({"mousemove", x, y}), 0);
        ASSERT_EQ(m_server->xdotool({"keydown", "alt"}), 0);
        ASSERT_EQ(m_server->xdotool({"mousedown", "1"}), 0);
        ASSERT_EQ(m_server->xdotool({"mousemove_relative", "--", "40", "30"}), 0);
        ASSERT_EQ(m_server->xdotool({"mousemove_relative", "--", "20", "10"}), 0);
        ASSERT_EQ(m_server->xdotool({"mouseup", "1"}), 0);
        ASSERT_EQ(m_server->xdotool({"keyup", "alt"}), 0);
        if (manager)
        {
            // The manager took the press and moved the window.
            const tGeometry after =
                waitForGeometry(qxtest::topLevelOf(display(), window),
                                [&](const tGeometry& g) { return g.x != before.x; });
            EXPECT_NE(after.x, before.x);
        }
        ASSERT_EQ(key("Down"), 0);
        EXPECT_EQ(demo->waitForLine("key 40").value_or("none"), "key 40 01500001");
        ASSERT_EQ(key("Escape"), 0);
        ASSERT_EQ(key("q"), 0);
        EXPECT_TRUE(demo->waitForLine("key 81"));
        demo.reset();
    }
}
} // namespace
