// The demo window on the desktops people run (openbox, icewm, fluxbox, jwm, marco), under a window
// manager the test plays itself, and on a bare display: the manager maximises, minimises and
// restores the window and the window follows it (a box holding it or not), the window's own
// changes of state are asked of the manager, which must not disagree with the window when it
// refuses them, a manager that starts or ends while the window shows is heard of, a window shown
// minimised is in the manager's list (and without a manager stays on the screen as a bar), an
// owned box has no task bar button, an Alt+drag leaves the menu bar alone, and a maximised
// window shows nothing of its border, on its monitor or on a neighbouring one.
#include "BusyLoops.h"
#include "DemoPicture.h"
#include "DisplayTest.h"
#include "WaitUntil.h"
#include "WindowProperties.h"

#include <gtest/gtest.h>
// After GoogleTest: Xlib's macros (None, Bool) would break its headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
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

// The demo's "sizes N window W H client W H at X Y" line, its answer to Z.
struct tSizes
{
    // The WM_SIZE messages since S.
    int count = 0;
    int window = 0, windowHeight = 0, client = 0, clientHeight = 0;
    int x = 0, y = 0;
};

std::optional<tSizes> parseSizes(const std::optional<std::string>& line)
{
    tSizes s;
    if (!line ||
        std::sscanf(line->c_str(), "sizes %d window %d %d client %d %d at %d %d", &s.count,
                    &s.window, &s.windowHeight, &s.client, &s.clientHeight, &s.x, &s.y) != 7)
        return std::nullopt;
    return s;
}

// The demo's sizes of its frame: its border and its caption's height.
int borderOf(const tSizes& s)
{
    return (s.window - s.client) / 2;
}

int captionOf(const tSizes& s)
{
    return s.windowHeight - s.clientHeight - 2 * borderOf(s) - kMenuBar;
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
    // The size and the place are two requests: the program may move and size its window between
    // them. They are one geometry once the size read after the place is the size read before.
    tGeometry g;
    XWindowAttributes before{}, after{};
    if (!window || !XGetWindowAttributes(display, window, &after))
        return g;
    do
    {
        before = after;
        Window child = 0;
        XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &g.x, &g.y,
                              &child);
        if (!XGetWindowAttributes(display, window, &after))
            return tGeometry{};
    } while (after.width != before.width || after.height != before.height ||
             after.map_state != before.map_state || after.x != before.x || after.y != before.y);
    g.viewable = after.map_state == IsViewable;
    g.width = after.width;
    g.height = after.height;
    return g;
}

// A manager may change the width and the height in turn.
bool sameSize(const tGeometry& a, const tGeometry& b)
{
    return a.width == b.width && a.height == b.height;
}

// Much larger both ways than the normal size: maximised.
bool fillsScreen(const tGeometry& g, int normalWidth, int normalHeight)
{
    return g.width > normalWidth + 200 && g.height > normalHeight + 200;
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
    // Asks the demo for its sizes until they are as wanted; the last ones it said.
    tSizes waitForSizes(qxtest::ChildProgram& demo,
                        const std::function<bool(const tSizes&)>& wanted)
    {
        tSizes sizes;
        qxtest::waitUntil([&] { return wanted(sizes = sizesOf(demo)); });
        return sizes;
    }
    // The demo's sizes once its window is placed, with the keyboard (waitUntilPlaced), and the
    // demo has heard where: the place it says is the one the server shows. None where it never
    // is.
    tSizes placedSizes(qxtest::ChildProgram& demo, Window window)
    {
        if (!waitUntilPlaced(window))
            return tSizes{};
        return waitForSizes(demo,
                            [&](const tSizes& s)
                            {
                                const tGeometry g = geometryOf(display(), window);
                                return s.client > 0 && s.x == g.x && s.y == g.y;
                            });
    }
    // Starts the demo and, once its window is placed and it has said its normal sizes, maximises
    // it by its caption's box; false where a step did not come.
    bool startMaximisedDemo(std::unique_ptr<qxtest::ChildProgram>& demo, Window& window,
                            tSizes& normal, std::vector<std::string> arguments = {})
    {
        demo = startDemo(std::move(arguments));
        if (!parseReady(demo->waitForLine("ready")) || (window = demoWindow()) == 0)
            return false;
        normal = placedSizes(*demo, window);
        if (normal.client == 0 || clickCaptionBox(geometryOf(display(), window), normal, 1) != 0)
            return false;
        return demo->waitForLine("syscommand").value_or("none") == "syscommand f030";
    }
    // Clicks a box of the caption of the demo window whose window and client sizes are known
    // and whose top-left is at the geometry's place (box 1: maximise, 2: minimise).
    int clickCaptionBox(const tGeometry& at, const tSizes& sizes, int box)
    {
        const int border = borderOf(sizes);
        return click(at.x + sizes.window - border - box * kCaptionBox - kCaptionBox / 2,
                     at.y + border + captionOf(sizes) / 2);
    }
    // The same for the maximised window, which shows no border: the manager's rectangle is the
    // window's within it.
    int clickMaximizedCaptionBox(const tGeometry& at, const tSizes& normal, int box)
    {
        return click(at.x + at.width - box * kCaptionBox - kCaptionBox / 2,
                     at.y + captionOf(normal) / 2);
    }
    // Whether the window manager holds the window maximised, both ways.
    bool maximizedByManager(Window window)
    {
        const std::vector<Atom> states = atomsOf(display(), window, "_NET_WM_STATE");
        return holds(states, XInternAtom(display(), "_NET_WM_STATE_MAXIMIZED_VERT", False)) &&
               holds(states, XInternAtom(display(), "_NET_WM_STATE_MAXIMIZED_HORZ", False));
    }
    // The window's WM_STATE as its manager set it (1 normal, 3 iconic; 0 none).
    long wmStateOf(Window window)
    {
        const std::vector<long> state = qxtest::windowWords(display(), window, "WM_STATE");
        return state.empty() ? 0 : state.front();
    }
    // Clicks the client area of the demo window whose sizes and place are known, near its
    // top-left corner.
    int clickClient(const tSizes& sizes)
    {
        const int border = borderOf(sizes);
        return click(sizes.x + border + 5,
                     sizes.y + sizes.windowHeight - border - sizes.clientHeight + 5);
    }
    // Opens the demo's box (B) once the window is placed with the keyboard; the box's window once
    // its manager has taken it in and shows it, else 0.
    Window openBox(Window window)
    {
        Window box = 0;
        if (!waitUntilPlaced(window) || key("b") != 0)
            return 0;
        qxtest::waitUntil(
            [&]
            {
                box = windowNamed(display(), "Demo box");
                return box && geometryOf(display(), box).viewable && wmStateOf(box) == NormalState;
            });
        return box;
    }
    // The test as a window manager of its own, which maximises windows (so it says) and does
    // only what the test does: it names a check window on the root that names itself, and what
    // it supports.
    void announceManager()
    {
        Display* x = display();
        const Window root = DefaultRootWindow(x);
        const Window check = XCreateSimpleWindow(x, root, 0, 0, 1, 1, 0, 0, 0);
        const Atom checkAtom = XInternAtom(x, "_NET_SUPPORTING_WM_CHECK", False);
        XChangeProperty(x, check, checkAtom, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&check), 1);
        XChangeProperty(x, root, checkAtom, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&check), 1);
        const Atom supported[] = {XInternAtom(x, "_NET_WM_STATE", False),
                                  XInternAtom(x, "_NET_WM_STATE_MAXIMIZED_VERT", False),
                                  XInternAtom(x, "_NET_WM_STATE_MAXIMIZED_HORZ", False)};
        XChangeProperty(x, root, XInternAtom(x, "_NET_SUPPORTED", False), XA_ATOM, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(supported), 3);
        XSync(x, False);
    }
    // As that manager: says the window is maximised on the axes given (none: restored).
    void sayMaximized(Window window, std::vector<const char*> axes)
    {
        std::vector<Atom> states;
        for (const char* axis : axes)
            states.push_back(XInternAtom(display(), axis, False));
        XChangeProperty(display(), window, XInternAtom(display(), "_NET_WM_STATE", False), XA_ATOM,
                        32, PropModeReplace, reinterpret_cast<const unsigned char*>(states.data()),
                        int(states.size()));
        XSync(display(), False);
    }
};

