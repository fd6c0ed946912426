// The demo window on a desktop as people run it (openbox) and on a bare display: the manager's
// maximise and restore are the window's, a window shown minimised is in the manager's list (and
// without a manager stays on the screen as a bar), an Alt+drag leaves the menu bar alone, and a
// window maximised on one of two monitors shows nothing of itself on the other.
#include "DisplayTest.h"
#include "WaitUntil.h"
#include "WindowProperties.h"

#include <gtest/gtest.h>
// After GoogleTest: Xlib's macros (None, Bool) would break its headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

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
// The caption's boxes, right to left: close, maximise, minimise; each as wide as this.
constexpr int kCaptionBox = 34;
constexpr int kMenuBar = 20;
constexpr std::uint32_t kBarPlain = 0xF3F3F3;

// The demo's "sizes N window W H client W H" line, its answer to Z.
struct tSizes
{
    int window = 0, windowHeight = 0, client = 0, clientHeight = 0;
};

std::optional<tSizes> parseSizes(const std::optional<std::string>& line)
{
    tSizes s;
    int count = 0;
    if (!line || std::sscanf(line->c_str(), "sizes %d window %d %d client %d %d", &count, &s.window,
                             &s.windowHeight, &s.client, &s.clientHeight) != 5)
        return std::nullopt;
    return s;
}

// A window's atoms of a property.
std::vector<Atom> atomsOf(Display* display, Window window, const char* property)
{
    const std::vector<long> words = qxtest::windowWords(display, window, property);
    return std::vector<Atom>(words.begin(), words.end());
}

bool holds(const std::vector<Atom>& atoms, Atom atom)
{
    return std::find(atoms.begin(), atoms.end(), atom) != atoms.end();
}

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
    // What the demo says its window and client sizes are.
    tSizes sizesOf(qxtest::ChildProgram& demo)
    {
        EXPECT_EQ(key("z"), 0);
        return parseSizes(demo.waitForLine("sizes")).value_or(tSizes{});
    }
    // Clicks a box of the caption of the demo window whose window and client sizes are known
    // and whose top-left is at the geometry's place (box 1: maximise, 2: minimise).
    int clickCaptionBox(const tGeometry& at, const tSizes& sizes, int box)
    {
        const int border = (sizes.window - sizes.client) / 2;
        const int captionHeight = sizes.windowHeight - sizes.clientHeight - 2 * border - kMenuBar;
        return click(at.x + sizes.window - border - box * kCaptionBox - kCaptionBox / 2,
                     at.y + border + captionHeight / 2);
    }
};

