// What every test of the X11 display shares: a private Xvfb (with a window manager and a tray
// host where a test starts them), the demo program on it, and what the tests read off the screen.
#pragma once

#include "XvfbSession.h"

#include <gtest/gtest.h>
// After GoogleTest: Xlib's macros (None, Bool) would break its headers.
#include <X11/Xlib.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qxtest
{
// The demo's "ready X Y WIDTH HEIGHT" line: where its client area lies on the screen.
struct tReady
{
    int x = 0, y = 0, width = 0, height = 0;
};
std::optional<tReady> parseReady(const std::optional<std::string>& line);

// The window whose name is the text, at any depth below the root (a window manager puts each
// program's window inside a frame of its own), or 0.
Window windowNamed(Display* display, const char* name);
// The child of the root that holds the window: the window itself without a window manager, the
// manager's frame around it with one.
Window topLevelOf(Display* display, Window window);

class DisplayTest : public ::testing::Test
{
protected:
    // Starts the server; skips the test where Xvfb or xdotool is missing.
    void SetUp() override;
    void TearDown() override;

    // The demo program on the display, with further environment entries.
    std::unique_ptr<ChildProgram> startDemo(std::vector<std::string> arguments = {},
                                            const std::vector<std::string>& environment = {},
                                            bool errorsToo = false) const;
    int click(int x, int y) const;
    // Whether the keyboard's focus lies in the window or in the frame its manager gave it.
    bool hasFocus(Window window);
    // Waits until the window shows where it stays and has the keyboard: with a window manager
    // once the manager has taken it in (WM_STATE normal, which it sets before it shows the window
    // where it places it), on a bare display once the server shows it. A program paints first
    // (the demo's "ready" comes then): keys typed before this go elsewhere, and a place read
    // before this may be no place the window keeps. False when it never does.
    bool waitUntilPlaced(Window window);
    int key(const char* name) const;
    // The colour of a screen pixel, and a wait until it has one (false when it never does).
    std::uint32_t pixelAt(int x, int y) const;
    // The colour at a screen point as the top-level window there paints it, without what a
    // compositing manager draws over it (marco shades the screen around a menu: its shadow).
    std::uint32_t paintedPixelAt(int x, int y) const;
    bool waitForPixel(int x, int y, std::uint32_t colour) const;
    // The test's own connection to the display, opened at first use.
    Display* display();

    std::unique_ptr<XvfbSession> m_server;

private:
    Display* m_display = nullptr;
};
} // namespace qxtest