constexpr const char* kVertical = "_NET_WM_STATE_MAXIMIZED_VERT";
constexpr const char* kHorizontal = "_NET_WM_STATE_MAXIMIZED_HORZ";

// The same on each desktop people run, with its manager and its tray.
class DesktopTest : public WindowManagerTest, public ::testing::WithParamInterface<qxtest::eDesktop>
{
protected:
    void SetUp() override
    {
        WindowManagerTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (!qxtest::hasProgram(qxtest::desktopName(GetParam())) || !qxtest::hasProgram("wmctrl"))
            GTEST_SKIP() << qxtest::desktopName(GetParam())
                         << " or wmctrl is not installed (scripts/setup installs them)";
        ASSERT_TRUE(m_server->startDesktop(GetParam()));
    }
};

// The manager's maximise (here by wmctrl, as by its keys or its menu) maximises the window as its
// caption's box does: the window knows it is maximised and fills what the manager gave it, and
// its box restores it; the manager's restore restores it. The box's maximise, in turn, is asked
// of the manager, which then holds the window maximised. Maximised, the window's sizing border
// lies beyond the manager's rectangle, as on the platform beyond the screen's edges: what shows
// at the rectangle's edge is the menu bar, and the client area, all painted, reaches the other.
TEST_P(DesktopTest, TheManagersMaximiseAndRestoreAreTheWindowsOwn)
{
    auto demo = startDemo();
    ASSERT_TRUE(parseReady(demo->waitForLine("ready")));
    const Window window = demoWindow();
    ASSERT_NE(window, 0u);
    const tSizes normal = placedSizes(*demo, window);
    ASSERT_GT(normal.client, 0);
    const int border = borderOf(normal);
    const tGeometry normalPlace = geometryOf(display(), window);

    ASSERT_EQ(m_server->wmctrl({"-r", kDemo, "-b", "add,maximized_vert,maximized_horz"}), 0);
    EXPECT_EQ(demo->waitForLine("syscommand").value_or("none"), "syscommand f030");
    EXPECT_EQ(demo->waitForLine("size").value_or("none"), "size 2");
    const tGeometry big =
        waitForGeometry(window, [&](const tGeometry& g)
                        { return fillsScreen(g, normalPlace.width, normalPlace.height); });
    // The window takes the whole of what the manager gave it, client and all, with its border
    // beyond.
    const tSizes maximized =
        waitForSizes(*demo, [&](const tSizes& s) { return s.window == big.width + 2 * border; });
    EXPECT_EQ(maximized.window, big.width + 2 * border);
    EXPECT_EQ(maximized.windowHeight, big.height + 2 * border);
    EXPECT_EQ(maximized.client, big.width);
    EXPECT_EQ(maximized.x, big.x - border);
    EXPECT_TRUE(waitForPixel(big.x + 1, big.y + captionOf(normal) + kMenuBar / 2, kBarPlain))
        << "the border shows at the rectangle's left edge";
    EXPECT_TRUE(waitForPixel(big.x + big.width - 2, big.y + big.height - 2,
                             qxdemo::kBeyondPicture & 0xFFFFFF))
        << "the client area is not painted to the rectangle's far corner";

    // Its own box, now Restore, restores it, for the manager too.
    ASSERT_EQ(clickMaximizedCaptionBox(big, normal, 1), 0);
    EXPECT_EQ(demo->waitForLine("syscommand").value_or("none"), "syscommand f120");
    EXPECT_EQ(demo->waitForLine("size").value_or("none"), "size 0");
    const tGeometry restored =
        waitForGeometry(window, [&](const tGeometry& g) { return sameSize(g, normalPlace); });
    EXPECT_EQ(restored.width, normalPlace.width);
    EXPECT_EQ(restored.height, normalPlace.height);
    EXPECT_TRUE(qxtest::waitUntil([&] { return !maximizedByManager(window); }));
    EXPECT_EQ(sizesOf(*demo).client, normal.client);

    // The box maximises it through the manager, and the manager's restore restores it.
    ASSERT_EQ(clickCaptionBox(restored, normal, 1), 0);
    EXPECT_EQ(demo->waitForLine("syscommand").value_or("none"), "syscommand f030");
    EXPECT_EQ(demo->waitForLine("size").value_or("none"), "size 2");
    EXPECT_TRUE(qxtest::waitUntil([&] { return maximizedByManager(window); }))
        << "the manager does not hold the window maximised";
    const tGeometry again =
        waitForGeometry(window, [&](const tGeometry& g)
                        { return fillsScreen(g, normalPlace.width, normalPlace.height); });
    EXPECT_EQ(
        waitForSizes(*demo, [&](const tSizes& s) { return s.window == again.width + 2 * border; })
            .window,
        again.width + 2 * border);
    ASSERT_EQ(m_server->wmctrl({"-r", kDemo, "-b", "remove,maximized_vert,maximized_horz"}), 0);
    EXPECT_EQ(demo->waitForLine("syscommand").value_or("none"), "syscommand f120");
    EXPECT_EQ(demo->waitForLine("size").value_or("none"), "size 0");
    EXPECT_EQ(
        waitForGeometry(window, [&](const tGeometry& g) { return sameSize(g, normalPlace); }).width,
        normalPlace.width);
}

// A manager's maximise comes as rectangles (fluxbox: one axis, then the other) before the state
// that says so; a window that holds a size of its own sizes itself at each. Restored, it is back
// where it was, at its own size: the rectangles on the way were not its normal place. So it is
// after a minimise and a return from the manager's list between, after a move by the manager,
// and on a machine whose every core is busy.
TEST_P(DesktopTest, AWindowHoldingItsSizeComesBackToItsPlaceFromTheManagersMaximise)
{
    auto demo = startDemo();
    ASSERT_TRUE(parseReady(demo->waitForLine("ready")));
    const Window window = demoWindow();
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(waitUntilPlaced(window));
    ASSERT_EQ(key("s"), 0);
    const tSizes held = waitForSizes(*demo, [](const tSizes& s) { return s.window == 460; });
    ASSERT_EQ(held.window, 460);
    const tGeometry place = waitForGeometry(window, [&](const tGeometry& g)
                                            { return g.width == held.window && g.viewable; });

    struct tRound
    {
        const char* name;
        bool minimizedBetween;
        bool movedBefore;
        bool busy;
    };
    const tRound rounds[] = {
        {"maximised and restored", false, false, false},
        {"minimised and back between", true, false, false},
        {"minimised and back between, again", true, false, false},
        {"after a move by the manager", false, true, false},
        {"beside a busy loop on every core", false, false, true},
    };
    tGeometry own = place;
    for (const tRound& round : rounds)
    {
        SCOPED_TRACE(round.name);
        std::optional<qxtest::BusyLoops> busy;
        if (round.busy)
            busy.emplace();
        if (round.movedBefore)
        {
            // Moved by the manager (as by its keys), then maximised once the window knows.
            own.x += 60;
            own.y += 40;
            ASSERT_EQ(m_server->xdotool({"windowmove", std::to_string(window),
                                         std::to_string(own.x), std::to_string(own.y)}),
                      0);
            EXPECT_TRUE(sameSize(waitForGeometry(window, [&](const tGeometry& g)
                                                 { return g.x == own.x && g.y == own.y; }),
                                 place));
            const tSizes moved =
                waitForSizes(*demo, [&](const tSizes& s) { return s.x == own.x && s.y == own.y; });
            EXPECT_EQ(moved.x, own.x);
            EXPECT_EQ(moved.y, own.y);
        }
        ASSERT_EQ(m_server->wmctrl({"-r", kDemo, "-b", "add,maximized_vert,maximized_horz"}), 0);
        EXPECT_TRUE(qxtest::waitUntil([&] { return maximizedByManager(window); }));
        if (round.minimizedBetween)
        {
            ASSERT_EQ(m_server->xdotool({"windowminimize", std::to_string(window)}), 0);
            EXPECT_TRUE(qxtest::waitUntil([&] { return wmStateOf(window) == IconicState; }));
            ASSERT_EQ(m_server->wmctrl({"-a", kDemo}), 0);
            EXPECT_TRUE(qxtest::waitUntil([&] { return geometryOf(display(), window).viewable; }));
        }
        ASSERT_EQ(m_server->wmctrl({"-r", kDemo, "-b", "remove,maximized_vert,maximized_horz"}), 0);
        EXPECT_TRUE(qxtest::waitUntil([&] { return !maximizedByManager(window); }));
        const tGeometry back =
            waitForGeometry(window, [&](const tGeometry& g)
                            { return g.x == own.x && g.y == own.y && sameSize(g, place); });
        EXPECT_EQ(back.x, own.x);
        EXPECT_EQ(back.y, own.y);
        EXPECT_EQ(back.width, place.width);
        EXPECT_EQ(back.height, place.height);
    }
}