// The manager's maximise (here by wmctrl, as by its keys or its menu) maximises the window as its
// caption's box does: the window knows it is maximised and fills what the manager gave it, and
// its box restores it; the manager's restore restores it. The box's maximise, in turn, is asked
// of the manager, which then holds the window maximised.
TEST_F(WindowManagerTest, TheManagersMaximiseAndRestoreAreTheWindowsOwn)
{
    if (!qxtest::hasProgram("wmctrl"))
        GTEST_SKIP() << "wmctrl is not installed (scripts/setup installs it)";
    ASSERT_TRUE(m_server->startWindowManager());
    auto demo = startDemo();
    ASSERT_TRUE(parseReady(demo->waitForLine("ready")));
    const Window window = demoWindow();
    ASSERT_NE(window, 0u);
    const Atom vertical = XInternAtom(display(), "_NET_WM_STATE_MAXIMIZED_VERT", False);
    const tSizes normal = sizesOf(*demo);
    ASSERT_GT(normal.client, 0);
    const tGeometry normalPlace = geometryOf(display(), window);

    ASSERT_EQ(m_server->wmctrl({"-r", kDemo, "-b", "add,maximized_vert,maximized_horz"}), 0);
    EXPECT_EQ(demo->waitForLine("syscommand").value_or("none"), "syscommand f030");
    EXPECT_EQ(demo->waitForLine("size").value_or("none"), "size 2");
    const tGeometry big = waitForGeometry(window, [&](const tGeometry& g)
                                          { return g.width > normalPlace.width + 200; });
    // The window takes the whole of what the manager gave it, client and all.
    tSizes maximized;
    qxtest::waitUntil(
        [&]
        {
            maximized = sizesOf(*demo);
            return maximized.window == big.width && maximized.windowHeight == big.height;
        });
    EXPECT_EQ(maximized.window, big.width);
    EXPECT_EQ(maximized.windowHeight, big.height);
    EXPECT_EQ(maximized.client, big.width - (normal.window - normal.client));

    // Its own box, now Restore, restores it, for the manager too.
    ASSERT_EQ(clickCaptionBox(big, maximized, 1), 0);
    EXPECT_EQ(demo->waitForLine("syscommand").value_or("none"), "syscommand f120");
    EXPECT_EQ(demo->waitForLine("size").value_or("none"), "size 0");
    const tGeometry restored =
        waitForGeometry(window, [&](const tGeometry& g) { return g.width == normalPlace.width; });
    EXPECT_EQ(restored.width, normalPlace.width);
    EXPECT_EQ(restored.height, normalPlace.height);
    EXPECT_FALSE(holds(atomsOf(display(), window, "_NET_WM_STATE"), vertical));
    EXPECT_EQ(sizesOf(*demo).client, normal.client);

    // The box maximises it through the manager, and the manager's restore restores it.
    ASSERT_EQ(clickCaptionBox(restored, normal, 1), 0);
    EXPECT_EQ(demo->waitForLine("syscommand").value_or("none"), "syscommand f030");
    EXPECT_EQ(demo->waitForLine("size").value_or("none"), "size 2");
    EXPECT_TRUE(qxtest::waitUntil(
        [&] { return holds(atomsOf(display(), window, "_NET_WM_STATE"), vertical); }));
    const tGeometry again = waitForGeometry(window, [&](const tGeometry& g)
                                            { return g.width > normalPlace.width + 200; });
    qxtest::waitUntil([&] { return sizesOf(*demo).window == again.width; });
    EXPECT_EQ(sizesOf(*demo).window, again.width);
    ASSERT_EQ(m_server->wmctrl({"-r", kDemo, "-b", "remove,maximized_vert,maximized_horz"}), 0);
    EXPECT_EQ(demo->waitForLine("syscommand").value_or("none"), "syscommand f120");
    EXPECT_EQ(demo->waitForLine("size").value_or("none"), "size 0");
    EXPECT_EQ(
        waitForGeometry(window, [&](const tGeometry& g) { return g.width == normalPlace.width; })
            .width,
        normalPlace.width);
}

