// A message box on the X11 display: it shows as a window of its own over its owner, with its
// icon and buttons painted; Enter chooses the default button, Esc cancels where there is a
// Cancel button and does nothing where there is none, Alt and a button's letter choose that
// button, and the owner takes no input while the box is open.
#include "DemoPicture.h"
#include "DisplayTest.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>
// After GoogleTest: Xlib's macros (None, Bool) would break its headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>

namespace
{
// The question icon's blue.
constexpr std::uint32_t kQuestionBlue = 0x0078D7;
// Answers as MessageBoxW gives them.
constexpr int kCancel = 2, kYes = 6, kNo = 7;

using qxtest::parseReady;
using qxtest::tReady;
using qxtest::windowNamed;

class MessageBoxWindowTest : public qxtest::DisplayTest
{
protected:
    void SetUp() override
    {
        qxtest::DisplayTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_demo = startDemo();
        m_ready = parseReady(m_demo->waitForLine("ready"));
        ASSERT_TRUE(m_ready);
        m_display = display();
        ASSERT_NE(m_display, nullptr);
    }

    // Waits until the keyboard focus is back in the demo's window once a box has closed: the
    // owner takes it back in its own time, and a key sent before then goes to no window.
    bool waitForOwnerFocus() const
    {
        const Window owner = windowNamed(m_display, "Display demo");
        return owner &&
               qxtest::waitUntil(
                   [&]
                   {
                       Window focus = 0;
                       int revert = 0;
                       XGetInputFocus(m_display, &focus, &revert);
                       // The focus may be on a window inside the owner's frame.
                       for (int depth = 0; depth < 8 && focus > PointerRoot; ++depth)
                       {
                           if (focus == owner)
                               return true;
                           Window root = 0, parent = 0, *children = nullptr;
                           unsigned count = 0;
                           if (!XQueryTree(m_display, focus, &root, &parent, &children, &count))
                               return false;
                           if (children)
                               XFree(children);
                           focus = parent;
                       }
                       return false;
                   });
    }

    // Waits for the box's window to be on the screen; 0 when it never is.
    Window waitForBox() const
    {
        for (int attempt = 0; attempt < 300; ++attempt)
        {
            if (const Window box = windowNamed(m_display, "Demo box"))
            {
                XWindowAttributes attributes{};
                if (XGetWindowAttributes(m_display, box, &attributes) &&
                    attributes.map_state == IsViewable)
                    return box;
            }
            usleep(100000);
        }
        return 0;
    }

    // The number of pixels of the colour inside the window, as the screen shows it.
    int pixelsOf(Window window, std::uint32_t colour) const
    {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(m_display, window, &attributes))
            return 0;
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(m_display, window, DefaultRootWindow(m_display), 0, 0, &x, &y,
                              &child);
        XImage* image =
            XGetImage(m_display, DefaultRootWindow(m_display), x, y, unsigned(attributes.width),
                      unsigned(attributes.height), AllPlanes, ZPixmap);
        if (!image)
            return 0;
        int count = 0;
        for (int py = 0; py < attributes.height; ++py)
        {
            for (int px = 0; px < attributes.width; ++px)
                count += (std::uint32_t(XGetPixel(image, px, py)) & 0xFFFFFF) == colour;
        }
        XDestroyImage(image);
        return count;
    }

    std::unique_ptr<qxtest::ChildProgram> m_demo;
    std::optional<tReady> m_ready;
    Display* m_display = nullptr;
};