// A maximised window minimised, by its caption's box or by the manager, comes back maximised
// when the manager restores it (its task bar, here by the activation a task bar asks for), as on
// the platform; the manager's minimise is the window's own, which it knows of.
TEST_P(DesktopTest, AMaximisedWindowMinimisedComesBackMaximised)
{
    std::unique_ptr<qxtest::ChildProgram> demo;
    Window window = 0;
    tSizes normal;
    ASSERT_TRUE(startMaximisedDemo(demo, window, normal));
    const int border = borderOf(normal);
    EXPECT_EQ(demo->waitForLine("size").value_or("none"), "size 2");
    ASSERT_TRUE(qxtest::waitUntil([&] { return maximizedByManager(window); }));
    const tGeometry big =
        waitForGeometry(window, [&](const tGeometry& g)
                        { return fillsScreen(g, normal.window, normal.windowHeight); });
    waitForSizes(*demo, [&](const tSizes& s) { return s.window == big.width + 2 * border; });

    for (const bool byManager : {false, true})
    {
        SCOPED_TRACE(byManager ? "minimised by the manager" : "minimised by the caption's box");
        if (byManager)
            ASSERT_EQ(m_server->xdotool({"windowminimize", std::to_string(window)}), 0);
        else
            ASSERT_EQ(clickMaximizedCaptionBox(big, normal, 2), 0);
        EXPECT_EQ(demo->waitForLine("syscommand").value_or("none"), "syscommand f020");
        EXPECT_EQ(demo->waitForLine("size").value_or("none"), "size 1");
        EXPECT_TRUE(qxtest::waitUntil([&] { return wmStateOf(window) == IconicState; }));

        ASSERT_EQ(m_server->xdotool({"windowactivate", std::to_string(window)}), 0);
        EXPECT_EQ(demo->waitForLine("syscommand").value_or("none"), "syscommand f120");
        EXPECT_EQ(demo->waitForLine("size").value_or("none"), "size 2");
        EXPECT_TRUE(
            waitForGeometry(window, [](const tGeometry& g) { return g.viewable; }).viewable);
        EXPECT_TRUE(maximizedByManager(window));
        EXPECT_EQ(
            waitForSizes(*demo, [&](const tSizes& s) { return s.window == big.width + 2 * border; })
                .window,
            big.width + 2 * border);
    }
}