// A window manager may size a window it maximises before it says so in _NET_WM_STATE, and size
// it back before it says it restored it. Here the test is that manager (it owns the screen's
// manager selection): the window takes the manager's rectangle as its maximised one, not as a
// new normal size, and comes back to its own normal size when restored.
TEST_F(WindowManagerTest, AManagerThatSizesTheWindowBeforeItSaysSoLeavesItsNormalSizeAlone)
{
    Display* x = display();
    ASSERT_NE(x, nullptr);
    const Window root = DefaultRootWindow(x);
    const Window manager = XCreateSimpleWindow(x, root, 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(x, XInternAtom(x, "WM_S0", False), manager, CurrentTime);
    XSync(x, False);
    auto demo = startDemo();
    ASSERT_TRUE(parseReady(demo->waitForLine("ready")));
    const Window window = demoWindow();
    ASSERT_NE(window, 0u);
    const tSizes normal = sizesOf(*demo);
    const tGeometry normalPlace = geometryOf(x, window);
    const int width = DisplayWidth(x, DefaultScreen(x)),
              height = DisplayHeight(x, DefaultScreen(x));
    const Atom state = XInternAtom(x, "_NET_WM_STATE", False);
    auto setMaximized = [&](bool maximized)
    {
        const Atom both[] = {XInternAtom(x, "_NET_WM_STATE_MAXIMIZED_VERT", False),
                             XInternAtom(x, "_NET_WM_STATE_MAXIMIZED_HORZ", False)};
        XChangeProperty(x, window, state, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(both), maximized ? 2 : 0);
        XSync(x, False);
    };

    // Sized to the screen, and only when the window has taken that size, said to be maximised.
    XMoveResizeWindow(x, window, 0, 0, unsigned(width), unsigned(height));
    XSync(x, False);
    qxtest::waitUntil([&] { return sizesOf(*demo).window == width; });
    setMaximized(true);
    EXPECT_EQ(demo->waitForLine("syscommand").value_or("none"), "syscommand f030");
    tSizes maximized;
    qxtest::waitUntil([&] { return (maximized = sizesOf(*demo)).window == width; });
    EXPECT_EQ(maximized.window, width);
    EXPECT_EQ(maximized.windowHeight, height);

    // Sized back first, then said to be restored: the window's normal size is its own again.
    XMoveResizeWindow(x, window, normalPlace.x, normalPlace.y, unsigned(normalPlace.width),
                      unsigned(normalPlace.height));
    XSync(x, False);
    setMaximized(false);
    EXPECT_EQ(demo->waitForLine("syscommand").value_or("none"), "syscommand f120");
    tSizes restored;
    qxtest::waitUntil([&] { return (restored = sizesOf(*demo)).window == normal.window; });
    EXPECT_EQ(restored.window, normal.window);
    EXPECT_EQ(restored.windowHeight, normal.windowHeight);
    EXPECT_EQ(geometryOf(x, window).width, normalPlace.width);
}

// Alt held down for a drag (a window manager moves the window by it; without one the window gets
// the press) is no Alt alone: let go, it leaves the menu bar be, and Down is the window's key.
TEST_F(WindowManagerTest, AnAltDragLeavesTheMenuBarAlone)
{
    for (const bool manager : {false, true})
    {
        SCOPED_TRACE(manager ? "with openbox" : "without a window manager");
        if (manager)
        {
            ASSERT_TRUE(m_server->startWindowManager());
        }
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

// A window shown minimised from the start (a program hidden at start-up with no tray to hide
// to) is in the manager's list as an iconic window, and comes back from it.
TEST_F(WindowManagerTest, AWindowShownMinimisedIsInTheManagersListAndComesBackFromIt)
{
    if (!qxtest::hasProgram("wmctrl"))
        GTEST_SKIP() << "wmctrl is not installed (scripts/setup installs it)";
    ASSERT_TRUE(m_server->startWindowManager());
    auto demo = startDemo({"--minimized"});
    ASSERT_TRUE(demo->waitForLine("minimized"));
    const Window window = demoWindow();
    ASSERT_NE(window, 0u);
    // WM_STATE's first word: 3 is IconicState.
    std::vector<Atom> state;
    EXPECT_TRUE(qxtest::waitUntil(
        [&]
        {
            state = atomsOf(display(), window, "WM_STATE");
            return !state.empty() && state[0] == 3;
        }))
        << "WM_STATE " << (state.empty() ? -1 : long(state[0]));
    EXPECT_TRUE(qxtest::waitUntil(
        [&] {
            return holds(atomsOf(display(), DefaultRootWindow(display()), "_NET_CLIENT_LIST"),
                         window);
        }));
    EXPECT_FALSE(geometryOf(display(), window).viewable);
    // The iconic state is said without losing the other hints: the window is still in the
    // process's group (a box without an owner is transient for that group).
    XWMHints* hints = XGetWMHints(display(), window);
    ASSERT_NE(hints, nullptr);
    EXPECT_TRUE(hints->flags & WindowGroupHint);
    EXPECT_TRUE(hints->flags & StateHint);
    XFree(hints);

    ASSERT_EQ(m_server->wmctrl({"-a", kDemo}), 0);
    EXPECT_EQ(demo->waitForLine("syscommand").value_or("none"), "syscommand f120");
    EXPECT_EQ(demo->waitForLine("size").value_or("none"), "size 0");
    EXPECT_TRUE(waitForGeometry(window, [](const tGeometry& g) { return g.viewable; }).viewable);
    EXPECT_TRUE(demo->waitForLine("ready"));
}

// Without a window manager nothing lists a minimised window: it stays on the screen as a bar of
// its caption along the bottom of the screen, and a click on the bar restores it.
TEST_F(WindowManagerTest, WithoutAManagerAMinimisedWindowStaysOnTheScreenAsABar)
{
    auto demo = startDemo({"--minimized"});
    ASSERT_TRUE(demo->waitForLine("minimized"));
    const Window window = demoWindow();
    ASSERT_NE(window, 0u);
    const int screenHeight = DisplayHeight(display(), DefaultScreen(display()));
    const tGeometry bar = waitForGeometry(window, [&](const tGeometry& g)
                                          { return g.viewable && g.y + g.height == screenHeight; });
    EXPECT_TRUE(bar.viewable);
    EXPECT_EQ(bar.x, 0);
    EXPECT_EQ(bar.y + bar.height, screenHeight);
    EXPECT_LT(bar.height, 60);

    // Its title, between the system menu's icon and the boxes.
    ASSERT_EQ(click(bar.x + bar.width / 4, bar.y + bar.height / 2), 0);
    EXPECT_EQ(demo->waitForLine("syscommand").value_or("none"), "syscommand f120");
    EXPECT_EQ(demo->waitForLine("size").value_or("none"), "size 0");
    const std::optional<tReady> ready = parseReady(demo->waitForLine("ready"));
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->width, sizesOf(*demo).client);
    EXPECT_GT(geometryOf(display(), window).height, 200);
}

// Two monitors side by side: the window maximised on the left one has its border beyond that
// monitor's edges, as on the platform, and none of it shows on the right one.
TEST_F(WindowManagerTest, AWindowMaximisedOnOneMonitorShowsNothingOnTheOther)
{
    Display* x = display();
    ASSERT_NE(x, nullptr);
    const Window root = DefaultRootWindow(x);
    int event = 0, error = 0;
    ASSERT_TRUE(XRRQueryExtension(x, &event, &error));
    const int width = DisplayWidth(x, DefaultScreen(x)),
              height = DisplayHeight(x, DefaultScreen(x));
    // The left monitor takes the server's one output (its own monitor goes), the right one is
    // a monitor of no output.
    XRRScreenResources* resources = XRRGetScreenResources(x, root);
    ASSERT_NE(resources, nullptr);
    ASSERT_GE(resources->noutput, 1);
    const char* names[] = {"left", "right"};
    for (int i = 0; i < 2; ++i)
    {
        XRRMonitorInfo* monitor = XRRAllocateMonitor(x, i == 0 ? 1 : 0);
        ASSERT_NE(monitor, nullptr);
        monitor->name = XInternAtom(x, names[i], False);
        monitor->primary = i == 0;
        monitor->x = i * width / 2;
        monitor->y = 0;
        monitor->width = width / 2;
        monitor->height = height;
        monitor->mwidth = 200;
        monitor->mheight = 300;
        if (i == 0)
            monitor->outputs[0] = resources->outputs[0];
        XRRSetMonitor(x, root, monitor);
        XRRFreeMonitors(monitor);
    }
    XRRFreeScreenResources(resources);
    XSync(x, False);
    int count = 0;
    XRRMonitorInfo* listed = XRRGetMonitors(x, root, True, &count);
    if (listed)
        XRRFreeMonitors(listed);
    if (count != 2)
        GTEST_SKIP() << "the server does not take monitors of its own";

    auto demo = startDemo();
    const std::optional<tReady> ready = parseReady(demo->waitForLine("ready"));
    ASSERT_TRUE(ready);
    const Window window = demoWindow();
    // Just right of the monitors' edge, at the height of the maximised window's caption: the
    // screen's background while the window is away.
    const int edgeX = width / 2 + 3, edgeY = 10;
    const std::uint32_t background = pixelAt(edgeX, edgeY);
    const tSizes normal = sizesOf(*demo);
    ASSERT_EQ(clickCaptionBox(geometryOf(x, window), normal, 1), 0);
    EXPECT_EQ(demo->waitForLine("syscommand").value_or("none"), "syscommand f030");
    EXPECT_EQ(demo->waitForLine("size").value_or("none"), "size 2");
    const tSizes maximized = sizesOf(*demo);
    const int border = (normal.window - normal.client) / 2;
    EXPECT_EQ(maximized.window, width / 2 + 2 * border);
    const tGeometry place =
        waitForGeometry(window, [&](const tGeometry& g) { return g.width == maximized.window; });
    EXPECT_EQ(place.x, -border);
    // The caption's last column shows on the left monitor, the border beyond it does not.
    EXPECT_TRUE(qxtest::waitUntil([&] { return pixelAt(width / 2 - 1, edgeY) != background; }));
    EXPECT_EQ(pixelAt(edgeX, edgeY), background);
    EXPECT_EQ(pixelAt(width / 2, edgeY), background);
}
} // namespace
