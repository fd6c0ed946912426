// Where the X11 display opens its menus, and what the click that opened one does: a menu of a
// window at the bottom of the screen opens above its bar and leaves the bar's item in sight, and
// the release of the press that opened a menu chooses nothing.
#include "DisplayTest.h"

#include <gtest/gtest.h>
// After GoogleTest: Xlib's macros (None, Bool) would break its headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>

namespace
{
// Colours the display paints its menus and the open item of a menu bar in.
constexpr std::uint32_t kMenuBack = 0xF9F9F9;
constexpr std::uint32_t kBarOpen = 0xCCE4F7;

class MenuPlacementTest : public qxtest::DisplayTest
{
protected:
    // Starts the demo with the arguments; the client area's origin.
    std::optional<std::pair<int, int>> startDemo(const std::vector<std::string>& arguments)
    {
        m_demo = qxtest::DisplayTest::startDemo(arguments);
        const std::optional<qxtest::tReady> ready =
            qxtest::parseReady(m_demo->waitForLine("ready"));
        if (!ready)
            return std::nullopt;
        return std::make_pair(ready->x, ready->y);
    }

    std::unique_ptr<qxtest::ChildProgram> m_demo;
};

TEST_F(MenuPlacementTest, AMenuOfABarAtTheBottomOpensAboveItAndItsClickChoosesNothing)
{
    const auto origin = startDemo({"--low"});
    ASSERT_TRUE(origin);
    const auto [x, y] = *origin;
    // "File" lies in the bar just above the client area, the bar's top 20 pixels above it; the
    // client area runs off the screen's bottom, so there is no room for the menu below the bar.
    ASSERT_EQ(m_server->xdotool(
                  {"mousemove", std::to_string(x + 15), std::to_string(y - 10), "click", "1"}),
              0);
    EXPECT_EQ(m_demo->waitForLine("").value_or("none"), "initmenu");
    // The menu shows above the bar, and the bar's item shows open, not covered.
    ASSERT_TRUE(waitForPixel(x + 5, y - 25, kMenuBack)) << "no menu above the bar";
    EXPECT_EQ(pixelAt(x + 2, y - 10), kBarOpen);
    // Esc leaves the menu, Esc the bar; the next line is the key after them, no command chosen
    // by the click's release.
    ASSERT_EQ(m_server->xdotool({"key", "Escape"}), 0);
    ASSERT_EQ(m_server->xdotool({"key", "Escape", "k"}), 0);
    EXPECT_EQ(m_demo->waitForLine("").value_or("none"), "key 75 00250001");
}

TEST_F(MenuPlacementTest, TheReleaseOfThePressThatOpenedAPopupChoosesNothing)
{
    const auto origin = startDemo({"--popup"});
    ASSERT_TRUE(origin);
    const auto [x, y] = *origin;
    const int px = x + 100, py = y + 100;
    // The popup opens at the pointer while the right button is still down; the pointer moves
    // onto its first item before the button goes up.
    ASSERT_EQ(
        m_server->xdotool({"mousemove", std::to_string(px), std::to_string(py), "mousedown", "3"}),
        0);
    EXPECT_EQ(m_demo->waitForLine("").value_or("none"), "button 2 100 100");
    ASSERT_TRUE(waitForPixel(px + 30, py + 5, kMenuBack)) << "no popup at the pointer";
    ASSERT_EQ(m_server->xdotool(
                  {"mousemove", std::to_string(px + 20), std::to_string(py + 10), "mouseup", "3"}),
              0);
    ASSERT_EQ(m_server->xdotool({"key", "Escape"}), 0);
    EXPECT_EQ(m_demo->waitForLine("popup").value_or("none"), "popup choice 0");
}
} // namespace