// A maximised window minimised, then changed by the manager while the program was busy (paused
// here), hears of it all at once: shown again, it is maximised; shown again and then restored by
// the manager, it is restored, and the program does not ask to be maximised again, as bringing
// it back from minimised alone would have it.
TEST_P(DesktopTest, AProgramBusyWhileTheManagerShowsAndRestoresItsWindowEndsAsTheManagerSaid)
{
    const struct
    {
        const char* name;
        bool restoredToo;
    } cases[] = {
        {"shown again from the task bar", false},
        {"shown again from the task bar and restored", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::unique_ptr<qxtest::ChildProgram> demo;
        Window window = 0;
        tSizes normal;
        ASSERT_TRUE(startMaximisedDemo(demo, window, normal));
        const int border = borderOf(normal);
        EXPECT_EQ(demo->waitForLine("size").value_or("none"), "size 2");
        ASSERT_TRUE(qxtest::waitUntil([&] { return maximizedByManager(window); }));
        const tGeometry big =
            waitForGeometry(window, [&](const tGeometry& g)
                            { return fillsScreen(g, normal.window, normal.windowHeight); });
        ASSERT_EQ(m_server->xdotool({"windowminimize", std::to_string(window)}), 0);
        EXPECT_EQ(demo->waitForLine("syscommand").value_or("none"), "syscommand f020");
        EXPECT_EQ(demo->waitForLine("size").value_or("none"), "size 1");
        EXPECT_TRUE(qxtest::waitUntil([&] { return wmStateOf(window) == IconicState; }));

        demo->pause(true);
        ASSERT_EQ(m_server->wmctrl({"-a", kDemo}), 0);
        EXPECT_TRUE(
            waitForGeometry(window, [](const tGeometry& g) { return g.viewable; }).viewable);
        if (c.restoredToo)
        {
            ASSERT_EQ(m_server->wmctrl({"-r", kDemo, "-b", "remove,maximized_vert,maximized_horz"}),
                      0);
            EXPECT_TRUE(qxtest::waitUntil([&] { return !maximizedByManager(window); }));
        }
        demo->pause(false);

        EXPECT_EQ(demo->waitForLine("syscommand").value_or("none"), "syscommand f120");
        EXPECT_EQ(demo->waitForLine("size").value_or("none"), "size 2");
        if (c.restoredToo)
        {
            EXPECT_EQ(demo->waitForLine("syscommand").value_or("none"), "syscommand f120");
            EXPECT_EQ(demo->waitForLine("size").value_or("none"), "size 0");
            EXPECT_TRUE(qxtest::waitUntil(
                [&] {
                    return !maximizedByManager(window) &&
                           geometryOf(display(), window).width == normal.window;
                }))
                << "the window is not restored";
            EXPECT_EQ(
                waitForSizes(*demo, [&](const tSizes& s) { return s.window == normal.window; })
                    .window,
                normal.window);
        }
        else
        {
            EXPECT_TRUE(qxtest::waitUntil([&] { return maximizedByManager(window); }));
            EXPECT_EQ(waitForSizes(*demo, [&](const tSizes& s)
                                   { return s.window == big.width + 2 * border; })
                          .window,
                      big.width + 2 * border);
        }
        demo.reset();
        waitForGeometry(window, [](const tGeometry& g) { return g.width == 0; });
    }
}

// A program busy while the manager brings its window back from minimised and then changes it
// hears of it all once it is free: it ends as the manager left the window, and asks the manager
// for nothing of its own (not the state it had before it was minimised, not the place the manager
// moved the window from). Paused as a whole, the program hears of the manager's steps at once;
// busy in its window's thread only, the rest of it hears each step as it comes, and the window is
// told one after the other.
TEST_P(DesktopTest, AProgramBusyWhileTheManagerShowsItsWindowAgainEndsAsTheManagerLeftIt)
{
    enum class eThen
    {
        maximised,
        moved,
        restoredAndMaximisedAgain,
    };
    const struct
    {
        const char* name;
        bool maximisedBefore;
        bool windowThreadBusy;
        eThen then;
    } cases[] = {
        {"maximised once shown, the program paused", false, false, eThen::maximised},
        {"moved once shown, the program paused", false, false, eThen::moved},
        {"restored and maximised again once shown, its window's thread busy", true, true,
         eThen::restoredAndMaximisedAgain},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments;
        if (c.windowThreadBusy)
            arguments.push_back("--busy-minimized");
        std::unique_ptr<qxtest::ChildProgram> demo;
        Window window = 0;
        tSizes normal;
        if (c.maximisedBefore)
        {
            ASSERT_TRUE(startMaximisedDemo(demo, window, normal, arguments));
            ASSERT_TRUE(qxtest::waitUntil([&] { return maximizedByManager(window); }));
        }
        else
        {
            demo = startDemo(arguments);
            ASSERT_TRUE(parseReady(demo->waitForLine("ready")));
            window = demoWindow();
            ASSERT_NE(window, 0u);
            normal = placedSizes(*demo, window);
            ASSERT_GT(normal.client, 0);
        }
        const tGeometry place = geometryOf(display(), window);
        ASSERT_EQ(m_server->xdotool({"windowminimize", std::to_string(window)}), 0);
        EXPECT_EQ(demo->waitForLine("syscommand").value_or("none"), "syscommand f020");
        EXPECT_TRUE(qxtest::waitUntil([&] { return wmStateOf(window) == IconicState; }));
        if (c.windowThreadBusy)
            ASSERT_TRUE(demo->waitForLine("busy"));
        else
            demo->pause(true);

        ASSERT_EQ(m_server->wmctrl({"-a", kDemo}), 0);
        EXPECT_TRUE(
            waitForGeometry(window, [](const tGeometry& g) { return g.viewable; }).viewable);
        const int x = place.x + 60, y = place.y + 40;
        switch (c.then)
        {
        case eThen::maximised:
            ASSERT_EQ(m_server->wmctrl({"-r", kDemo, "-b", "add,maximized_vert,maximized_horz"}),
                      0);
            EXPECT_TRUE(qxtest::waitUntil([&] { return maximizedByManager(window); }));
            break;
        case eThen::moved:
            ASSERT_EQ(m_server->xdotool({"windowmove", std::to_string(window), std::to_string(x),
                                         std::to_string(y)}),
                      0);
            EXPECT_EQ(waitForGeometry(window, [&](const tGeometry& g) { return g.x == x; }).x, x);
            break;
        case eThen::restoredAndMaximisedAgain:
            EXPECT_TRUE(qxtest::waitUntil([&] { return maximizedByManager(window); }));
            ASSERT_EQ(m_server->wmctrl({"-r", kDemo, "-b", "remove,maximized_vert,maximized_horz"}),
                      0);
            EXPECT_TRUE(qxtest::waitUntil([&] { return !maximizedByManager(window); }));
            ASSERT_EQ(m_server->wmctrl({"-r", kDemo, "-b", "add,maximized_vert,maximized_horz"}),
                      0);
            EXPECT_TRUE(qxtest::waitUntil([&] { return maximizedByManager(window); }));
            break;
        }
        if (c.windowThreadBusy)
            demo->signal(SIGUSR1);
        else
            demo->pause(false);

        if (c.then == eThen::moved)
        {
            const tSizes there =
                waitForSizes(*demo, [&](const tSizes& s) { return s.x == x && s.y == y; });
            EXPECT_EQ(there.x, x) << "the window went back to where it was minimised";
            EXPECT_EQ(there.y, y);
            EXPECT_EQ(there.window, normal.window);
            const tGeometry shown = geometryOf(display(), window);
            EXPECT_EQ(shown.x, x);
            EXPECT_EQ(shown.y, y);
        }
        else
        {
            EXPECT_GT(
                waitForSizes(*demo, [&](const tSizes& s) { return s.window > normal.window + 200; })
                    .window,
                normal.window + 200)
                << "the program does not have its window maximised";
            EXPECT_TRUE(maximizedByManager(window)) << "the manager does not hold it maximised";
        }
        demo.reset();
        waitForGeometry(window, [](const tGeometry& g) { return g.width == 0; });
    }
}

// A box the window owns is a dialog transient for it, with no button of its own on the task bar,
// as on the platform.
TEST_P(DesktopTest, AnOwnedBoxHasNoTaskBarButtonOfItsOwn)
{
    auto demo = startDemo();
    ASSERT_TRUE(parseReady(demo->waitForLine("ready")));
    const Window window = demoWindow();
    const Window box = openBox(window);
    ASSERT_NE(box, 0u);
    EXPECT_TRUE(holds(atomsOf(display(), box, "_NET_WM_STATE"),
                      XInternAtom(display(), "_NET_WM_STATE_SKIP_TASKBAR", False)))
        << "the box has a task bar button of its own";
    EXPECT_TRUE(holds(atomsOf(display(), box, "_NET_WM_WINDOW_TYPE"),
                      XInternAtom(display(), "_NET_WM_WINDOW_TYPE_DIALOG", False)));
    Window transientFor = 0;
    EXPECT_TRUE(XGetTransientForHint(display(), box, &transientFor));
    EXPECT_EQ(transientFor, window);
    ASSERT_EQ(key("Return"), 0);
    EXPECT_EQ(demo->waitForLine("box").value_or("none"), "box 7");
}

// The manager maximises the window while a box holds it (the window takes no input then): the
// window follows all the same, takes the manager's size and paints all of it.
TEST_P(DesktopTest, AWindowABoxHoldsFollowsTheManagersMaximise)
{
    auto demo = startDemo({"--while-box", "nothing"});
    ASSERT_TRUE(parseReady(demo->waitForLine("ready")));
    const Window window = demoWindow();
    const tSizes normal = placedSizes(*demo, window);
    ASSERT_GT(normal.client, 0);
    const int border = borderOf(normal);
    ASSERT_EQ(key("b"), 0);
    ASSERT_TRUE(demo->waitForLine("box shown"));

    ASSERT_EQ(m_server->wmctrl({"-r", kDemo, "-b", "add,maximized_vert,maximized_horz"}), 0);
    EXPECT_EQ(demo->waitForLine("syscommand").value_or("none"), "syscommand f030");
    EXPECT_EQ(demo->waitForLine("size").value_or("none"), "size 2");
    const tGeometry big =
        waitForGeometry(window, [&](const tGeometry& g)
                        { return fillsScreen(g, normal.window, normal.windowHeight); });
    EXPECT_TRUE(waitForPixel(big.x + big.width - 2, big.y + big.height - 2,
                             qxdemo::kBeyondPicture & 0xFFFFFF))
        << "the content kept its old size";

    ASSERT_EQ(key("Return"), 0);
    EXPECT_EQ(demo->waitForLine("box").value_or("none"), "box 7");
    const tSizes maximized =
        waitForSizes(*demo, [&](const tSizes& s) { return s.window == big.width + 2 * border; });
    EXPECT_EQ(maximized.window, big.width + 2 * border);
    EXPECT_EQ(maximized.windowHeight, big.height + 2 * border);
}

// A window shown minimised from the start (a program hidden at start-up with no tray to hide
// to) is in the manager's list as an iconic window, and comes back from it.
TEST_P(DesktopTest, AWindowShownMinimisedIsInTheManagersListAndComesBackFromIt)
{
    auto demo = startDemo({"--minimized"});
    ASSERT_TRUE(demo->waitForLine("minimized"));
    const Window window = demoWindow();
    ASSERT_NE(window, 0u);
    long state = 0;
    EXPECT_TRUE(qxtest::waitUntil([&] { return (state = wmStateOf(window)) == IconicState; }))
        << "WM_STATE " << state;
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

// The program changes its mind before the manager has answered: the manager paused meanwhile (as
// a manager busy for a while is), or every core of the machine busy. What the program asked last
// is what the window ends in, for the manager and for the program.
TEST_P(DesktopTest, TheWindowEndsInTheStateLastAskedWhateverTheManagerWasDoing)
{
    struct tCase
    {
        const char* name;
        bool paused;
        int changes;
    };
    const tCase cases[] = {
        {"maximise and restore, the manager paused", true, 2},
        {"maximise, restore and maximise, the manager paused", true, 3},
        {"maximise and restore, every core busy", false, 2},
        {"maximise, restore and maximise, every core busy", false, 3},
    };
    const Atom above = XInternAtom(display(), "_NET_WM_STATE_ABOVE", False);
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto demo = startDemo();
        ASSERT_TRUE(parseReady(demo->waitForLine("ready")));
        const Window window = demoWindow();
        ASSERT_NE(window, 0u);
        const tSizes normal = placedSizes(*demo, window);
        ASSERT_GT(normal.client, 0);
        const tGeometry place = geometryOf(display(), window);
        {
            std::optional<qxtest::BusyLoops> busy;
            if (c.paused)
                m_server->pauseWindowManager(true);
            else
                busy.emplace();
            for (int i = 0; i < c.changes; ++i)
            {
                EXPECT_EQ(key("x"), 0);
                EXPECT_EQ(demo->waitForLine("shown").value_or("none"),
                          i % 2 == 0 ? "shown maximized" : "shown normal");
            }
            // Asked after the window's requests, this one is answered after them: once it is,
            // the manager has heard them all.
            EXPECT_EQ(m_server->wmctrl({"-r", kDemo, "-b", "add,above"}), 0);
            if (c.paused)
                m_server->pauseWindowManager(false);
            EXPECT_TRUE(qxtest::waitUntil(
                [&] { return holds(atomsOf(display(), window, "_NET_WM_STATE"), above); }));
        }
        if (c.changes % 2 == 1)
        {
            EXPECT_TRUE(qxtest::waitUntil(
                [&]
                {
                    return maximizedByManager(window) &&
                           fillsScreen(geometryOf(display(), window), place.width, place.height);
                }))
                << "the window is not maximised";
            EXPECT_GT(
                waitForSizes(*demo, [&](const tSizes& s) { return s.window > normal.window + 200; })
                    .window,
                normal.window + 200);
        }
        else
        {
            EXPECT_TRUE(qxtest::waitUntil(
                [&] {
                    return !maximizedByManager(window) &&
                           sameSize(geometryOf(display(), window), place);
                }))
                << "the window is not restored";
            EXPECT_EQ(
                waitForSizes(*demo, [&](const tSizes& s) { return s.window == normal.window; })
                    .window,
                normal.window);
        }
        demo.reset();
        waitForGeometry(window, [](const tGeometry& g) { return g.width == 0; });
    }
}

// What the manager does to the window of its own accord is the window's: maximised one way only
// (here by wmctrl, as by a manager's keys), the window takes the whole of the manager's rectangle
// and paints all of it; moved, and then given another state (kept above the others), it is
// where the manager moved it.
TEST_P(DesktopTest, TheManagersRectangleIsTheWindowsWhateverStateFollows)
{
    auto demo = startDemo();
    ASSERT_TRUE(parseReady(demo->waitForLine("ready")));
    const Window window = demoWindow();
    ASSERT_NE(window, 0u);
    const tSizes normal = placedSizes(*demo, window);
    ASSERT_GT(normal.client, 0);
    const int border = borderOf(normal);
    const tGeometry place = geometryOf(display(), window);

    ASSERT_EQ(m_server->wmctrl({"-r", kDemo, "-b", "add,maximized_vert"}), 0);
    const tGeometry tall =
        waitForGeometry(window, [&](const tGeometry& g) { return g.height > place.height + 200; });
    ASSERT_GT(tall.height, place.height + 200);
    const tSizes taken = waitForSizes(*demo, [&](const tSizes& s)
                                      { return s.windowHeight == tall.height && s.y == tall.y; });
    EXPECT_EQ(taken.windowHeight, tall.height);
    EXPECT_EQ(taken.window, tall.width);
    EXPECT_EQ(taken.y, tall.y);
    EXPECT_TRUE(waitForPixel(tall.x + tall.width - border - 2, tall.y + tall.height - border - 2,
                             qxdemo::kBeyondPicture & 0xFFFFFF))
        << "the client area is not painted to the rectangle's far corner";
    ASSERT_EQ(m_server->wmctrl({"-r", kDemo, "-b", "remove,maximized_vert"}), 0);
    const tGeometry back =
        waitForGeometry(window, [&](const tGeometry& g) { return g.height < tall.height; });
    waitForSizes(*demo, [&](const tSizes& s) { return s.windowHeight == back.height; });

    const int x = back.x + 70, y = back.y + 50;
    ASSERT_EQ(m_server->wmctrl({"-r", kDemo, "-e",
                                "0," + std::to_string(x) + "," + std::to_string(y) + ",-1,-1"}),
              0);
    ASSERT_EQ(m_server->wmctrl({"-r", kDemo, "-b", "add,above"}), 0);
    const tGeometry moved =
        waitForGeometry(window, [&](const tGeometry& g) { return g.x != back.x && g.y != back.y; });
    const tSizes there =
        waitForSizes(*demo, [&](const tSizes& s) { return s.x == moved.x && s.y == moved.y; });
    EXPECT_EQ(there.x, moved.x);
    EXPECT_EQ(there.y, moved.y);
}

// The manager minimises the window and brings it back; the program follows each (its system
// command), and places its frame again before it does (here it sets its title as each command
// comes). Until it has followed, the window is as the manager has it: the frame placed meanwhile
// asks the manager nothing (no minimise of the window's own, no showing it again), and the window
// ends as the manager left it. Only the one minimise the test asked for goes to the manager.
TEST_P(DesktopTest, AFramePlacedBeforeTheProgramFollowsTheManagersMinimiseAsksTheManagerNothing)
{
    auto demo = startDemo({"--retitle"});
    ASSERT_TRUE(parseReady(demo->waitForLine("ready")));
    const Window window = demoWindow();
    ASSERT_NE(window, 0u);
    ASSERT_GT(placedSizes(*demo, window).client, 0);
    // The test hears what is asked of the manager about the window.
    Display* x = display();
    XSelectInput(x, DefaultRootWindow(x), SubstructureNotifyMask);
    XSync(x, False);

    ASSERT_EQ(m_server->xdotool({"windowminimize", std::to_string(window)}), 0);
    EXPECT_EQ(demo->waitForLine("syscommand").value_or("none"), "syscommand f020");
    EXPECT_EQ(demo->waitForLine("size").value_or("none"), "size 1");
    EXPECT_TRUE(qxtest::waitUntil([&] { return wmStateOf(window) == IconicState; }));
    ASSERT_EQ(m_server->wmctrl({"-a", kDemo}), 0);
    EXPECT_EQ(demo->waitForLine("syscommand").value_or("none"), "syscommand f120");
    EXPECT_EQ(demo->waitForLine("size").value_or("none"), "size 0");
    EXPECT_TRUE(waitForGeometry(window, [](const tGeometry& g) { return g.viewable; }).viewable);

    // What the window asked came before the demo said its size.
    XSync(x, False);
    const Atom changeState = XInternAtom(x, "WM_CHANGE_STATE", False);
    int minimises = 0;
    XEvent event{};
    while (XCheckTypedEvent(x, ClientMessage, &event))
    {
        if (event.xclient.window == window && event.xclient.message_type == changeState)
            ++minimises;
    }
    XSelectInput(x, DefaultRootWindow(x), NoEventMask);
    EXPECT_EQ(minimises, 1) << "the window asked the manager to minimise it itself";
    EXPECT_EQ(wmStateOf(window), NormalState);
    EXPECT_TRUE(geometryOf(x, window).viewable);
}

// The desktops whose manager minimises a box apart from the window it holds (openbox minimises
// the two together).
class BoxApartDesktopTest : public DesktopTest
{
};

// A box the manager minimised (its keys; here as xdotool asks it) comes back with the keyboard
// when the window it holds is clicked (or as soon as the manager gives that window the keyboard),
// as the platform answers a click on a window a dialog holds.
TEST_P(BoxApartDesktopTest, ABoxTheManagerMinimisedComesBackOnAClickOnWhatItHolds)
{
    auto demo = startDemo();
    ASSERT_TRUE(parseReady(demo->waitForLine("ready")));
    const Window window = demoWindow();
    const tSizes placed = placedSizes(*demo, window);
    ASSERT_GT(placed.client, 0);
    const Window box = openBox(window);
    ASSERT_NE(box, 0u);
    // The box leaving the screen is seen, however soon it comes back.
    XSelectInput(display(), box, StructureNotifyMask);
    XSync(display(), False);

    ASSERT_EQ(m_server->xdotool({"windowminimize", std::to_string(box)}), 0);
    XEvent unmapped{};
    ASSERT_TRUE(qxtest::waitUntil(
        [&] { return XCheckTypedWindowEvent(display(), box, UnmapNotify, &unmapped) != False; }))
        << "the manager did not minimise the box";
    ASSERT_TRUE(geometryOf(display(), window).viewable);
    ASSERT_EQ(clickClient(placed), 0);
    EXPECT_TRUE(waitForGeometry(box, [](const tGeometry& g) { return g.viewable; }).viewable)
        << "the box stayed minimised";
    EXPECT_TRUE(qxtest::waitUntil([&] { return hasFocus(box); }));
    ASSERT_EQ(key("Return"), 0);
    EXPECT_EQ(demo->waitForLine("box").value_or("none"), "box 7");
}

// i3 is left out: it tiles its windows and neither maximises nor minimises one.
INSTANTIATE_TEST_SUITE_P(Desktops, BoxApartDesktopTest,
                         ::testing::Values(qxtest::eDesktop::icewm, qxtest::eDesktop::fluxbox,
                                           qxtest::eDesktop::jwm, qxtest::eDesktop::marco),
                         [](const ::testing::TestParamInfo<qxtest::eDesktop>& info)
                         { return std::string(qxtest::desktopName(info.param)); });

// i3 is left out: it tiles its windows and neither maximises nor minimises one.
INSTANTIATE_TEST_SUITE_P(Desktops, DesktopTest,
                         ::testing::Values(qxtest::eDesktop::openbox, qxtest::eDesktop::icewm,
                                           qxtest::eDesktop::fluxbox, qxtest::eDesktop::jwm,
                                           qxtest::eDesktop::marco),
                         [](const ::testing::TestParamInfo<qxtest::eDesktop>& info)
                         { return std::string(qxtest::desktopName(info.param)); });

// A tiling manager (i3) gives a window the tile it has room for, whatever the window asks. The
// window takes it and paints all of it. One that holds a size of its own (as the panel does for
// each of its pages) asks for it once and is refused: it does not fight the manager, and what
// lies beyond its frame in the tile is painted. Its own maximise gives it the tile as its
// maximised rectangle, its border beyond it (the frame shows from the tile's corner).
TEST_F(WindowManagerTest, UnderATilingManagerTheWindowTakesItsTileAndNeverFightsIt)
{
    if (!qxtest::hasProgram("i3"))
        GTEST_SKIP() << "i3 is not installed (scripts/setup installs it)";
    ASSERT_TRUE(m_server->startDesktop(qxtest::eDesktop::i3));
    auto demo = startDemo();
    const std::optional<tReady> ready = parseReady(demo->waitForLine("ready"));
    ASSERT_TRUE(ready);
    const Window window = demoWindow();
    ASSERT_NE(window, 0u);
    const tGeometry tile =
        waitForGeometry(window, [](const tGeometry& g) { return g.viewable && g.width > 600; });
    ASSERT_GT(tile.width, 600);
    ASSERT_EQ(click(tile.x + tile.width / 2, tile.y + tile.height / 2), 0);
    ASSERT_TRUE(qxtest::waitUntil([&] { return hasFocus(window); }));
    const tSizes taken = waitForSizes(*demo, [&](const tSizes& s)
                                      { return s.window == tile.width && s.y == tile.y; });
    EXPECT_EQ(taken.window, tile.width);
    EXPECT_EQ(taken.windowHeight, tile.height);
    const int border = borderOf(taken);
    EXPECT_TRUE(waitForPixel(tile.x + tile.width - border - 2, tile.y + tile.height - border - 2,
                             qxdemo::kBeyondPicture & 0xFFFFFF))
        << "the client area is not painted to the tile's far corner";

    // Its own maximise: the tile is its maximised rectangle.
    ASSERT_EQ(key("x"), 0);
    EXPECT_EQ(demo->waitForLine("shown").value_or("none"), "shown maximized");
    const tSizes maximized = waitForSizes(*demo,
                                          [&](const tSizes& s) {
                                              return s.window == tile.width + 2 * border &&
                                                     s.windowHeight == tile.height + 2 * border;
                                          });
    EXPECT_EQ(maximized.window, tile.width + 2 * border);
    EXPECT_EQ(maximized.windowHeight, tile.height + 2 * border);
    EXPECT_EQ(maximized.x, tile.x - border);
    EXPECT_EQ(maximized.y, tile.y - border);
    ASSERT_EQ(key("x"), 0);
    EXPECT_EQ(demo->waitForLine("shown").value_or("none"), "shown normal");

    // Holding its size: asked once, refused, and then left as it is.
    ASSERT_EQ(key("s"), 0);
    const tSizes held = waitForSizes(*demo, [](const tSizes& s) { return s.window == 460; });
    EXPECT_EQ(held.window, 460);
    const tSizes later = sizesOf(*demo);
    EXPECT_EQ(later.count, held.count) << "the window and the manager size it back and forth";
    EXPECT_TRUE(sameSize(geometryOf(display(), window), tile));
    EXPECT_TRUE(qxtest::waitUntil(
        [&] { return pixelAt(tile.x + tile.width - 4, tile.y + tile.height - 4) != 0; }))
        << "the tile beyond the window's own size is black";
}

// A manager maximises a window by saying so and giving it its rectangle, in either order, and may
// restore it without sizing it back. Here the test is that manager: the window takes the
// manager's rectangle as its maximised one (with its border beyond), and restored it comes back
// to its own normal size and place, not to the rectangle it had while maximised.
TEST_F(WindowManagerTest, AManagersMaximiseLeavesTheWindowsNormalSizeAlone)
{
    Display* x = display();
    ASSERT_NE(x, nullptr);
    announceManager();
    auto demo = startDemo();
    ASSERT_TRUE(parseReady(demo->waitForLine("ready")));
    const Window window = demoWindow();
    ASSERT_NE(window, 0u);
    const tSizes normal = placedSizes(*demo, window);
    const int border = borderOf(normal);
    const tGeometry normalPlace = geometryOf(x, window);
    const int width = DisplayWidth(x, DefaultScreen(x)),
              height = DisplayHeight(x, DefaultScreen(x));

    // Said to be maximised and sized to the screen at once.
    sayMaximized(window, {kVertical, kHorizontal});
    XMoveResizeWindow(x, window, 0, 0, unsigned(width), unsigned(height));
    XSync(x, False);
    EXPECT_EQ(demo->waitForLine("syscommand").value_or("none"), "syscommand f030");
    const tSizes maximized =
        waitForSizes(*demo, [&](const tSizes& s) { return s.window == width + 2 * border; });
    EXPECT_EQ(maximized.window, width + 2 * border);
    EXPECT_EQ(maximized.windowHeight, height + 2 * border);

    // Said to be restored, and left at the screen's size: the window goes back to its own.
    sayMaximized(window, {});
    EXPECT_EQ(demo->waitForLine("syscommand").value_or("none"), "syscommand f120");
    const tSizes restored =
        waitForSizes(*demo, [&](const tSizes& s) { return s.window == normal.window; });
    EXPECT_EQ(restored.window, normal.window);
    EXPECT_EQ(restored.windowHeight, normal.windowHeight);
    EXPECT_EQ(restored.x, normal.x);
    EXPECT_EQ(restored.y, normal.y);
    const tGeometry place =
        waitForGeometry(window, [&](const tGeometry& g) { return sameSize(g, normalPlace); });
    EXPECT_EQ(place.width, normalPlace.width);
    EXPECT_EQ(place.height, normalPlace.height);
    EXPECT_EQ(place.x, normalPlace.x);
}

// A manager that ignores the window's maximise, or answers it otherwise (here maximised one way
// only), has the last word: the window is restored, and the manager's moves of it are the
// window's again (drop-downs and tool tips open where it is).
TEST_F(WindowManagerTest, AMaximiseTheManagerRefusesLeavesTheWindowAsTheManagerHasIt)
{
    for (const bool answers : {false, true})
    {
        SCOPED_TRACE(answers ? "answered otherwise" : "ignored");
        auto demo = startDemo();
        ASSERT_TRUE(parseReady(demo->waitForLine("ready")));
        const Window window = demoWindow();
        ASSERT_NE(window, 0u);
        Display* x = display();
        announceManager();
        // The manager hears the window's requests.
        XSelectInput(x, DefaultRootWindow(x), SubstructureNotifyMask);
        XSync(x, False);
        const tSizes normal = placedSizes(*demo, window);

        ASSERT_EQ(clickCaptionBox(geometryOf(x, window), normal, 1), 0);
        EXPECT_EQ(demo->waitForLine("syscommand").value_or("none"), "syscommand f030");
        if (answers)
        {
            const Atom state = XInternAtom(x, "_NET_WM_STATE", False);
            XEvent request{};
            ASSERT_TRUE(qxtest::waitUntil(
                [&]
                {
                    while (XCheckTypedEvent(x, ClientMessage, &request))
                    {
                        if (request.xclient.message_type == state &&
                            request.xclient.window == window)
                            return true;
                    }
                    return false;
                }));
            sayMaximized(window, {kVertical});
        }
        EXPECT_EQ(demo->waitForLine("syscommand").value_or("none"), "syscommand f120");
        EXPECT_EQ(
            waitForSizes(*demo, [&](const tSizes& s) { return s.window == normal.window; }).window,
            normal.window);

        XMoveWindow(x, window, normal.x + 100, normal.y + 80);
        XSync(x, False);
        const tSizes moved =
            waitForSizes(*demo, [&](const tSizes& s) { return s.x == normal.x + 100; });
        EXPECT_EQ(moved.x, normal.x + 100);
        EXPECT_EQ(moved.y, normal.y + 80);
        XSelectInput(x, DefaultRootWindow(x), NoEventMask);
        demo.reset();
        waitForGeometry(window, [](const tGeometry& g) { return g.width == 0; });
    }
}

// A manager that ended (killed) may leave its check window named on the root, gone; one that owns
// the screen's manager selection runs all the same (one that speaks no EWMH, or one that has yet
// to name a check window of its own). A window shown minimised then asks it to take the window in
// iconic (a bar of its own would ask for no such state). Here the test is that manager, which hears
// the window's map request and leaves it there.
TEST_F(WindowManagerTest, AManagerOwningTheSelectionRunsWhateverCheckWindowAnEndedOneLeft)
{
    Display* x = display();
    ASSERT_NE(x, nullptr);
    const Window root = DefaultRootWindow(x);
    const Window gone = XCreateSimpleWindow(x, root, 0, 0, 1, 1, 0, 0, 0);
    XChangeProperty(x, root, XInternAtom(x, "_NET_SUPPORTING_WM_CHECK", False), XA_WINDOW, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&gone), 1);
    XDestroyWindow(x, gone);
    const Window owner = XCreateSimpleWindow(x, root, 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(x, XInternAtom(x, "WM_S0", False), owner, CurrentTime);
    XSelectInput(x, root, SubstructureRedirectMask);
    XSync(x, False);

    auto demo = startDemo({"--minimized"});
    XEvent request{};
    ASSERT_TRUE(
        qxtest::waitUntil([&] { return XCheckTypedEvent(x, MapRequest, &request) != False; }));
    const Window window = request.xmaprequest.window;
    XWMHints* hints = XGetWMHints(x, window);
    const long initialState =
        hints && (hints->flags & StateHint) ? hints->initial_state : WithdrawnState;
    if (hints)
        XFree(hints);
    EXPECT_EQ(initialState, IconicState) << "the window does not ask to be taken in iconic";
    XSelectInput(x, root, NoEventMask);
}

// A window manager that starts while the window shows (fluxbox, which owns no manager
// selection) maximises it from then on; once it ends, the window maximises itself again, its
// border beyond the screen's edges.
TEST_F(WindowManagerTest, AManagerThatStartsOrEndsWhileTheWindowShowsIsHeardOf)
{
    if (!qxtest::hasProgram("fluxbox"))
        GTEST_SKIP() << "fluxbox is not installed (scripts/setup installs it)";
    auto demo = startDemo();
    ASSERT_TRUE(parseReady(demo->waitForLine("ready")));
    const Window window = demoWindow();
    ASSERT_NE(window, 0u);
    const tSizes normal = placedSizes(*demo, window);
    const int border = borderOf(normal);

    ASSERT_TRUE(m_server->startWindowManager(qxtest::eDesktop::fluxbox));
    // Taken in and shown again (a manager that frames the window takes it off the screen for
    // that): the place read is the one the manager gave.
    ASSERT_TRUE(qxtest::waitUntil(
        [&]
        { return wmStateOf(window) == NormalState && geometryOf(display(), window).viewable; }));
    const tGeometry managed = geometryOf(display(), window);
    ASSERT_EQ(clickCaptionBox(managed, normal, 1), 0);
    EXPECT_EQ(demo->waitForLine("syscommand").value_or("none"), "syscommand f030");
    EXPECT_TRUE(qxtest::waitUntil([&] { return maximizedByManager(window); }))
        << "the window maximised itself under the manager";
    const tGeometry big =
        waitForGeometry(window, [&](const tGeometry& g)
                        { return fillsScreen(g, normal.window, normal.windowHeight); });
    ASSERT_EQ(clickMaximizedCaptionBox(big, normal, 1), 0);
    EXPECT_EQ(demo->waitForLine("syscommand").value_or("none"), "syscommand f120");
    EXPECT_TRUE(qxtest::waitUntil([&] { return !maximizedByManager(window); }));
    const tGeometry restored =
        waitForGeometry(window, [&](const tGeometry& g)
                        { return g.width == normal.window && g.height == normal.windowHeight; });

    m_server->killWindowManager();
    ASSERT_EQ(clickCaptionBox(restored, normal, 1), 0);
    EXPECT_EQ(demo->waitForLine("syscommand").value_or("none"), "syscommand f030");
    const tGeometry own =
        waitForGeometry(window, [&](const tGeometry& g) { return g.x == -border; });
    EXPECT_EQ(own.x, -border);
    EXPECT_EQ(own.y, -border);
    EXPECT_EQ(own.width, DisplayWidth(display(), DefaultScreen(display())) + 2 * border);
}

// A window maximised on a bare display stays maximised when a window manager starts: the manager
// takes it in and holds it maximised, whether it takes the windows on the screen in before it
// names itself on the root (fluxbox) or after (openbox, jwm).
class ManagerStartsTest : public WindowManagerTest,
                          public ::testing::WithParamInterface<qxtest::eDesktop>
{
};

TEST_P(ManagerStartsTest, AWindowMaximisedBeforeTheManagerStartsStaysMaximisedUnderIt)
{
    if (!qxtest::hasProgram(qxtest::desktopName(GetParam())))
        GTEST_SKIP() << qxtest::desktopName(GetParam())
                     << " is not installed (scripts/setup installs it)";
    std::unique_ptr<qxtest::ChildProgram> demo;
    Window window = 0;
    tSizes normal;
    ASSERT_TRUE(startMaximisedDemo(demo, window, normal));
    const int border = borderOf(normal);
    ASSERT_EQ(waitForGeometry(window, [&](const tGeometry& g) { return g.x == -border; }).x,
              -border);

    ASSERT_TRUE(m_server->startWindowManager(GetParam()));
    EXPECT_TRUE(qxtest::waitUntil([&] { return maximizedByManager(window); }))
        << "the manager does not hold the window maximised";
    // The window, which the manager has not given the keyboard, tells its sizes once clicked.
    const tGeometry big = geometryOf(display(), window);
    ASSERT_EQ(click(big.x + big.width / 2, big.y + big.height / 2), 0);
    ASSERT_TRUE(qxtest::waitUntil([&] { return hasFocus(window); }));
    const tSizes under =
        waitForSizes(*demo, [&](const tSizes& s) { return s.window > normal.window + 200; });
    EXPECT_GT(under.window, normal.window + 200) << "the window is not maximised any more";
}

// A window minimised under a manager that ends shows as a bar; a manager that starts again takes
// it in minimised, and what that manager does with it is what the program hears: brought back
// (from its list, or by the manager of its own accord), the window is restored and painted, and
// the program is never told it is minimised again.
TEST_P(ManagerStartsTest, AWindowMinimisedWhileTheManagerRestartsComesBackRestored)
{
    if (!qxtest::hasProgram(qxtest::desktopName(GetParam())) || !qxtest::hasProgram("wmctrl"))
        GTEST_SKIP() << qxtest::desktopName(GetParam())
                     << " or wmctrl is not installed (scripts/setup installs them)";
    ASSERT_TRUE(m_server->startWindowManager(GetParam()));
    auto demo = startDemo();
    const std::optional<tReady> ready = parseReady(demo->waitForLine("ready"));
    ASSERT_TRUE(ready);
    const Window window = demoWindow();
    ASSERT_NE(window, 0u);
    const tGeometry normal = waitForGeometry(window, [](const tGeometry& g) { return g.viewable; });
    ASSERT_EQ(m_server->xdotool({"windowminimize", std::to_string(window)}), 0);
    EXPECT_EQ(demo->waitForLine("syscommand").value_or("none"), "syscommand f020");
    ASSERT_TRUE(qxtest::waitUntil([&] { return wmStateOf(window) == IconicState; }));

    m_server->killWindowManager();
    const tGeometry bar =
        waitForGeometry(window, [](const tGeometry& g) { return g.viewable && g.height < 60; });
    EXPECT_LT(bar.height, 60) << "no bar of the minimised window without a manager";
    ASSERT_TRUE(m_server->startWindowManager(GetParam()));
    ASSERT_TRUE(qxtest::waitUntil([&] { return wmStateOf(window) != 0; }));
    ASSERT_EQ(m_server->wmctrl({"-a", kDemo}), 0);
    const tGeometry back = waitForGeometry(window, [&](const tGeometry& g)
                                           { return g.viewable && sameSize(g, normal); });
    EXPECT_TRUE(sameSize(back, normal));
    // A point of the client area's picture, where the window is now.
    const int clientX = back.x + ready->x - normal.x + 200,
              clientY = back.y + ready->y - normal.y + 200;
    EXPECT_TRUE(waitForPixel(clientX, clientY, qxdemo::picturePixel(200, 200) & 0xFFFFFF))
        << "the restored window is not painted";
    ASSERT_EQ(click(clientX, clientY), 0);
    ASSERT_TRUE(qxtest::waitUntil([&] { return hasFocus(window); }));
    ASSERT_EQ(key("z"), 0);
    std::vector<std::string> said;
    const std::optional<tSizes> sizes =
        parseSizes(demo->waitForLine("sizes", std::chrono::seconds(60), &said));
    ASSERT_TRUE(sizes);
    EXPECT_EQ(sizes->window, normal.width);
    EXPECT_EQ(std::count(said.begin(), said.end(), "syscommand f020"), 0)
        << "the program was told its window is minimised again";
}

// A window maximised under a manager that ends stays maximised, its border off the screen's
// edges again. Restored by the program while no manager runs, it says so in its own properties:
// the next manager takes it in restored, at its normal size.
TEST_P(ManagerStartsTest, AWindowRestoredWhileNoManagerRunsIsTakenInRestored)
{
    if (!qxtest::hasProgram(qxtest::desktopName(GetParam())))
        GTEST_SKIP() << qxtest::desktopName(GetParam())
                     << " is not installed (scripts/setup installs it)";
    ASSERT_TRUE(m_server->startWindowManager(GetParam()));
    std::unique_ptr<qxtest::ChildProgram> demo;
    Window window = 0;
    tSizes normal;
    ASSERT_TRUE(startMaximisedDemo(demo, window, normal));
    const int border = borderOf(normal);
    const int screenWidth = DisplayWidth(display(), DefaultScreen(display()));
    ASSERT_TRUE(qxtest::waitUntil([&] { return maximizedByManager(window); }));

    m_server->killWindowManager();
    const tGeometry own =
        waitForGeometry(window, [&](const tGeometry& g) { return g.viewable && g.x == -border; });
    EXPECT_EQ(own.x, -border) << "the window is not maximised without the manager";
    EXPECT_EQ(own.width, screenWidth + 2 * border);
    ASSERT_EQ(click(own.x + own.width / 2, own.y + own.height / 2), 0);
    ASSERT_TRUE(qxtest::waitUntil([&] { return hasFocus(window); }));
    ASSERT_EQ(key("x"), 0);
    EXPECT_EQ(demo->waitForLine("shown").value_or("none"), "shown normal");
    const tGeometry restored = waitForGeometry(
        window, [&](const tGeometry& g) { return g.width == normal.window && g.x != -border; });
    EXPECT_EQ(restored.width, normal.window);
    EXPECT_TRUE(qxtest::waitUntil([&] { return !maximizedByManager(window); }))
        << "the window still says it is maximised";

    ASSERT_TRUE(m_server->startWindowManager(GetParam()));
    ASSERT_TRUE(qxtest::waitUntil([&] { return wmStateOf(window) == NormalState; }));
    const tGeometry taken = waitForGeometry(window, [](const tGeometry& g) { return g.viewable; });
    EXPECT_FALSE(maximizedByManager(window)) << "the manager took the window in maximised";
    EXPECT_EQ(taken.width, normal.window);
    EXPECT_EQ(taken.height, normal.windowHeight);
}

// i3 is left out: it tiles its windows and neither maximises nor minimises one.
INSTANTIATE_TEST_SUITE_P(Desktops, ManagerStartsTest,
                         ::testing::Values(qxtest::eDesktop::openbox, qxtest::eDesktop::fluxbox,
                                           qxtest::eDesktop::jwm, qxtest::eDesktop::marco),
                         [](const auto& info) { return qxtest::desktopName(info.param); });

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
        ASSERT_TRUE(waitUntilPlaced(window));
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

// Without a manager another program may move the window (xdotool, wmctrl): the program hears
// of its new place, where its menus then open, and leaves it there.
TEST_F(WindowManagerTest, WithoutAManagerAWindowAnotherProgramMovesIsWhereItWasMoved)
{
    auto demo = startDemo();
    ASSERT_TRUE(parseReady(demo->waitForLine("ready")));
    const Window window = demoWindow();
    ASSERT_NE(window, 0u);
    const tSizes before = placedSizes(*demo, window);
    const int x = before.x + 150, y = before.y + 90;
    ASSERT_EQ(m_server->xdotool(
                  {"windowmove", std::to_string(window), std::to_string(x), std::to_string(y)}),
              0);
    const tSizes after = waitForSizes(*demo, [&](const tSizes& s) { return s.x == x && s.y == y; });
    EXPECT_EQ(after.x, x) << "the program does not know where its window is";
    EXPECT_EQ(after.y, y);
    EXPECT_EQ(after.window, before.window);
    const tGeometry shown = geometryOf(display(), window);
    EXPECT_EQ(shown.x, x) << "the window went back";
    EXPECT_EQ(shown.y, y);
}

// A window that cannot be sized (a box with a caption and no sizing border) says so to the
// window manager: its smallest and its largest size are its size.
TEST_F(WindowManagerTest, AWindowThatCannotBeSizedSaysItHasOneSize)
{
    auto demo = startDemo({"--stack"});
    ASSERT_TRUE(demo->waitForLine("stack shown"));
    Window owned = 0;
    ASSERT_TRUE(qxtest::waitUntil([&] { return (owned = windowNamed(display(), "Demo owned")); }));
    const tGeometry shown = waitForGeometry(owned, [](const tGeometry& g) { return g.viewable; });
    XSizeHints hints{};
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(display(), owned, &hints, &supplied));
    EXPECT_TRUE((hints.flags & PMinSize) && (hints.flags & PMaxSize));
    EXPECT_EQ(hints.min_width, shown.width);
    EXPECT_EQ(hints.max_width, shown.width);
    EXPECT_EQ(hints.min_height, shown.height);
    EXPECT_EQ(hints.max_height, shown.height);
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
    const tSizes normal = placedSizes(*demo, window);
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