TEST_F(MessageBoxWindowTest, TheBoxShowsOverItsDisabledOwnerAndEnterChoosesTheDefault)
{
    ASSERT_EQ(key("b"), 0);
    ASSERT_TRUE(m_demo->waitForLine("key 66"));
    const Window box = waitForBox();
    ASSERT_NE(box, 0u) << "no box on the screen";
    Window owner = 0;
    EXPECT_TRUE(XGetTransientForHint(m_display, box, &owner));
    EXPECT_EQ(owner, windowNamed(m_display, "Display demo"));
    // The icon is painted: its blue shows once the box has drawn.
    int blue = 0;
    for (int attempt = 0; attempt < 300 && blue < 100; ++attempt)
    {
        blue = pixelsOf(box, kQuestionBlue);
        if (blue < 100)
            usleep(100000);
    }
    EXPECT_GE(blue, 100);

    // A click on the owner, beside the box, while the box is open reaches nobody; the box keeps
    // the keys, and Enter answers its default button, No.
    const int ownerX = m_ready->x + 5, ownerY = m_ready->y + 5;
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(m_display, box, &attributes));
    int boxX = 0, boxY = 0;
    Window child = 0;
    XTranslateCoordinates(m_display, box, DefaultRootWindow(m_display), 0, 0, &boxX, &boxY, &child);
    ASSERT_TRUE(ownerX < boxX || ownerX >= boxX + attributes.width || ownerY < boxY ||
                ownerY >= boxY + attributes.height)
        << "the point of the owner lies under the box";
    ASSERT_EQ(m_server->xdotool(
                  {"mousemove", std::to_string(ownerX), std::to_string(ownerY), "click", "1"}),
              0);
    ASSERT_EQ(key("Return"), 0);
    // The character of the key that opened the box was queued for the owner before it opened.
    std::optional<std::string> line = m_demo->waitForLine("");
    if (line && line->starts_with("char"))
        line = m_demo->waitForLine("");
    EXPECT_EQ(line.value_or("none"), "box " + std::to_string(kNo));
    // The owner takes input again.
    ASSERT_EQ(m_server->xdotool({"mousemove", std::to_string(m_ready->x + 123),
                                 std::to_string(m_ready->y + 45), "click", "1"}),
              0);
    EXPECT_EQ(m_demo->waitForLine("").value_or("none"), "button 1 123 45");
}

TEST_F(MessageBoxWindowTest, EscCancelsWhereThereIsACancelAndAltWithALetterChooses)
{
    ASSERT_EQ(key("b"), 0);
    ASSERT_NE(waitForBox(), 0u);
    ASSERT_EQ(key("Escape"), 0);
    EXPECT_EQ(m_demo->waitForLine("box").value_or("none"), "box " + std::to_string(kCancel));

    ASSERT_TRUE(waitForOwnerFocus());
    ASSERT_EQ(key("b"), 0);
    ASSERT_NE(waitForBox(), 0u);
    ASSERT_EQ(key("alt+y"), 0);
    EXPECT_EQ(m_demo->waitForLine("box").value_or("none"), "box " + std::to_string(kYes));

    // Yes and No alone: Esc leaves the box open, Alt+N answers No.
    ASSERT_TRUE(waitForOwnerFocus());
    ASSERT_EQ(key("y"), 0);
    ASSERT_NE(waitForBox(), 0u);
    ASSERT_EQ(key("Escape"), 0);
    ASSERT_EQ(key("alt+n"), 0);
    EXPECT_EQ(m_demo->waitForLine("box").value_or("none"), "box " + std::to_string(kNo));
}
// Without the desktop's opener a web address cannot be opened: the shell says so in a box of
// its own, which shows over everything until it is answered, and then gives the failure.
using ShellFailureTest = qxtest::DisplayTest;

TEST_F(ShellFailureTest, AnAddressThatCannotBeOpenedIsReportedInABox)
{
    // A PATH without xdg-open.
    const auto demo = startDemo({}, {"PATH=/nonexistent"});
    ASSERT_TRUE(demo->waitForLine("ready"));
    ASSERT_EQ(m_server->xdotool({"key", "u"}), 0);
    EXPECT_TRUE(qxtest::waitUntil([&] { return windowNamed(display(), "Error") != 0; }))
        << "no box";
    ASSERT_EQ(m_server->xdotool({"key", "Return"}), 0);
    const std::optional<std::string> line = demo->waitForLine("shell");
    ASSERT_TRUE(line);
    int result = 0;
    ASSERT_EQ(std::sscanf(line->c_str(), "shell %d", &result), 1);
    EXPECT_LE(result, 32);
    // The box has no owner; the window that was active when it opened takes the keys back,
    // with the pointer away from it.
    ASSERT_EQ(m_server->xdotool({"mousemove", "1000", "700"}), 0);
    ASSERT_EQ(m_server->xdotool({"key", "k"}), 0);
    EXPECT_TRUE(demo->waitForLine("key 75"));
}
} // namespace
