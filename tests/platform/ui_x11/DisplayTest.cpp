/*
 * Implements the shared fixture for the X11 display tests and the window lookups it relies on.
 * SetUp starts a private Xvfb session, startDemo launches the demo against it, and click and key
 * drive it through xdotool. The fixture holds its own Xlib connection, opened lazily by display()
 * and closed in TearDown; hasFocus and waitUntilPlaced read window state over it. pixelAt and
 * paintedPixelAt open a fresh connection for each read.
 */
#include "DisplayTest.h"

#include "WaitUntil.h"

#include <X11/Xutil.h>

#include <cstdio>
#include <cstring>

// After the standard headers: Xlib's macros (None, Bool) would break them.
#include "WindowProperties.h"

namespace qxtest
{
std::optional<tReady> parseReady(const std::optional<std::string>& line)
{
    tReady r;
    // All four numbers are required, so "ready 10 20 300 200" gives x 10, y 20, width 300, height
    // 200, while "ready 10 20" or a missing line gives nullopt.
    if (!line ||
        std::sscanf(line->c_str(), "ready %d %d %d %d", &r.x, &r.y, &r.width, &r.height) != 4)
        return std::nullopt;
    return r;
}

Window windowNamed(Display* display, const char* name)
{
    // Breadth first: a program's top-level window is found before any window inside it.
    std::vector<Window> level{DefaultRootWindow(display)};
    // Only four levels below the root are searched, enough for a window inside a manager's frame
    // or two.
    for (int depth = 0; depth < 4 && !level.empty(); ++depth)
    {
        std::vector<Window> next;
        for (const Window parentWindow : level)
        {
            Window root = 0, parent = 0, *children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(display, parentWindow, &root, &parent, &children, &count))
                continue;
            Window found = 0;
            // The scan of a parent's children stops at the first name that matches, so that match
            // is returned before any deeper window is looked at.
            for (unsigned i = 0; i < count && !found; ++i)
            {
                char* text = nullptr;
                if (XFetchName(display, children[i], &text) && text)
                {
                    if (std::strcmp(text, name) == 0)
                        found = children[i];
                    XFree(text);
                }
                // Every child is kept for the next level whether or not it has a name, since a
                // named window may sit inside an unnamed frame.
                next.push_back(children[i]);
            }
            if (children)
                XFree(children);
            if (found)
                return found;
        }
        level = std::move(next);
    }
    return 0;
}

Window topLevelOf(Display* display, Window window)
{
    // Walks up at most eight parents; a window of 0, a failed query or a deeper chain gives 0.
    for (int depth = 0; depth < 8 && window; ++depth)
    {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &count))
            return 0;
        if (children)
            XFree(children);
        // A window whose parent is the root is the top-level one, whether it is the program's own
        // window or a manager's frame.
        if (parent == root)
            return window;
        window = parent;
    }
    return 0;
}

void DisplayTest::SetUp()
{
    if (!hasProgram("Xvfb") || !hasProgram("xdotool"))
        GTEST_SKIP() << "Xvfb and xdotool are not installed (scripts/setup installs them)";
    m_server = std::make_unique<XvfbSession>();
    ASSERT_FALSE(m_server->display().empty()) << "Xvfb did not start";
}

void DisplayTest::TearDown()
{
    if (m_display)
        XCloseDisplay(m_display);
    m_display = nullptr;
}

std::unique_ptr<ChildProgram> DisplayTest::startDemo(std::vector<std::string> arguments,
                                                     const std::vector<std::string>& environment,
                                                     bool errorsToo) const
{
    // DISPLAY and the backend come first, so the caller's entries follow them in the child's
    // environment.
    std::vector<std::string> entries{"DISPLAY=" + m_server->display(), "QX_DISPLAY_BACKEND=x11"};
    entries.insert(entries.end(), environment.begin(), environment.end());
    return std::make_unique<ChildProgram>(QX_DEMO_WINDOW, std::move(arguments), entries, errorsToo);
}

int DisplayTest::click(int x, int y) const
{
    return m_server->xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "1"});
}

bool DisplayTest::hasFocus(Window window)
{
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display(), &focus, &revert);
    const Window top = topLevelOf(display(), window);
    // Values of PointerRoot and below (None or PointerRoot) mean no window has focus; comparing
    // top-level windows counts focus on the frame as focus on the window.
    return top && focus > PointerRoot && topLevelOf(display(), focus) == top;
}

bool DisplayTest::waitUntilPlaced(Window window)
{
    // Read once, before the wait, so every poll judges by the same answer.
    const bool managed = m_server->windowManagerRuns();
    return waitUntil(
        [&]
        {
            XWindowAttributes attributes{};
            if (!XGetWindowAttributes(display(), window, &attributes) ||
                attributes.map_state != IsViewable || !hasFocus(window))
                return false;
            if (!managed)
                return true;
            // WM_STATE's first word is the manager's state for the window; an empty or unreadable
            // property counts as not placed yet.
            const std::vector<long> state = windowWords(display(), window, "WM_STATE");
            return !state.empty() && state.front() == NormalState;
        });
}

int DisplayTest::key(const char* name) const
{
    return m_server->xdotool({"key", name});
}

std::uint32_t DisplayTest::pixelAt(int x, int y) const
{
    Display* connection = XOpenDisplay(m_server->display().c_str());
    if (!connection)
        return 0;
    XImage* image =
        XGetImage(connection, DefaultRootWindow(connection), x, y, 1, 1, AllPlanes, ZPixmap);
    // Only the low 24 bits are kept, matching colours written as 0xRRGGBB; a failed connection or
    // image read gives 0.
    const std::uint32_t pixel = image ? std::uint32_t(XGetPixel(image, 0, 0)) & 0xFFFFFF : 0;
    if (image)
        XDestroyImage(image);
    XCloseDisplay(connection);
    return pixel;
}

std::uint32_t DisplayTest::paintedPixelAt(int x, int y) const
{
    Display* connection = XOpenDisplay(m_server->display().c_str());
    if (!connection)
        return 0;
    const Window root = DefaultRootWindow(connection);
    // The top-level window under the point (a compositor's overlay takes no input, so it is
    // never the one found), read at the point in its own coordinates.
    Window window = 0;
    int windowX = 0, windowY = 0;
    // Translating root to root yields, as the child, the root's child window under the point.
    XTranslateCoordinates(connection, root, root, x, y, &windowX, &windowY, &window);
    Window ignored = 0;
    // With no window under the point or a failed translation, the root itself is read at the
    // screen point.
    if (!window ||
        !XTranslateCoordinates(connection, root, window, x, y, &windowX, &windowY, &ignored))
    {
        window = root;
        windowX = x;
        windowY = y;
    }
    XImage* image = XGetImage(connection, window, windowX, windowY, 1, 1, AllPlanes, ZPixmap);
    const std::uint32_t pixel = image ? std::uint32_t(XGetPixel(image, 0, 0)) & 0xFFFFFF : 0;
    if (image)
        XDestroyImage(image);
    XCloseDisplay(connection);
    return pixel;
}

bool DisplayTest::waitForPixel(int x, int y, std::uint32_t colour) const
{
    return waitUntil([&] { return pixelAt(x, y) == colour; });
}

Display* DisplayTest::display()
{
    // The program's windows come and go while a test looks at them: a window gone meanwhile
    // answers an error, which must not end the test's process (as Xlib's own handler would).
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    if (!m_display)
        m_display = XOpenDisplay(m_server->display().c_str());
    return m_display;
}
} // namespace qxtest
